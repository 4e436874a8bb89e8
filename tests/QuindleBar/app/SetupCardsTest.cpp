// The cards that ask the user to act, offscreen: the stop-protecting card (its texts for each
// holder of the keys, its questions and the words each sends, a scheduled stop and its cancel,
// the stopping state), the in-person password card with its sheet, and the former-Zorivode card.
// The daemon is a stand-in, the worker the scripted one, the clock the test's; the locale is en_GB
// and the zone Europe/London. With QUINDLE_SHOTS_DIR set, each card state is drawn there, dark
// and light, for a person to look at.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include "SetupViewTesting.h"
#include "StandInDaemon.h"
#include "app/Renderer.h"
#include "changes/Snapshot.h"
#include "models/MacChecks.h"
#include "rules/GuardianLink.h"
#include "setup/InPersonPasswordCard.h"
#include "setup/LeftGuardianCard.h"
#include "setup/SetupView.h"
#include "setup/StopProtectingCard.h"
#include "ui/Alert.h"
#include "ui/GuardianPasswordSheet.h"
#include "ui/Look.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Words = StandInDaemon::Words;
using Card = StopProtectingCard;
using Ask = StopProtectingCard::Ask;
using Local = SetupModel::Local;

// Gathers the text of every label below the widget that would show if the widget itself were
// shown. isVisibleTo(w) ignores whether w is on screen, so a card that was never shown can be
// read, while labels the card has hidden are left out.
std::vector<std::string> texts(const QWidget* w) {
    std::vector<std::string> all;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) all.push_back(l->text().toStdString());
    return all;
}
// Matches a label's whole text, so a sentence that is only part of a longer label does not count.
bool says(const QWidget* w, const std::string& text) {
    const auto all = texts(w);
    return std::find(all.begin(), all.end(), text) != all.end();
}
// Keeps the order of card.buttons(), so the comparisons in the tests check the order of the
// buttons as well as their titles.
std::vector<std::string> titles(const Card& card) {
    std::vector<std::string> all;
    for (const QPushButton* b : card.buttons()) all.push_back(b->text().toStdString());
    return all;
}
// Returns the first button with exactly this title, or nullptr. The tests click the result
// straight away, so the title must be one the card offers in its current state.
QPushButton* buttonOf(const Card& card, const std::string& title) {
    for (QPushButton* b : card.buttons())
        if (b->text().toStdString() == title) return b;
    return nullptr;
}

// Sets only the three fields that say who holds the keys. The rest keep their defaults, and a test
// that needs a scheduled stop sets leaveAt itself.
Local who(const char* status, const std::string& email, bool guardianOnly = false) {
    Local l;
    l.guardianStatus = status;
    l.guardianEmail = email;
    l.guardianOnly = guardianOnly;
    return l;
}

class SetupCardsTest : public SetupViewFixture {
protected:
    // The locale and TZ hold for the whole process and are set before any card is made, because
    // the expected dates, such as "15 Jan 2027, 08:00", depend on both.
    SetupCardsTest() {
        socketPath = daemon.path();
        personIsAdmin = true;
        setEnv("TZ", "Europe/London");
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_GB"), status);
        daemon.answer([this](const Words& w) {
            // The handler and facts() both touch the snapshot, so each takes this lock for as long
            // as it does.
            std::lock_guard hold(lock);
            if (w == Words{"snapshot"}) return Reply{true, snapshot.json()};
            // Must come before the general leave case below, which would otherwise catch "leave
            // cancel" too and answer with leaveReply. Clearing leaveAt makes the next snapshot
            // report no scheduled stop, which is what brings the card back to idle.
            if (w == Words{"leave", "cancel"}) {
                snapshot.leaveAt.reset();
                return Reply{true, "Cancelled. Quindle keeps protecting your Mac."};
            }
            // Serves both plain "leave" and "leave uninstall". It leaves the snapshot alone, so
            // even an accepted stop is not reported as scheduled unless a test sets leaveAt
            // itself.
            if (!w.empty() && w[0] == "leave") return leaveReply;
            return Reply{true, ""};
        });
    }
    // The default ICU locale outlives the fixture, so it is set to a neutral one for whatever test
    // runs next in this process.
    ~SetupCardsTest() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    /// Gives the daemon these facts and has the model read them.
    void facts(const std::function<void(Snapshot&)>& change, SetupModel& m) {
        {
            // The lock is held only for this inner block. The load below makes the daemon answer
            // "snapshot", which takes the same lock, so waiting for it with the lock held would
            // never end.
            std::lock_guard hold(lock);
            change(snapshot);
        }
        bool loaded = false;
        m.loadLocal([&] { loaded = true; });
        // ASSERT_TRUE leaves only this helper when the load does not finish. The failure is
        // recorded, but the calling test carries on.
        ASSERT_TRUE(waitFor([&] { return loaded; }));
    }
    void facts(const std::function<void(Snapshot&)>& change) { facts(change, model()); }
    // Counts each request whose first word is "leave", so a cancel or an uninstall adds to it as
    // well.
    size_t leaves() { return daemon.requests("leave").size(); }

    // Guards the snapshot. It is declared before the daemon, as are the snapshot and the reply, so
    // the daemon is destroyed first and its handler cannot outlive what it reads.
    std::mutex lock;
    Snapshot snapshot;
    // The default is an accepted stop. A test that wants a refusal replaces it before clicking.
    Reply leaveReply{true, "Quindle stops protecting your Mac at 18:00."};
    StandInDaemon daemon{(root / "q.sock").string()};
};

// --- the stop-protecting card ---------------------------------------------------------------------

TEST_F(SetupCardsTest, TheStopCardsTextsFollowWhoHoldsTheKeys) {
    const std::string service(escrowGuardianEmail);
    // One row for each kind of key holder, with what the card's static functions must return for
    // it, both idle and with a stop scheduled.
    struct Case {
        Local local;
        std::string timing;
        std::vector<std::string> idle;
        bool needsPassword;
        Ask stopAsks, uninstallAsks;
        std::string scheduledNote;
        std::vector<std::string> scheduled;
    };
    // The rows differ in few places. While the person is only invited, Stop already asks the "now"
    // question. With guardianOnly set, "or deny it" goes from the texts and the wait reads as at
    // least 7 days. With the service there is no button for stopping sooner, and Uninstall asks
    // the question that waits instead of the immediate one.
    const std::vector<Case> cases = {
        {who("invited", "ada@example.com"), "Nothing is protected yet, so this happens at once.",
         {Card::stopButton, Card::uninstallButton}, false, Ask::stopNow, Ask::uninstallNow,
         "ada@example.com can approve it sooner or deny it. You can cancel until then.",
         {Card::scheduledStopNowButton, Card::cancelButton}},
        {who("accepted", "ada@example.com"),
         "It takes effect after your waiting period. ada@example.com is notified and can approve it sooner or deny "
         "it. With their password it happens now.",
         {Card::stopButton, Card::stopNowButton, Card::uninstallButton}, true, Ask::stop, Ask::uninstallNow,
         "ada@example.com can approve it sooner or deny it. You can cancel until then.",
         {Card::scheduledStopNowButton, Card::cancelButton}},
        {who("accepted", "ada@example.com", true),
         "It takes at least 7 days. ada@example.com is notified and can approve it sooner. With their password it "
         "happens now.",
         {Card::stopButton, Card::stopNowButton, Card::uninstallButton}, true, Ask::stop, Ask::uninstallNow,
         "ada@example.com can approve it sooner. You can cancel until then.",
         {Card::scheduledStopNowButton, Card::cancelButton}},
        {who("accepted", service),
         "Quindle holds the keys, so nobody can make it sooner. It takes a day if you have a contact who doesn't "
         "deny it, or a week without one.",
         {Card::stopButton, Card::uninstallButton}, false, Ask::stop, Ask::uninstall,
         "Nobody can make it sooner. You can cancel until then.", {Card::cancelButton}},
        // No address: "your Zorivode" wherever the Zorivode is named.
        {who("accepted", ""),
         "It takes effect after your waiting period. your Zorivode is notified and can approve it sooner or deny it. "
         "With their password it happens now.",
         {Card::stopButton, Card::stopNowButton, Card::uninstallButton}, true, Ask::stop, Ask::uninstallNow,
         "your Zorivode can approve it sooner or deny it. You can cancel until then.",
         {Card::scheduledStopNowButton, Card::cancelButton}},
    };
    // These are static functions of the facts alone, so no card or model is needed here.
    for (const auto& c : cases) {
        const std::string name = c.local.guardianStatus + " " + c.local.guardianEmail;
        EXPECT_EQ(Card::timing(c.local), c.timing) << name;
        EXPECT_EQ(Card::idleButtons(c.local), c.idle) << name;
        // The password sentence is added only where an accepted person holds the keys, with or
        // without an address. The invited and service rows must end after the first sentence.
        EXPECT_EQ(Card::uninstallNote(c.local),
                  std::string("Uninstalling stops protection first, then removes the app.") +
                      (c.needsPassword ? " It needs your Zorivode's password." : ""))
            << name;
        // The question depends on the holder as well as the button: the same Stop button gives
        // stopNow for an invited person and stop for an accepted one.
        EXPECT_EQ(Card::askOf(Card::stopButton, c.local), c.stopAsks) << name;
        EXPECT_EQ(Card::askOf(Card::uninstallButton, c.local), c.uninstallAsks) << name;
        // Holds for every row, including those whose idle buttons leave this one out, such as the
        // service.
        EXPECT_EQ(Card::askOf(Card::stopNowButton, c.local), Ask::stopNow) << name;
        // No question belongs to Cancel, which is why pressing it acts without an alert.
        EXPECT_FALSE(Card::askOf(Card::cancelButton, c.local).has_value()) << name;
        EXPECT_EQ(Card::scheduledNote(c.local), c.scheduledNote) << name;
        EXPECT_EQ(Card::scheduledButtons(c.local), c.scheduled) << name;
    }

    const Local nobody = who("", ""), person = who("accepted", "ada@example.com");
    struct Question {
        Ask ask;
        Local local;
        ui::Alert alert;
    };
    // The stopNow and uninstallNow questions mention the password only for an accepted person. The
    // questions that wait are built from timing(), whose exact words the table above already
    // checks, so here only the way the parts are joined is tested.
    const std::vector<Question> questions = {
        {Ask::stopNow, nobody, {"Stop protecting this Mac now?", "Every rule ends at once.", {{"Stop now", true}}}},
        {Ask::stopNow, person,
         {"Stop protecting this Mac now?", "Your Zorivode enters their password next. Every rule ends at once.",
          {{"Stop now", true}}}},
        {Ask::uninstallNow, nobody,
         {"Uninstall Quindle now?", "Every rule ends at once, then Quindle removes itself and the app.",
          {{"Uninstall now", true}}}},
        {Ask::uninstallNow, person,
         {"Uninstall Quindle now?",
          "Your Zorivode enters their password next. Every rule ends at once, then Quindle removes itself and the app.",
          {{"Uninstall now", true}}}},
        {Ask::stop, person,
         {"Stop protecting this Mac?", Card::timing(person) + " You can cancel until then.",
          {{"Stop protecting", true}}}},
        {Ask::uninstall, who("accepted", service),
         {"Uninstall Quindle?",
          Card::timing(who("accepted", service)) +
              " Then Quindle removes itself and the app. You can cancel until then.",
          {{"Uninstall", true}}}},
    };
    // Compares the whole alert: title, detail and actions together.
    for (const auto& q : questions) EXPECT_EQ(Card::alert(q.ask, q.local), q.alert) << q.alert.title;
}

// With nobody accepted, "Stop now" needs no password, so the confirmed stop goes to the daemon as
// a plain "leave" and not to the worker. The test dismisses the question first, then confirms it
// and has the daemon refuse.
TEST_F(SetupCardsTest, NobodyAcceptedStopsAtOnceAndARefusalLeavesEverythingAsItWas) {
    facts([](Snapshot& s) { s.guardianEmail = "ada@example.com"; s.guardianStatus = "invited"; });
    // Sets a known step, so that the check after the refusal can tell that it has not moved.
    model().setStep(Step::guardian);
    Card card(model());
    EXPECT_TRUE(says(&card, "Nothing is protected yet, so this happens at once."));
    EXPECT_EQ(titles(card), (std::vector<std::string>{Card::stopButton, Card::uninstallButton}));

    // Dismissed: nothing is sent.
    {
        // With no title given, the recorder notes the alert and dismisses it. The block ends it
        // before the recorder that confirms is made.
        ui::AlertRecorder recorder;
        buttonOf(card, Card::stopButton)->click();
        ASSERT_EQ(recorder.shown().size(), 1u);
        EXPECT_EQ(recorder.shown()[0].title, "Stop protecting this Mac now?");
        EXPECT_EQ(recorder.shown()[0].detail, "Every rule ends at once.");
        EXPECT_FALSE(card.confirm().has_value());
    }
    // A request sent by mistake would arrive a little later, so the test gives it time before
    // counting none.
    QTest::qWait(50);
    EXPECT_EQ(leaves(), 0u);
    EXPECT_FALSE(model().stoppingShown());

    // Confirmed and refused by the daemon: the step and the card stay, the sentence shows.
    leaveReply = Reply{false, "Not while admin is on. Turn admin off first."};
    // This recorder answers the question by choosing the action titled "Stop now".
    ui::AlertRecorder recorder("Stop now");
    buttonOf(card, Card::stopButton)->click();
    // Nothing waits between the click and this check, so the card must change within the click
    // itself, before the daemon has replied.
    EXPECT_TRUE(says(&card, Card::stoppingTitle)) << "stopping shows at once";
    EXPECT_TRUE(card.buttons().empty());
    // The stopping state is dropped once the refusal arrives. Only then are the step, the problem
    // and the buttons settled enough to check.
    ASSERT_TRUE(waitFor([&] { return !model().stoppingShown(); }));
    EXPECT_EQ(daemon.requests("leave").back(), Words{"leave"});
    EXPECT_EQ(model().step(), Step::guardian);
    EXPECT_EQ(model().problem(), "Not while admin is on. Turn admin off first.");
    EXPECT_EQ(Card::state(model()), Card::State::idle);
    EXPECT_EQ(titles(card), (std::vector<std::string>{Card::stopButton, Card::uninstallButton}));
    EXPECT_TRUE(sleeps.empty()) << "no wait for a stop that did not start";
}

// Questions that wait go to the daemon as words, while those that act now under an accepted person
// go to the worker as an operation. Each row is first dismissed, to show that nothing is sent, and
// then confirmed.
TEST_F(SetupCardsTest, EachConfirmedQuestionSendsItsWordsAndADismissedOneNothing) {
    // The bundle lies under the test's root, but the expected uninstall request names
    // "/Applications/quindle.app/...", so the root must be taken off the path before it is sent.
    bundlePath = (root / "Applications/quindle.app").string();
    root.write("Applications/quindle.app/Contents/Resources/payload/quindled", "daemon");
    // Both operations are refused, so the model settles back after each row and the next one can
    // use it again.
    replies({{"stopNow", R"({"ok":false,"text":"Admin is on. Turn admin off first, then try again."})"},
             {"uninstall", R"({"ok":false,"text":"The uninstall script failed."})"}});
    // Exactly one of daemonWords and workerRequest is set in each row. The check below picks its
    // branch by the first and reads the second without testing it.
    struct Case {
        std::string email;
        std::string button, action;
        std::optional<Words> daemonWords;
        std::optional<Json> workerRequest;
    };
    const std::string service(escrowGuardianEmail);
    const std::vector<Case> cases = {
        {"ada@example.com", Card::stopButton, "Stop protecting", Words{"leave"}, std::nullopt},
        {service, Card::uninstallButton, "Uninstall", Words{"leave", "uninstall"}, std::nullopt},
        {"ada@example.com", Card::stopNowButton, "Stop now", std::nullopt, Json{{"op", "stopNow"}}},
        {"ada@example.com", Card::uninstallButton, "Uninstall now", std::nullopt,
         Json{{"op", "uninstall"}, {"payload", "/Applications/quindle.app/Contents/Resources/payload"}}},
    };
    for (const auto& c : cases) {
        // The facts are loaded before the card is made, so the card offers this holder's buttons
        // from the start.
        facts([&](Snapshot& s) { s.guardianEmail = c.email; s.guardianStatus = "accepted"; });
        Card card(model());
        // Requests pile up over the rows, so each row compares with the counts at its own start
        // and not with zero.
        const size_t leavesBefore = leaves(), requestsBefore = requests().size();
        {
            ui::AlertRecorder dismissed;
            buttonOf(card, c.button)->click();
            ASSERT_EQ(dismissed.shown().size(), 1u) << c.button;
        }
        QTest::qWait(50);
        EXPECT_EQ(leaves(), leavesBefore) << "dismissed: " << c.button;
        EXPECT_EQ(requests().size(), requestsBefore) << "dismissed: " << c.button;

        ui::AlertRecorder recorder(c.action);
        buttonOf(card, c.button)->click();
        if (c.daemonWords) {
            // Waits for the count to grow before reading the last request, which would otherwise
            // still be the previous row's.
            ASSERT_TRUE(waitFor([&] { return leaves() > leavesBefore; })) << c.button;
            EXPECT_EQ(daemon.requests("leave").back(), *c.daemonWords) << c.button;
        } else {
            // Waiting for the model to stop being busy as well means that the worker's reply has
            // been dealt with, not only that the request has gone out.
            ASSERT_TRUE(waitFor([&] { return requests().size() > requestsBefore && !model().busy(); })) << c.button;
            EXPECT_EQ(requests().back(), *c.workerRequest) << c.button;
        }
        // The row must be over before its card is destroyed and the next row changes the facts
        // under the same model. The short wait after it lets events that are still queued run.
        ASSERT_TRUE(waitFor([&] { return !model().stoppingShown() && !model().busy(); }));
        QTest::qWait(50);
    }
}

TEST_F(SetupCardsTest, AScheduledStopShowsItsTimeAndCancelsAtOnce) {
    // 1,800,000,000 seconds after 1970 is 08:00 UTC on 15 January 2027, and London keeps UTC in
    // winter. The next line adds 180 days, which lands on 14 July at 08:00 UTC, shown as 09:00
    // because the clocks are then an hour ahead.
    EXPECT_EQ(Card::when(Date::since1970(1'800'000'000)), "15 Jan 2027, 08:00");
    EXPECT_EQ(Card::when(Date::since1970(1'800'000'000 + 180 * 86400)), "14 Jul 2027, 09:00") << "summer time";
    // An accepted person together with a leaveAt is what puts the card in its scheduled state.
    facts([](Snapshot& s) {
        s.guardianEmail = "ada@example.com";
        s.guardianStatus = "accepted";
        s.leaveAt = Date::since1970(1'800'000'000);
    });
    Card card(model());
    EXPECT_EQ(Card::state(model()), Card::State::scheduled);
    EXPECT_TRUE(says(&card, "Quindle stops protecting this Mac at 15 Jan 2027, 08:00"));
    EXPECT_TRUE(says(&card, "ada@example.com can approve it sooner or deny it. You can cancel until then."));
    EXPECT_EQ(titles(card), (std::vector<std::string>{Card::scheduledStopNowButton, Card::cancelButton}));

    // Were a question to appear, the recorder would note it, so the empty list below shows that
    // the click went straight through.
    ui::AlertRecorder recorder("Cancel");
    buttonOf(card, Card::cancelButton)->click();
    EXPECT_TRUE(recorder.shown().empty()) << "Cancel asks nothing";
    ASSERT_TRUE(waitFor([&] { return Card::state(model()) == Card::State::idle; }));
    // Compares the full list, so the cancel must be the only leave request of the test so far.
    EXPECT_EQ(daemon.requests("leave"), (std::vector<Words>{Words{"leave", "cancel"}}));
    EXPECT_EQ(model().notice(), "Cancelled. Quindle keeps protecting your Mac.");
    EXPECT_EQ(titles(card), (std::vector<std::string>{Card::stopButton, Card::stopNowButton, Card::uninstallButton}));

    // The service holds the keys: nobody can make it sooner.
    facts([](Snapshot& s) {
        // The status is still "accepted" from the first facts, because each change is made to the
        // same snapshot. The existing card must follow the new facts without being made again.
        s.guardianEmail = std::string(escrowGuardianEmail);
        s.leaveAt = Date::since1970(1'800'000'000);
    });
    EXPECT_TRUE(says(&card, "Nobody can make it sooner. You can cancel until then."));
    EXPECT_EQ(titles(card), (std::vector<std::string>{Card::cancelButton}));

    // Dates far from now are drawn, never a crash.
    for (double far : {-1e18, -62135596800.0 * 3, 1e15, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        // The exact text for such dates is not fixed here. It must only be non-empty and be the
        // same text the card shows.
        const std::string text = Card::when(Date::since1970(far));
        EXPECT_FALSE(text.empty()) << far;
        Local local = model().local();
        local.leaveAt = Date::since1970(far);
        // The facts go straight into the model, not through the daemon, because the snapshot
        // travels as JSON, which has no number for infinity or NaN.
        model().setLocal(local);
        EXPECT_TRUE(says(&card, "Quindle stops protecting this Mac at " + text)) << far;
    }
}

// Goes through the idle and scheduled button sets of each kind of holder, since a different set of
// buttons is offered in each and all of them must obey the busy flag.
TEST_F(SetupCardsTest, EveryButtonOfTheStopCardWaitsWhileTheModelIsBusy) {
    Card card(model());
    const std::string service(escrowGuardianEmail);
    struct Case {
        const char* name;
        Local local;
        bool scheduled;
    };
    const Case cases[] = {
        {"idle, nobody accepted", who("invited", "ada@example.com"), false},
        {"idle, a person", who("accepted", "ada@example.com"), false},
        {"idle, the service", who("accepted", service), false},
        {"scheduled, a person", who("accepted", "ada@example.com"), true},
        {"scheduled, the service", who("accepted", service), true},
    };
    for (const Case& c : cases) {
        // The cases are const, so leaveAt is added to a copy.
        Local local = c.local;
        if (c.scheduled) local.leaveAt = Date::since1970(1'800'000'000);
        model().setLocal(local);
        // Without this, a card with no buttons would pass, as the loop below would have nothing to
        // check.
        ASSERT_FALSE(card.buttons().empty()) << c.name;
        // The second true checks that the buttons are disabled again after having been enabled,
        // not only the first time.
        for (bool busy : {true, false, true}) {
            model().setBusy(busy);
            for (QPushButton* b : card.buttons())
                EXPECT_EQ(b->isEnabled(), !busy) << c.name << ": " << b->text().toStdString();
        }
        // Clears the flag so that the next case starts from a model that is not busy.
        model().setBusy(false);
    }
}

TEST_F(SetupCardsTest, AStopUnderWayShowsProgressAndNoButtons) {
    // A leaveAt is set as well, so the test also shows that stopping takes precedence over
    // scheduled.
    facts([](Snapshot& s) {
        s.guardianStatus = "accepted";
        s.leaveAt = Date::since1970(1'800'000'000);
    });
    Card card(model());
    // The stopping state can come from two sources: the model's own flag, raised as soon as a stop
    // is confirmed, or the daemon's snapshot saying that it is stopping. Either alone must be
    // enough.
    for (int way = 0; way < 2; ++way) {
        if (way == 0) model().setStoppingShown(true);
        else {
            // Lowers the first source, so that the second pass rests on the daemon's word alone.
            model().setStoppingShown(false);
            facts([](Snapshot& s) { s.stopping = true; });
        }
        EXPECT_EQ(Card::state(model()), Card::State::stopping) << way;
        EXPECT_TRUE(says(&card, Card::stoppingTitle)) << way;
        EXPECT_TRUE(says(&card, Card::stoppingNote)) << way;
        EXPECT_TRUE(card.buttons().empty()) << way;
    }
}

// --- the in-person password card ------------------------------------------------------------------

class InPersonCardTest : public SetupCardsTest {
protected:
    InPersonCardTest() {
        // The card stands while this line is waiting and the person has no address. The tests make
        // it go by clearing the list or by giving an address.
        snapshot.waiting = {"Your Zorivode hasn't typed the administrator password back yet."};
        // By default a password is made and any confirmation is refused. A test that wants the
        // confirmation to succeed gives new replies first.
        replies({{"newGuardianPassword", R"({"ok":true,"text":"Made.","newPassword":"tulip seven harbour"})"},
                 {"confirmHere", R"({"ok":false,"text":"That isn't the password. Check each word and try again."})"}});
    }
    /// The window's content on the test's model, without its tasks.
    SetupView& view() {
        // Made on first use, so a test can load its facts before the view exists. Later calls
        // return the same view.
        if (!view_) {
            // The classic layout, where the cards stand.
            model().setStep(Step::guardian);
            SetupViewOptions o;
            // With the load and the watch both empty, the view fetches nothing by itself, and the
            // facts change only through the test or through what the model does after an action.
            o.load = [](SetupModel&) {};
            o.watchDaemon = [](SetupModel&) {};
            view_ = std::make_unique<SetupView>(model(), o);
            view_->resize(1000, 800);
            view_->show();
        }
        return *view_;
    }
    // Asks the view afresh each time, because the card comes and goes with the facts. It is null
    // while the view shows no such card.
    InPersonPasswordCard* card() { return static_cast<InPersonPasswordCard*>(view().inPersonCard()); }
    /// Presses the card's button and waits for its sheet.
    ui::GuardianPasswordSheet* openSheet() {
        // The card must be there already. If the sheet does not open, the failure is recorded and
        // null is returned, which the callers check with ASSERT_NE.
        card()->button()->click();
        EXPECT_TRUE(waitFor([&] { return card()->sheet() != nullptr; }));
        return card()->sheet();
    }
    // Takes the view down while the model and the daemon of the base fixtures still stand.
    ~InPersonCardTest() override { view_.reset(); }

    std::unique_ptr<SetupView> view_;
};

// Follows one password from the button through a wrong attempt to the right one, and checks at
// each stage what the sheet shows, what the model holds and what the worker was sent.
TEST_F(InPersonCardTest, TheButtonMakesAPasswordAndTheSheetConfirmsIt) {
    facts([](Snapshot& s) { s.guardianEmail = "ada@example.com"; });
    EXPECT_EQ(view().inPersonCard(), nullptr) << "a Zorivode with an address gets it on their page";
    // Taking the address away brings the card back in the view that already exists.
    facts([](Snapshot& s) { s.guardianEmail = ""; });
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(says(card(), InPersonPasswordCard::title));
    model().setBusy(true);
    EXPECT_FALSE(card()->button()->isEnabled());
    model().setBusy(false);
    EXPECT_TRUE(card()->button()->isEnabled());

    ui::GuardianPasswordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(requests().back(), (Json{{"op", "newGuardianPassword"}}));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->shown());
    EXPECT_FALSE(sheet->passwordLabel()->isVisible()) << "covered until the Zorivode says who they are";
    // The field is still empty. The button becomes usable once something has been typed.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->revealButton()->click();
    EXPECT_EQ(sheet->passwordLabel()->text().toStdString(), "tulip seven harbour");
    // The label allows no selecting, so the password cannot be marked and copied from it.
    EXPECT_EQ(sheet->passwordLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    QTest::keyClicks(sheet->field(), "tulip seven");
    // What is typed goes into the model as it is typed, which is why it can outlast the sheet.
    EXPECT_EQ(model().inPersonTyped(), "tulip seven");
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());

    // Wrong: the reason is in the sheet, not in the window's banner; busy is never set.
    int busyChanges = 0;
    // Counts the changes instead of reading the flag at the end, so that even a brief switch on
    // and off would be noticed.
    QObject::connect(&model(), &SetupModel::busyChanged, [&] { ++busyChanges; });
    // Puts an older problem in the banner, so that finding it empty later proves the attempt
    // cleared it.
    model().setProblem("Earlier.");
    const size_t before = requests().size();
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return !model().inPersonProblem().empty(); }));
    // One click must send one request and no more.
    EXPECT_EQ(requests().size(), before + 1);
    EXPECT_EQ(requests().back(), (Json{{"op", "confirmHere"}, {"password", "tulip seven"}}));
    EXPECT_EQ(sheet->problemLabel()->text().toStdString(), "That isn't the password. Check each word and try again.");
    EXPECT_TRUE(sheet->problemLabel()->isVisible());
    EXPECT_EQ(model().problem(), "");
    EXPECT_EQ(busyChanges, 0);
    EXPECT_EQ(card()->sheet(), sheet) << "the sheet stays open with what was typed";
    EXPECT_EQ(sheet->field()->text().toStdString(), "tulip seven");

    // Right: the sheet closes, and the card goes with the reload.
    replies({{"confirmHere", R"({"ok":true,"text":"Confirmed. You're a standard user now."})"}});
    {
        // The list is emptied before the password is submitted, so that the reload after the
        // worker's success finds nothing waiting and the card goes.
        std::lock_guard hold(lock);
        snapshot.waiting.clear();
    }
    // The field still holds "tulip seven", so typing " harbour" completes it to the full password.
    // Return then submits it without the button.
    QTest::keyClicks(sheet->field(), " harbour");
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // The card disappears only after the worker has replied and the snapshot has been read again,
    // so the checks below see the finished state.
    ASSERT_TRUE(waitFor([&] { return view().inPersonCard() == nullptr; }));
    EXPECT_EQ(requests().back(), (Json{{"op", "confirmHere"}, {"password", "tulip seven harbour"}}));
    EXPECT_EQ(model().notice(), "Confirmed. You're a standard user now.");
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_EQ(model().inPersonTyped(), "");
}

// What Later keeps depends on whether the password was revealed: a covered one can be used again,
// while a revealed one is dropped together with the text.
TEST_F(InPersonCardTest, LaterDropsARevealedPasswordWithWhatWasTyped) {
    // Changes nothing, but makes the model read the snapshot that the constructor prepared.
    facts([](Snapshot&) {});
    // Not revealed: the password stays for the next opening, and so does the text.
    ui::GuardianPasswordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // A problem is planted to show that Later clears it even where it keeps the password and the
    // text.
    model().setInPersonProblem("Old problem.");
    model().setInPersonTyped("kept");
    sheet->laterButton()->click();
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_EQ(model().inPersonSecret(), std::optional<std::string>("tulip seven harbour"));
    EXPECT_EQ(model().inPersonTyped(), "kept");
    EXPECT_EQ(model().inPersonProblem(), "");
    // The model is checked straight after the click, but the sheet itself is given a turn of the
    // event loop to go away.
    QTest::qWait(20);
    EXPECT_EQ(card()->sheet(), nullptr);

    // Revealed: the password and what was typed against it go.
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->revealButton()->click();
    QTest::keyClicks(sheet->field(), "tulip");
    sheet->laterButton()->click();
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_FALSE(model().inPersonSecret().has_value());
    EXPECT_EQ(model().inPersonTyped(), "");

    // The window system closing the sheet only closes it.
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model().inPersonShowing());
    // The password was dropped in the step before, so this opening had to obtain one again, and
    // Escape must leave it in place.
    EXPECT_TRUE(model().inPersonSecret().has_value());
}

// Runs on the test's clock, so the ten minutes pass without a real wait.
TEST_F(InPersonCardTest, TheSheetClosesByItselfAfterTenMinutes) {
    facts([](Snapshot&) {});
    ui::GuardianPasswordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->revealButton()->click();
    QTest::keyClicks(sheet->field(), "tulip");
    const Date shownAt = clock->now();
    // Moves the clock on from look to look, in steps of secretLook, until the model no longer
    // shows the sheet.
    passSleepsUntil(SetupModel::secretLook, [&] { return !model().inPersonShowing(); });
    // The time is only noticed when the model looks, so the sheet may close at 600 seconds or
    // later, but less than one whole look later.
    EXPECT_GE(clock->now() - shownAt, 600);
    EXPECT_LT(clock->now() - shownAt, 600 + SetupModel::secretLook);
    EXPECT_TRUE(waitFor([&] { return card()->sheet() == nullptr; }));
    EXPECT_EQ(model().inPersonTyped(), "");
    ASSERT_NE(card(), nullptr) << "the card stays while the password waits";
}

// --- the former-Zorivode card ---------------------------------------------------------------------

TEST_F(InPersonCardTest, TheFormerZorivodeCardRemovesTheAccountNamedInTheMarker) {
    // The path is relative to the test's root. The file holds the name of the account that the
    // card offers to remove.
    const std::string marker = "Library/Application Support/quindle/left-guardian";
    replies({{"removeAccount", R"({"ok":false,"text":"macOS did not remove it: no reason given"})"}});
    // Ends the wait for a typed password, so that the in-person card plays no part in this test.
    facts([](Snapshot& s) { s.waiting.clear(); });
    // An empty marker and one holding only white space both count as naming nobody, so no card
    // appears.
    for (const char* blank : {"", " \n\t"}) {
        root.write(marker, blank);
        facts([](Snapshot&) {});
        EXPECT_EQ(view().leftGuardianCard(), nullptr) << "[" << blank << "]";
    }
    // The line break at the end must not reach the button, which reads "Remove 'ada'".
    root.write(marker, "ada\n");
    facts([](Snapshot&) {});
    auto* card = static_cast<LeftGuardianCard*>(view().leftGuardianCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->button()->text().toStdString(), "Remove 'ada'");
    EXPECT_TRUE(says(card, LeftGuardianCard::note("ada")));
    // The administrator's name starts out as the logged-in user and can be changed, as the test
    // does below.
    EXPECT_EQ(card->adminUserField()->text().toStdString(), MacChecks::loggedInUser());
    EXPECT_FALSE(card->button()->isEnabled()) << "no password";
    // The two blanks must not be trimmed: they enable the button here and are expected unchanged
    // in the request below.
    QTest::keyClicks(card->passwordField(), "  ");
    EXPECT_TRUE(card->button()->isEnabled()) << "blanks are a password";
    model().setBusy(true);
    EXPECT_FALSE(card->button()->isEnabled());
    model().setBusy(false);

    // Refused: the card stays, the name as typed, the password gone.
    card->adminUserField()->setText("root-admin");
    card->button()->click();
    // The password field is emptied once the attempt is over, so its emptiness serves as the sign
    // that the reply has been handled.
    ASSERT_TRUE(waitFor([&] { return card->passwordField()->text().isEmpty(); }));
    EXPECT_EQ(requests().back(),
              (Json{{"op", "removeAccount"}, {"user", "ada"}, {"adminUser", "root-admin"}, {"adminPassword", "  "}}));
    EXPECT_EQ(model().problem(), "macOS did not remove it: no reason given");
    // The pointer must be the same one. A card made anew would have lost the name that was typed.
    EXPECT_EQ(view().leftGuardianCard(), card);
    EXPECT_EQ(card->adminUserField()->text().toStdString(), "root-admin");
    // A line edit can keep deleted text in its undo history, so an empty field alone would not
    // prove that the password is gone.
    EXPECT_EQ(undone(card->passwordField()), "") << "nothing of it to undo";
    // In its password modes QLineEdit does not bring deleted text back on undo, so the undo check
    // needs a normal echo mode. This puts the field back for the rest of the test.
    card->passwordField()->setEchoMode(QLineEdit::Password);

    // Removed, but the marker names another account: the card stays, for that one.
    replies({{"removeAccount", R"({"ok":true,"text":"'ada' is gone."})"}});
    // The marker changes before the click, so the reload after the removal reads "bob" and the
    // same card is given the new name.
    root.write(marker, "bob");
    QTest::keyClicks(card->passwordField(), "secret");
    card->button()->click();
    ASSERT_TRUE(waitFor([&] { return card->passwordField()->text().isEmpty(); }));
    EXPECT_EQ(view().leftGuardianCard(), card);
    EXPECT_EQ(card->button()->text().toStdString(), "Remove 'bob'");
    EXPECT_EQ(model().notice(), "'ada' is gone.");

    // Gone with the marker.
    std::filesystem::remove(root / marker);
    facts([](Snapshot&) {});
    EXPECT_EQ(view().leftGuardianCard(), nullptr);
}

// --- drawings -------------------------------------------------------------------------------------

TEST_F(SetupCardsTest, DrawsEveryCardStateWhenAskedTo) {
    const char* folder = std::getenv("QUINDLE_SHOTS_DIR");
    // An empty value counts as not set, since file names built from it would start at the root of
    // the disk.
    if (!folder || !*folder) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    ui::Look::install();
    root.write("Library/Application Support/quindle/left-guardian", "ada");
    // One picture each: the name goes into the file name, facts fills an empty snapshot, and
    // stoppingShown raises the model's own flag, which stays down unless the row sets it.
    struct State {
        const char* name;
        std::function<void(Snapshot&)> facts;
        bool stoppingShown = false;
    };
    const std::vector<State> states = {
        {"idle-nobody", [](Snapshot& s) { s.guardianStatus = "invited"; s.guardianEmail = "ada@example.com"; }},
        {"idle-person", [](Snapshot& s) { s.guardianStatus = "accepted"; s.guardianEmail = "ada@example.com"; }},
        {"idle-service",
         [](Snapshot& s) {
             s.guardianStatus = "accepted";
             s.guardianEmail = std::string(escrowGuardianEmail);
         }},
        {"scheduled",
         [](Snapshot& s) {
             s.guardianStatus = "accepted";
             s.guardianEmail = "ada@example.com";
             s.leaveAt = Date::since1970(1'800'000'000);
         }},
        {"stopping", [](Snapshot&) {}, true},
    };
    for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
        QApplication::setPalette(Brand::palette(appearance));
        const std::string word = Renderer::word(appearance);
        // Each appearance gets a model of its own, so nothing left from the dark round, such as
        // the raised stopping flag, reaches the light one.
        SetupModel m(options());
        for (const auto& s : states) {
            // Starts from an empty snapshot for every picture. Otherwise the leaveAt of the
            // scheduled state would carry over into the states drawn after it.
            facts([&](Snapshot& x) { x = Snapshot(); s.facts(x); }, m);
            m.setStoppingShown(s.stoppingShown);
            // Gives, for example, card-stop-idle-nobody- followed by the appearance's word and
            // .png, so the two appearances do not overwrite each other.
            const std::string name = std::string(folder) + "/card-stop-" + s.name + "-" + word + ".png";
            EXPECT_TRUE(Renderer::write(new Card(m), name, 712)) << name;
        }
        facts([](Snapshot& x) { x = Snapshot(); }, m);
        EXPECT_TRUE(Renderer::write(new InPersonPasswordCard(m), std::string(folder) + "/card-in-person-" + word + ".png", 640));
        EXPECT_TRUE(Renderer::write(new LeftGuardianCard(m, "anna"), std::string(folder) + "/card-left-guardian-" + word + ".png", 640));
    }
    // Reached even when a drawing fails, because EXPECT_TRUE carries on and the assertion inside
    // facts() returns only from facts().
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace quindle::test
