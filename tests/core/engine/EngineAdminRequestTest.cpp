#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/TextEscape.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

using Words = std::vector<std::string>;

// Wednesday 14 January 2026, default admin rules: every day 07:00-21:00, 30 min windows after a
// 10 min pause, 4 a day, reasons of at least 10 characters.
struct AdminRequest : EngineFixture {
    AdminRequest() {
        settings = Settings::defaults("alice");
        fake.adminSet = {"guardian"};
        fake.accountSet = {"alice", "guardian"};
    }
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    /// A window that is on until 10:40, as the grant leaves it.
    void windowOn() {
        state.adminOpen = true;
        state.adminEnd = at(2026, 1, 14, 10, 40);
        state.adminPassword = "tmp-Secret-42";
        state.adminUID = 401;
    }
    std::string refusal(Engine& e, Date now, bool counted = false) {
        auto r = e.adminEligible(now, counted);
        if (auto* m = std::get_if<Message>(&r)) return m->text;
        return "end " + local(std::get<Date>(r));
    }
};

}  // namespace

TEST_F(AdminRequest, AcceptedRequestWaitsForTheTick) {
    Engine& e = engine();
    e.now = ten();
    Reply r = e.admin({"update", "Docker", "Desktop"}, ten());
    EXPECT_EQ(r, (Reply{true,
                        "Admin comes on at 10:10, for up to 30 min. That's 1 of 4 today.\n"
                        "You'll get a notification when it's on."}));
    EXPECT_EQ(e.state.adminPendingAt, ten());
    EXPECT_EQ(e.state.adminReason, "update Docker Desktop");
    EXPECT_EQ(fake.logLines, (Words{"2026-01-14 10:00  admin requested: update Docker Desktop"}));
    // Asking counts nothing, starts nothing and tells nobody.
    EXPECT_EQ(e.state.adminUsed, 0);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fake.notifications.empty());

    state.adminUsed = 2;
    settings.admin.pause = 3600;
    settings.admin.minutes = 3600;
    Engine& f = remake();
    EXPECT_EQ(f.admin({"install", "printer driver"}, ten()).text,
              "Admin comes on at 11:00, for up to 1 hour. That's 3 of 4 today.\nYou'll get a notification when it's on.");
}

TEST_F(AdminRequest, ReasonCountsCharactersAsPeopleSeeThem) {
    const std::string tooShort = "Say what it's for, in at least 10 characters. For example:\n"
                                 "quindle admin \"update Docker Desktop\"";
    // Nine accented letters, each an "e" with a combining accent: 27 bytes, 9 characters.
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "e\xCC\x81";
    struct Case {
        Words words;
        bool ok;
    };
    const Case cases[] = {
        {{"123456789"}, false},
        {{"1234567890"}, true},
        {{"  1234", "56789\t"}, true},       // joined with one space: "1234 56789"
        {{" \t123456789\t "}, false},        // blanks at the ends do not count
        {{nine}, false},
        {{nine + "!"}, true},
        {{"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 123456"}, false},  // family emoji is one
    };
    for (const Case& c : cases) {
        Engine& e = remake();
        Reply r = e.admin(c.words, ten());
        EXPECT_EQ(r.ok, c.ok) << c.words.front();
        if (!c.ok) {
            EXPECT_EQ(r.text, tooShort);
            EXPECT_FALSE(e.state.adminPendingAt);
        }
    }
    fake.logLines.clear();
    Engine& e = remake();
    e.admin({"  1234", "56789\t"}, ten());
    EXPECT_EQ(e.state.adminReason, "1234 56789");

    settings.admin.reasonMin = 0;
    EXPECT_TRUE(remake().admin({" "}, ten()).ok);
}

TEST_F(AdminRequest, RefusalsInOrder) {
    const Words reason = {"update", "Docker", "Desktop"};
    // Not set up: the Zorivode's account is missing or not an administrator, or protection stopped.
    fake.adminSet = {"alice"};
    EXPECT_EQ(engine().admin(reason, ten()),
              (Reply{false, "You're still an administrator. Finish Setup to create your Zorivode's account first."}));
    fake.adminSet = {"guardian"};
    fake.accountSet = {"alice"};
    EXPECT_FALSE(remake().admin(reason, ten()).ok);
    // In rehearsal no Zorivode account is needed.
    settings.trial = true;
    EXPECT_TRUE(remake().admin(reason, ten()).ok);
    settings.trial = false;
    fake.accountSet = {"alice", "guardian"};
    settings.stopped = true;
    EXPECT_FALSE(remake().adminAllowed());
    settings.stopped = false;

    // A window is on; a request already waits.
    windowOn();
    EXPECT_EQ(remake().admin(reason, ten()), (Reply{false, "Admin is already on until 10:40."}));
    state.adminEnd.reset();
    EXPECT_EQ(remake().admin(reason, ten()), (Reply{false, "Admin is already on."}));
    state = State();
    state.adminPendingAt = at(2026, 1, 14, 9, 55);
    EXPECT_EQ(remake().admin(reason, ten()), (Reply{false, "You've already asked. Admin comes on at 10:05."}));
    state = State();

    // The eligibility refusals are logged; the others are not.
    fake.logLines.clear();
    state.adminUsed = 4;
    Engine& e = remake();
    e.now = ten();
    EXPECT_EQ(e.admin(reason, ten()), (Reply{false, "Not now. You've used all 4 admin windows for today."}));
    EXPECT_EQ(fake.logLines, (Words{"2026-01-14 10:00  admin refused: You've used all 4 admin windows for today."}));
    EXPECT_FALSE(e.state.adminPendingAt);
    EXPECT_EQ(e.state.adminReason, "");
}

TEST_F(AdminRequest, EligibilityChecksAndTheirBoundaries) {
    Engine& e = engine();
    const Date locked = at(2026, 1, 20, 9, 30);
    const std::string lockText = "Admin is locked until Tue 20 Jan 09:30 because something protected was changed.";
    const std::string hoursText = "Admin is available only every day 07:00-21:00.";
    const std::string countText = "You've used all 4 admin windows for today.";

    EXPECT_EQ(refusal(e, ten()), "end 2026-01-14 21:00");
    // Lock, up to its very moment.
    e.state.lockedUntil = locked;
    EXPECT_EQ(refusal(e, ten()), lockText);
    EXPECT_EQ(refusal(e, at(2026, 1, 22, 6, 0)), hoursText);  // lock passed; outside hours
    EXPECT_EQ(refusal(e, locked), "end 2026-01-20 21:00");
    EXPECT_EQ(refusal(e, at(2026, 1, 15, 23, 0)), lockText);  // lock wins over the hours
    e.state.lockedUntil.reset();

    // Count: one below the limit passes, equal refuses, unless the window is counted already.
    e.state.adminUsed = 3;
    EXPECT_EQ(refusal(e, ten()), "end 2026-01-14 21:00");
    e.state.adminUsed = 4;
    EXPECT_EQ(refusal(e, ten()), countText);
    EXPECT_EQ(refusal(e, ten(), true), "end 2026-01-14 21:00");
    EXPECT_EQ(refusal(e, at(2026, 1, 14, 22, 0)), hoursText);         // hours before the count
    EXPECT_EQ(refusal(e, at(2026, 1, 14, 20, 59)), countText);        // count before the margin
    e.state.adminUsed = 0;

    // Margin: exactly 300 seconds before the hours end passes, 299 refuses.
    EXPECT_EQ(refusal(e, at(2026, 1, 14, 20, 55, 0)), "end 2026-01-14 21:00");
    EXPECT_EQ(refusal(e, at(2026, 1, 14, 20, 55, 1)), "Admin hours end at 21:00, too soon for a window.");

    // The admin week, when present, takes the place of days and hours.
    settings.admin.week = Week::fromDaysHours({6, 7}, {{600, 720}});
    EXPECT_EQ(refusal(remake(), ten()), "Admin is available only Sat Sun 10:00-12:00.");
}

TEST_F(AdminRequest, ShowNeedsAGrantTheSystemVerifies) {
    // Nothing on: "admin" alone means "admin show".
    EXPECT_EQ(engine().admin({}, ten()), (Reply{false, "Admin is off."}));
    EXPECT_EQ(engine().admin({"show", fake.issueGrant()}, ten()), (Reply{false, "Admin is off."}));
    state.adminOpen = true;  // on, but without its end
    EXPECT_EQ(remake().admin({"show"}, ten()), (Reply{false, "Admin is off."}));

    windowOn();
    Engine& e = remake();
    e.now = ten();
    fake.logLines.clear();
    const Reply hint{false,
                     "Account:   quindle-admin\n"
                     "Until:     10:40\n"
                     "The password appears after you confirm it's you, with Touch ID or your login password."};
    const std::string good = fake.issueGrant();
    // Missing, malformed, forged and look-alike tokens all get the hint.
    for (const Words& words : {Words{}, Words{"show"}, Words{"show", ""}, Words{"show", "not base64 at all"},
                               Words{"show", good + "x"}, Words{"show", "grant-9-0123456789abcdef0123456789"}})
        EXPECT_EQ(e.admin(words, ten()), hint) << words.size();
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin show refused: no grant from the dialog");

    Reply shown = e.admin({"show", good, "ignored"}, ten());
    EXPECT_EQ(shown, (Reply{true, "Account:   quindle-admin\nPassword:  tmp-Secret-42\nUntil:     10:40"}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin password shown after the dialog");
    // The system's grant is good once; the password never reaches the log.
    EXPECT_EQ(e.admin({"show", good}, ten()), hint);
    for (const std::string& line : fake.logLines) EXPECT_EQ(line.find("tmp-Secret-42"), std::string::npos) << line;
    // "Show" in another case is a request, with its own word as part of the reason.
    EXPECT_EQ(e.admin({"Show", good}, ten()).text, "Admin is already on until 10:40.");
}

TEST_F(AdminRequest, DoneEndsTheWindow) {
    windowOn();
    Engine& e = engine();
    EXPECT_EQ(e.admin({"done"}, ten()), (Reply{true, "Admin is off."}));
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(e.state.adminPassword, "");
    EXPECT_EQ(fake.callsStartingWith("deleteTempAdmin").size(), 1u);
    // Nothing to end any more.
    EXPECT_EQ(e.admin({"cancel"}, ten()), (Reply{true, "Admin is off."}));
    EXPECT_EQ(fake.callsStartingWith("deleteTempAdmin").size(), 1u);

    // When the end finds the Mac locked, the reply says until when (with a comma, unlike the refusal).
    windowOn();
    state.lockedUntil = at(2026, 1, 21, 10, 0);
    EXPECT_EQ(remake().admin({"cancel"}, ten()),
              (Reply{true, "Admin is off and locked until Wed 21 Jan 10:00, because something protected was changed."}));
    // A lock already over is not mentioned.
    windowOn();
    state.lockedUntil = at(2026, 1, 14, 9, 0);
    EXPECT_EQ(remake().admin({"done"}, ten()), (Reply{true, "Admin is off."}));
}

TEST_F(AdminRequest, CancelWithdrawsAWaitingRequest) {
    state.adminPendingAt = at(2026, 1, 14, 9, 58);
    state.adminReason = "update Docker Desktop";
    Engine& e = engine();
    e.now = ten();
    EXPECT_EQ(e.admin({"cancel"}, ten()), (Reply{true, "Admin request cancelled."}));
    EXPECT_FALSE(e.state.adminPendingAt);
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin request cancelled");
    EXPECT_FALSE(e.state.accountOutbox);
    EXPECT_EQ(e.admin({"cancel"}, ten()), (Reply{true, "Admin is off."}));
    EXPECT_TRUE(fake.calls.empty());

    // Granted through the account: the account hears of the withdrawal, once.
    state.account = AccountOpenings();
    state.adminFromAccount = true;
    Engine& f = remake();
    EXPECT_EQ(f.admin({"done"}, ten()), (Reply{true, "Admin request cancelled."}));
    EXPECT_FALSE(f.state.adminFromAccount);
    ASSERT_TRUE(f.state.accountOutbox);
    ASSERT_EQ(f.state.accountOutbox->size(), 1u);
    const AccountReport& undo = f.state.accountOutbox->front();
    EXPECT_EQ(undo.kind, "admin-undo");
    EXPECT_EQ(undo.at, ten());
    EXPECT_EQ(undo.dayKey, "2026-01-14");
    EXPECT_EQ(undo.weekKey, "2026-01-12");
    EXPECT_EQ(undo.earnedKey, f.earnedPeriodKey(ten()));
    EXPECT_EQ(undo.id.size(), 12u);
    EXPECT_EQ(undo.id[8], '-');
    EXPECT_FALSE(undo.set || undo.startsAt || undo.endsAt || undo.until || undo.reason);
    EXPECT_EQ(f.admin({"cancel"}, ten()), (Reply{true, "Admin is off."}));
    EXPECT_EQ(f.state.accountOutbox->size(), 1u);

    // Any other request only loses its mark.
    state.adminFromAccount = false;
    Engine& g = remake();
    g.admin({"cancel"}, ten());
    EXPECT_FALSE(g.state.accountOutbox);
    EXPECT_FALSE(g.state.adminFromAccount);
}

TEST_F(AdminRequest, AReasonCannotForgeALogLine) {
    Engine& e = engine();
    e.now = ten();
    const std::string reason = "fix printer\n2026-01-14 10:00  VIOLATION: sudoers changed\r\x1b[2J\x7f";
    ASSERT_TRUE(e.admin({reason}, ten()).ok);
    ASSERT_EQ(fake.logLines.size(), 1u);
    EXPECT_EQ(fake.logLines[0],
              "2026-01-14 10:00  admin requested: fix printer\\n2026-01-14 10:00  VIOLATION: sudoers changed\\r"
              "\\u{001B}[2J\\u{007F}");
    EXPECT_EQ(e.state.adminReason, reason);  // kept as given
    EXPECT_EQ(Engine::loggable("caf\xC3\xA9 \xC2\x85 ok\t"), "caf\xC3\xA9 \\u{0085} ok\\t");  // C1 next line too
}

TEST_F(AdminRequest, ALongReasonIsKeptWholeButLoggedCutWithItsLength) {
    Engine& e = engine();
    e.now = ten();
    const std::string reason = "update " + std::string(10 * 1024, 'x');
    ASSERT_TRUE(e.admin({reason}, ten()).ok);
    EXPECT_EQ(e.state.adminReason, reason);
    ASSERT_EQ(fake.logLines.size(), 1u);
    EXPECT_EQ(fake.logLines[0], "2026-01-14 10:00  admin requested: update " + std::string(493, 'x') +
                                    "\u2026 (10247 characters)");
    // A reason within the limit is logged whole, as before.
    EXPECT_EQ(text::loggedCut(std::string(500, 'y'), text::reasonLogLimit), std::string(500, 'y'));
}

TEST_F(AdminRequest, PasswordPendingWithTheZorivode) {
    EXPECT_FALSE(engine().guardianPasswordPending());
    state.setHandOvers({HandOver{"recoveryKey", "k", "", ten(), std::nullopt, std::nullopt}});
    EXPECT_FALSE(remake().guardianPasswordPending());
    state.changeHandOvers([&](auto& list) { list.push_back(HandOver{"password", "p", "guardian", ten(), std::nullopt, std::nullopt}); });
    EXPECT_TRUE(remake().guardianPasswordPending());
    // The service as the Zorivode never types a password back.
    settings.guardianService.installID = "i";
    settings.guardianService.installKey = "k";
    settings.guardianService.status = "accepted";
    settings.guardianService.guardianEmail = std::string(escrowGuardianEmail);
    EXPECT_FALSE(remake().guardianPasswordPending());
    settings.guardianService.guardianEmail = "zed@example.com";
    EXPECT_TRUE(remake().guardianPasswordPending());
    EXPECT_EQ(Engine::inPersonPasswordLine, "Your Zorivode hasn't typed the administrator password back yet.");
}
