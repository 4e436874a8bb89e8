// When failing writes of the daemon's files are said in the log.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mac/WriteWatch.h"

namespace quindle::test {
namespace {

TEST(WriteWatch, OneLineWhenFailuresBeginAndOneWhenAWriteWorksAgain) {
    struct Step {
        double at;  ///< seconds from the start
        bool ok;
        std::string error;
        std::optional<std::string> said;
    } steps[] = {
        {0, true, "", std::nullopt},  // all well: nothing to say
        {5, false, "No space left on device", "state.json could not be written: No space left on device; trying again"},
        {10, true, "", "state.json written again"},
        // Failing again within the quiet minute after the last failure line: not said yet...
        {20, false, "No space left on device", std::nullopt},
        {25, true, "", std::nullopt},  // ...and a failure never said needs no all-clear
        {30, false, "No space left on device", std::nullopt},
        // ...but said once it lasts past that minute, and only once however long it lasts.
        {65, false, "No space left on device", "state.json could not be written: No space left on device; trying again"},
        {70, false, "No space left on device", std::nullopt},
        {900, false, "Is a directory", std::nullopt},
        {905, true, "", "state.json written again"},
        {910, true, "", std::nullopt},
    };
    WriteWatch watch("state.json");
    const Date start = Date::since1970(1'800'000'000);
    for (const auto& step : steps) {
        EXPECT_EQ(watch.note(step.ok, step.error, start + step.at), step.said) << "at " << step.at;
        EXPECT_EQ(watch.failing(), !step.ok);
    }
}

TEST(WriteWatch, AClockSetBackNeverSilencesAFailure) {
    WriteWatch watch("settings.json");
    const Date start = Date::since1970(1'800'000'000);
    EXPECT_TRUE(watch.note(false, "No space left on device", start));
    EXPECT_TRUE(watch.note(true, "", start + 1));
    EXPECT_TRUE(watch.note(false, "No space left on device", start - 3600));
}

}  // namespace
}  // namespace quindle::test
