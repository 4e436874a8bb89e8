#pragma once
// Where the benchmarks find the build's programs. The answers come from one source generated in
// the build folder (<build>/bench/BenchPaths.cpp), not from definitions on the compile line: a
// benchmark's object then compiles from the same line in every clone, so another clone's build
// takes it from the compiler cache, and only that one generated object is compiled anew.

namespace quindle::bench {

/// The build folder: the programs are below it as they are in the source tree
/// (src/quindled/quindled, tests/quindle-mac-tools, bench/bench_version_client, ...).
const char* binDir();
/// The built menu-bar application's program; empty when it is not built.
const char* barProgram();

}  // namespace quindle::bench
