// The daemon's bridge to the engine keeps the state's bytes between changes; they must follow
// every change all the same.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "EngineBridge.h"
#include "FakeSystem.h"

namespace quindle::test {
namespace {

TEST(EngineBridge, TheStateBytesFollowEveryChangeOfTheState) {
    FakeSystem fake;
    EngineBridge bridge(Settings::defaults("tester"), std::nullopt, fake, Calendar("Europe/London"));
    const std::string first = bridge.stateJSON();
    EXPECT_EQ(bridge.stateJSON(), first);

    bridge.addDNSBlocked(2);
    const std::string second = bridge.stateJSON();
    EXPECT_EQ(State::parse(second).dnsBlocked, 2);
    bridge.addDNSBlocked(3);
    EXPECT_EQ(State::parse(bridge.stateJSON()).dnsBlocked, 5);

    bridge.engine.state.dnsBlocked.reset();  // as it was at first: the same bytes again
    EXPECT_EQ(bridge.stateJSON(), first);
}

}  // namespace
}  // namespace quindle::test
