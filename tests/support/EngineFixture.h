#pragma once
// An engine on a recording fake Mac, pinned to one time zone, for engine tests.
//
//   struct MyTest : quindle::test::EngineFixture {};
//   TEST_F(MyTest, Something) {
//       auto& e = engine();                 // made on first use from `settings` and `state`
//       e.rollDay(at(2026, 1, 31, 7, 5));   // local wall time in `zone`
//       EXPECT_EQ(fake.logLines.back(), "...");
//   }
//
// Change `zone`, `settings`, `state` or `clock` before the first `engine()`; `remake()` builds afresh.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "engine/Engine.h"

namespace quindle::test {

class EngineFixture : public ::testing::Test {
protected:
    std::string zone = "Europe/London";
    Settings settings = Settings::defaults("ann");
    State state;
    FakeSystem fake;
    const Clock* clock = nullptr;  ///< the engine's wall clock; the machine's when absent

    Engine& engine() {
        if (!engine_) remake();
        return *engine_;
    }
    Engine& remake() {
        engine_ = std::make_unique<Engine>(settings, state, fake, Calendar(zone), clock);
        return *engine_;
    }
    /// A local wall time in `zone`; a skipped or repeated time resolves as `policy` says.
    Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            WallTime policy = WallTime::earlier) const {
        return Calendar(zone).date(year, month, day, hour, minute, second, policy);
    }
    /// "yyyy-MM-dd HH:mm" of a date in `zone`, for readable expectations.
    std::string local(Date d) const { return Calendar(zone).stamp(d); }
    std::string local(const std::optional<Date>& d) const { return d ? local(*d) : "absent"; }

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace quindle::test
