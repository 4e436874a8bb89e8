#pragma once
// The shared table of hosts files and what is left of each once its managed blocks are taken
// out (tests/data/hosts-blocks.json): the daemon's rewrite and the payload's uninstall script
// must both pass every case. Every file in it holds at least one marker line.

#include <string>
#include <vector>

namespace quindle::test {

struct HostsBlockCase {
    std::string why;    ///< what the case shows
    std::string hosts;  ///< the file as it was
    std::string left;   ///< what is left of it
};

/// The table; a test failure and none when the file does not read.
std::vector<HostsBlockCase> hostsBlockCases();

}  // namespace quindle::test
