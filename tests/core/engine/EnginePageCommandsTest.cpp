// Commands queued on the service's pages: which run, as whom, and what the rest are told.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

struct EnginePageCommands : test::EngineFixture {
    EnginePageCommands() {
        settings.me = "alice";
        settings.guardian = "zori";
        SiteSet news;
        news.name = "News";
        news.sites = {"a.example"};
        settings.sets = {news};
    }
    Date t = at(2026, 3, 4, 10, 0);

    Reply run(const Words& words) { return engine().runGuardianCommand(words, t); }
};

std::string show(const Words& words) {
    std::string s;
    for (const auto& w : words) s += "[" + w + "]";
    return s;
}

TEST_F(EnginePageCommands, RefusalsChangeNothing) {
    auto pageCannot = [](const std::string& word) {
        return Reply{false, "The Zorivode's page can't run '" + word +
                                "'. It runs rule changes, approve, cancel, unlock and freeze."};
    };
    const std::vector<std::pair<Words, Reply>> cases = {
        {{}, {false, "Nothing to run."}},
        {{"member"}, {false, "Nothing to run."}},
        {{"member", "approve", "1"}, {false, "'approve' is not a rule change."}},
        {{"member", "unlock"}, {false, "'unlock' is not a rule change."}},
        {{"member", "member", "set"}, {false, "'member' is not a rule change."}},
        {{"member", "sharing", "focus-apps", "on"}, {false, "'sharing' is not a rule change."}},
        {{"leave", "now"}, pageCannot("leave")},
        {{"sharing", "focus-apps", "on"}, pageCannot("sharing")},
        {{"shortcut", "focus-start", "Work"}, pageCannot("shortcut")},
        {{"change", "set", "News", "per-day", "9"}, pageCannot("change")},
        {{"handover", "password", "s3cret"}, pageCannot("handover")},
        {{"Set", "News", "per-day", "9"}, pageCannot("Set")},
        {{""}, pageCannot("")},
        {{"set\n", "x"}, {false, std::string(Engine::unreadableWords)}},
    };
    for (const auto& [words, reply] : cases) {
        remake();
        EXPECT_EQ(run(words), reply) << show(words);
        EXPECT_EQ(engine().settings, settings);
        EXPECT_TRUE(engine().state.queue.empty());
        EXPECT_TRUE(fake.logLines.empty()) << show(words);
    }
}

TEST_F(EnginePageCommands, TheZorivodesRuleWordsApplyAtOnceTheMembersWait) {
    auto& e = engine();
    EXPECT_EQ(run({"member", "set", "News", "per-day", "5"}).text.substr(0, 32), "Pending: set News: 5 per day. It");
    EXPECT_EQ(e.settings.sets[0].perDay, 2);
    ASSERT_EQ(e.state.queue.size(), 1u);

    // The same words from the Zorivode apply at once and clear the member's waiting count.
    EXPECT_EQ(run({"set", "News", "per-day", "5"}), (Reply{true, "Saved by the Zorivode: set News: 5 per day"}));
    EXPECT_EQ(e.settings.sets[0].perDay, 5);
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_TRUE(e.guardianChangedSinceShare);

    // The member cancels their own waiting change.
    run({"member", "allow", "add", "wiki.example"});
    ASSERT_EQ(e.state.queue.size(), 1u);
    const std::string allowing = e.state.queue[0].change.description();
    EXPECT_EQ(run({"member", "cancel", "2"}), (Reply{true, "Cancelled: " + allowing}));
    EXPECT_TRUE(e.state.queue.empty());

    // A grammar fault comes back as the grammar tells it.
    EXPECT_EQ(run({"set", "News", "budget", "3h", "month"}),
              (Reply{false, "A budget is a week or a day: budget 3h week"}));
}

TEST_F(EnginePageCommands, TheZorivodesActionWordsRunAsRoot) {
    auto& e = engine();
    run({"member", "set", "News", "access", "30m"});
    EXPECT_EQ(run({"approve", "1"}), (Reply{true, "Approved: set News: access 30 min"}));
    EXPECT_EQ(e.settings.sets[0].access, 1800);

    e.state.adminPendingAt = t;
    e.state.adminReason = "printer driver";
    EXPECT_EQ(run({"cancel", "admin"}), (Reply{true, "Denied: printer driver. alice is notified."}));

    e.state.lockedUntil = t + 3600;
    EXPECT_EQ(run({"unlock"}), (Reply{true, "Lockout lifted. You can ask for admin again."}));

    // ["cancel", "leave"] from the Zorivode denies a waiting request to stop protection.
    e.state.leaveAt = t + 86400;
    EXPECT_TRUE(run({"cancel", "leave"}).ok);
    EXPECT_FALSE(e.state.leaveAt);
}

// The page is not the socket: nobody can be root on it through sudo, so approving and loosening
// reach the commands during a window, and the commands give their own answers.
TEST_F(EnginePageCommands, DuringAnAdministratorWindow) {
    auto& e = engine();
    run({"member", "set", "News", "access", "30m"});
    e.state.adminOpen = true;
    EXPECT_EQ(run({"approve", "1"}), (Reply{false, "Not while admin is on."}));
    EXPECT_EQ(run({"set", "News", "per-day", "9"}),
              (Reply{false, "Rules can't change while admin is on. Turn admin off first."}));
    EXPECT_EQ(run({"member", "set", "News", "per-day", "0"}),
              (Reply{false, "Rules can't change while admin is on. Turn admin off first."}));
    EXPECT_EQ(e.state.queue.size(), 1u);
}

}  // namespace
}  // namespace quindle
