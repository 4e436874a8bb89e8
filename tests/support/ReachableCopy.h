#pragma once
// A copy of a built program that every account can run. The build folder lies in the checkout,
// which may be a folder other accounts cannot enter (root's home, or any private folder a person
// clones into): a test that runs a program as another account runs this copy instead, made in a
// folder of the test program's own that every account can enter, and removed with it when the
// test program ends.
//
//   const auto filler = test::reachableCopy(std::string(binDir()) + "/tests/quindle-filler");
//   // fork, give up root, execl(filler.c_str(), ...)

#include <filesystem>

namespace quindle::test {

/// The copy of `program`: a file, or a folder such as an application bundle, copied whole with
/// its modes, at the first call for it. What the program loads from beside itself is only what
/// the copy holds.
std::filesystem::path reachableCopy(const std::filesystem::path& program);

}  // namespace quindle::test
