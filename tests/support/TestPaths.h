#pragma once
// Where the tests find the checkout's files and the build's programs. The answers come from one
// source generated in the build folder (<build>/tests/TestPaths.cpp), not from definitions on the
// compile line: a test object then compiles from the same line in every clone, so another clone's
// build takes it from the compiler cache, and only that one generated object is compiled anew.

namespace quindle::test {

/// The build folder: the programs are below it as they are in the source tree
/// (src/quindled/quindled, tests/quindle-mac-tools, ...).
const char* binDir();
/// The checkout's tests/data.
const char* testDataDir();
/// The checkout's tests/standins.
const char* standinsDir();
/// The checkout's src/QuindleBar, the menu-bar application's sources.
const char* appSourcesDir();
/// The built command-line tool.
const char* toolProgram();
/// The library that watches a program's connections (tests/quindled/netwatch); empty when the
/// daemon's tests are not built.
const char* netwatchLibrary();
/// The built menu-bar application's bundle and its program; empty when it is not built.
const char* appBundle();
const char* appProgram();
/// The build's sealed application and the key it was sealed with; empty when it is not built.
const char* imageApp();
const char* makerKeyFile();

}  // namespace quindle::test
