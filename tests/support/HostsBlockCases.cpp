/*
 * Reads the whole JSON file into memory, parses it and copies three strings of each entry into a
 * case.
 */
#include "HostsBlockCases.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "base/Json.h"

namespace quindle::test {

std::vector<HostsBlockCase> hostsBlockCases() {
    const std::string file = std::string(testDataDir()) + "/hosts-blocks.json";
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::vector<HostsBlockCase> cases;
    try {
        for (const auto& c : json::parse(bytes.str()))
            cases.push_back({c.at("why").get<std::string>(), c.at("hosts").get<std::string>(),
                             c.at("left").get<std::string>()});
    } catch (const std::exception& e) {
        ADD_FAILURE() << file << ": " << e.what();
        // Cases already copied are dropped, so a caller gets the whole table or nothing, not a
        // part of it.
        return {};
    }
    return cases;
}

}  // namespace quindle::test
