/*
 * Checks the wording of the status report, from the headline through the sets and the admin lines
 * to the closing paragraphs. A test changes the settings, the state or the fake accounts, then has
 * a fresh engine write the report for one fixed moment, and compares either the whole text or a
 * piece cut out of it. Changes stay in force from one step to the next until a test resets them,
 * so many expectations depend on the steps before them. That is also how the tests show which
 * condition wins when several hold at once.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

// The starting point is a finished setup: guardian is the administrator and alice an ordinary
// account. That is why the plain report says that Admin is OFF.
struct Status : EngineFixture {
    Status() {
        settings = Settings::defaults("alice");
        fake.adminSet = {"guardian"};
        fake.accountSet = {"alice", "guardian"};
    }
    // A Wednesday at ten, inside the morning hours of the default set x.
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    // The engine is made anew on every call so that it takes up what the test changed since the
    // last one. Its own clock and the argument get the same moment, which keeps the times in the
    // text predictable.
    std::string report() {
        Engine& e = remake();
        e.now = ten();
        return e.status(ten());
    }
    std::string headline() { return report().substr(0, report().find('\n')); }
    /// The line after the empty line that ends the sets.
    std::string adminLine() {
        // Relies on the report having an empty line. The search finds the first one, and the 2
        // steps over both line breaks to the start of the admin line.
        std::string r = report();
        size_t start = r.find("\n\n") + 2;
        return r.substr(start, r.find('\n', start) - start);
    }
    // Only the number of waiting changes shows in the report, so the same change serves for every
    // id.
    static QueuedChange queued(int64_t id) {
        QueuedChange q;
        q.id = id;
        q.change = SettingsChange::RemoveAlways{{"grok.com"}};
        return q;
    }
};

}  // namespace

TEST_F(Status, WholeReportOnAPlainDay) {
    state.used = {{"x", 1}};
    EXPECT_EQ(report(),
              "Every set is closed.\n"
              "  x: 1 of 2 today, 15 min each, Mon-Fri 09:00-12:00 14:00-17:00\n"
              "\n"
              "Admin is OFF.\n"
              "  windows today: 0 of 4, 30 min each, every day 07:00-21:00");

    // No sets; a daily total; a waiting change; the Mac locked.
    settings.sets.clear();
    // Both totals are in seconds: 7200 reads as 2 hours and the 1500 used as 25 min. With the sets
    // cleared, this line stands alone under the headline.
    settings.dailyTotal = 7200;
    state.totalUsed = 1500;
    state.adminUsed = 2;
    state.lockedUntil = at(2026, 1, 20, 9, 30);
    state.queue = {queued(1)};
    EXPECT_EQ(report(),
              "Every set is closed.\n"
              "  total today: 25 min of 2 hours\n"
              "\n"
              "Admin is LOCKED until Tue 20 Jan 09:30, because something protected was changed. Details: quindle log\n"
              "  windows today: 2 of 4, 30 min each, every day 07:00-21:00\n"
              "\n"
              "1 pending change. See: quindle pending");
    // One change more turns the wording to the plural.
    state.queue.push_back(queued(2));
    EXPECT_NE(report().find("\n\n2 pending changes. See: quindle pending"), std::string::npos);
}

// Conditions are added roughly from the weakest to the strongest and mostly left in place:
// cooldown, pending set, open set, focus, freeze. Moving a step can therefore change what the
// later ones expect.
TEST_F(Status, Headlines) {
    EXPECT_EQ(headline(), "Every set is closed.");

    // Cooldown: rounded up to the whole minute; one just over counts no more.
    state.cooldownUntil = at(2026, 1, 14, 10, 4, 30);
    EXPECT_EQ(headline(), "Every set is closed. Cooling down until 10:05.");
    // One second before the moment of the report, so the cooldown is over.
    state.cooldownUntil = at(2026, 1, 14, 9, 59, 59);
    EXPECT_EQ(headline(), "Every set is closed.");
    state.cooldownUntil = at(2026, 1, 14, 10, 20);

    // A pending set whose name no longer matches falls through to the cooldown.
    state.pendingSet = "gone";
    state.pendingAt = at(2026, 1, 14, 9, 58);
    EXPECT_EQ(headline(), "Every set is closed. Cooling down until 10:20.");
    // The stored time is that of the request, not of the opening: 09:58 plus the pause of 5
    // minutes gives 10:03.
    state.pendingSet = "X";  // the name as stored, found without regard to case; pause 5 min
    EXPECT_EQ(headline(), "X opens at 10:03.");
    // A name without a time is not a pending opening, so the cooldown shows again.
    state.pendingAt.reset();
    EXPECT_EQ(headline(), "Every set is closed. Cooling down until 10:20.");

    // Open: minutes left rounded up.
    state.openSet = "x";
    // The clock time is cut to the minute while the minutes left are rounded up: 30 seconds from
    // ten reads as 10:00 and 1 min. At 61 seconds the same rule gives 10:01 and 2 min.
    state.openEnd = ten() + 30.0;
    EXPECT_EQ(headline(), "x is open until 10:00, 1 min left.");
    state.openEnd = ten() + 60.0;
    EXPECT_EQ(headline(), "x is open until 10:01, 1 min left.");
    state.openEnd = ten() + 61.0;
    EXPECT_EQ(headline(), "x is open until 10:01, 2 min left.");
    state.openEnd = at(2026, 1, 14, 10, 15);
    EXPECT_EQ(headline(), "x is open until 10:15, 15 min left.");
    // An open set without its end falls through to the tests after it.
    state.openEnd.reset();
    EXPECT_EQ(headline(), "Every set is closed. Cooling down until 10:20.");
    // The pending name is still stored, so giving back its time is enough to bring this headline
    // back.
    state.pendingAt = at(2026, 1, 14, 9, 58);
    EXPECT_EQ(headline(), "X opens at 10:03.");
    state.pendingAt.reset();
    state.openEnd = at(2026, 1, 14, 10, 15);

    // A freeze, then a focus session, wins over an open set.
    state.focusUntil = at(2026, 1, 14, 11, 0);
    EXPECT_EQ(headline(), "Every set is closed for focus until Wed 14 Jan 11:00.");
    // The focus session is still running here, which shows that the freeze comes before it.
    state.freezeUntil = at(2026, 1, 15, 8, 0);
    EXPECT_EQ(headline(), "Every set is frozen until Thu 15 Jan 08:00.");
}

TEST_F(Status, AdministratorLines) {
    EXPECT_EQ(adminLine(), "Admin is OFF.");
    // Asked for at 09:58 and on at 10:08, a wait of 10 minutes.
    state.adminPendingAt = at(2026, 1, 14, 9, 58);
    EXPECT_EQ(adminLine(), "Admin comes on at 10:08. To cancel: quindle admin done");

    state.adminOpen = true;  // without an end: falls through
    EXPECT_EQ(adminLine(), "Admin comes on at 10:08. To cancel: quindle admin done");
    // As with an open set, the end is cut to 10:29 while the 29 and a half minutes left round up
    // to 30.
    state.adminEnd = at(2026, 1, 14, 10, 29, 30);
    // The text for an open window runs over several lines, so the whole report is searched instead
    // of the single admin line.
    std::string r = report();
    EXPECT_NE(r.find("\nAdmin is ON as quindle-admin until 10:29 (30 min left).\n"
                     "  'quindle admin show' for the password, 'quindle shell' for a terminal, 'quindle admin done' when "
                     "finished.\n  windows today: "),
              std::string::npos)
        << r;
    // A lock that has passed is ignored; one in force wins.
    state.lockedUntil = at(2026, 1, 14, 9, 0);
    EXPECT_EQ(adminLine().substr(0, 15), "Admin is ON as ");
    // Clears the open window, the waiting one and the old lock together, so that only the accounts
    // and settings decide the lines below.
    state = State();

    fake.adminSet = {"alice"};
    EXPECT_EQ(adminLine(), "Admin: you're still an administrator, because your Zorivode's account isn't set up yet.");
    settings.trial = true;
    EXPECT_EQ(adminLine(), "Admin is OFF. (Trial mode: your own account stays an administrator.)");
    settings.trial = false;
    fake.adminSet = {"guardian"};
    // Here alice is not in the administrator set, yet the stopped setting alone brings the same
    // line.
    settings.stopped = true;
    EXPECT_EQ(adminLine(), "Admin: you're still an administrator, because your Zorivode's account isn't set up yet.");
}

TEST_F(Status, ServiceAsTheZorivode) {
    GuardianLink& link = settings.guardianService;
    link.installID = "inst";
    link.installKey = "key";
    link.status = "accepted";
    // This address is what makes the service the Zorivode; the last step swaps it for a person's
    // and the paragraph goes away.
    link.guardianEmail = std::string(escrowGuardianEmail);
    state.leaveAt = at(2026, 1, 21, 10, 0);
    const std::string keys = "Zorivode: Quindle holds the keys";
    const std::string tail = ". Admin windows wait 1 day and changes that relax a rule wait 1 day. Nobody can make either sooner.";
    // Cuts from the last empty line, so these checks also require the leave line to stand in the
    // same paragraph as the keys, with no gap between.
    auto ending = [&] {
        std::string r = report();
        return r.substr(r.rfind("\n\n") + 2);
    };
    EXPECT_EQ(ending(), keys + ", no contact" + tail +
                            "\nQuindle stops protecting your Mac at Wed 21 Jan 10:00. To cancel: quindle leave cancel");
    link.contact = "bo@example.com";
    state.leaveUninstall = true;
    EXPECT_EQ(ending(), keys + "; contact bo@example.com" + tail +
                            "\nQuindle stops protecting your Mac at Wed 21 Jan 10:00 and uninstalls. To cancel: quindle "
                            "leave cancel");
    // The address stays stored, but a contact who declined is reported as no contact.
    link.contactStatus = "declined";
    state.leaveAt.reset();
    EXPECT_EQ(ending(), keys + ", no contact" + tail);

    // A person as the Zorivode: no such paragraph, and no leave line either.
    link.guardianEmail = "zed@example.com";
    // Set again so that the check for the absent leave line has something to prove.
    state.leaveAt = at(2026, 1, 21, 10, 0);
    // Both texts contain the capitalised name, while the commands quoted elsewhere in the report
    // are in small letters and do not match.
    EXPECT_EQ(report().find("Quindle"), std::string::npos);
}
