// The sets list, the administrator card and the set-up card as widgets on a model of a stand-in
// daemon: what they show at a fixed `now` and the words their controls send.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "panel/AdminView.h"
#include "panel/SetsView.h"
#include "panel/SetupCard.h"
#include "services/AdminRight.h"
#include "ui/Cards.h"
#include "ui/DropIntoSet.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Words = StandInDaemon::Words;

/// Tue 14 Nov 2023 14:00 in London.
const Date two = Date::since1970(1'699'970'400);
// Given to the administrator and set-up cards, which take a calendar; SetsView is made without
// one.
const Calendar london("Europe/London");

std::string text(QLabel* label) { return label ? label->text().toStdString() : "(none)"; }

class Views : public PanelFixture {
protected:
    Views() {
        daemon->answer([](const Words&) { return Reply{true, ""}; });
        daemon->releaseAll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->refreshing(); }, test::patienceMs));
        daemon->clear();
    }
    // A failed ASSERT leaves this function but not the test that called it, so later checks still
    // run and may fail as a consequence.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, test::patienceMs)); }
    // Gives the commands in order of arrival with duplicates kept, so an exact comparison also
    // catches anything sent too often.
    std::vector<Words> commands() {
        std::vector<Words> out;
        for (auto& w : daemon->requests())
            // The model sends its application list on its own, whenever its scan ends.
            if (!w.empty() && w[0] != "snapshot" && w[0] != "apps") out.push_back(w);
        return out;
    }
    /// Types into a field as a person does: each edit is told.
    static void type(QLineEdit* field, const QString& typed) {
        field->setFocus();
        // With the old text selected, the first key replaces it, so each call leaves just what it
        // typed.
        field->selectAll();
        QTest::keyClicks(field, typed);
    }
};

// An openable set with no level, so its description has no prefix. Times are in seconds: 15 min of
// access after a 5 min pause. A reasonMin of 0 lets it open without a reason.
Snapshot::SetInfo set(std::string name, int64_t reasonMin = 0) {
    Snapshot::SetInfo s;
    s.name = std::move(name);
    s.sites = {"example.com"};
    s.apps = {"com.apple.mail"};
    s.perDay = 3;
    s.access = 900;
    s.pause = 300;
    s.days = "Mon-Fri";
    s.hours = "09:00-17:00";
    s.openable = true;
    s.reasonMin = reasonMin;
    return s;
}

// --- sets -----------------------------------------------------------------------------------------

TEST_F(Views, NoSetsSaysWhereToAddOne) {
    SetsView view(*model);
    view.refresh(setUpSnapshot(), two);
    EXPECT_EQ(text(view.emptyLabel()), "No sets yet. Add one in Settings.");
    EXPECT_TRUE(view.rowViews().empty());
}

TEST_F(Views, AReasonIsSentAsItsWordsAndTheFieldEmpties) {
    SetsView view(*model);
    Snapshot s = setUpSnapshot();
    s.sets = {set("news", 3)};
    s.sets[0].budget = 3600;  // no budget left known: a meter
    view.refresh(s, two);
    ASSERT_EQ(view.rowViews().size(), 1u);
    auto v = view.rowViews()[0];
    EXPECT_NE(dynamic_cast<ui::Meter*>(v.gauge), nullptr);
    EXPECT_EQ(text(v.description), "15 min at a time, Mon-Fri 09:00-17:00");
    ASSERT_NE(v.field, nullptr);
    EXPECT_EQ(v.field->placeholderText(), "What's it for? (at least 3 characters)");

    // The trailing spaces don't count: this is 2 characters against a minimum of 3.
    type(v.field, "ab  ");
    EXPECT_FALSE(v.button->isEnabled());
    EXPECT_EQ(v.button->toolTip(), "First say what it's for, in at least 3 characters");
    // Return with a short reason does nothing.
    QTest::keyClick(v.field, Qt::Key_Return);
    EXPECT_TRUE(commands().empty());

    type(v.field, "  a  b   c ");
    EXPECT_TRUE(v.button->isEnabled());
    EXPECT_EQ(v.button->toolTip(), "Opens after a 5 min pause");
    v.button->click();
    // The field empties on the click itself, before the reply has come; that is why this stands
    // ahead of settle().
    EXPECT_EQ(v.field->text(), "");
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"open", "news", "a", "b", "c"}}));
}

TEST_F(Views, ReturnSendsWhileBusyAndOpenWaits) {
    SetsView view(*model);
    Snapshot s = setUpSnapshot();
    s.sets = {set("news", 2)};
    view.refresh(s, two);
    auto v = view.rowViews()[0];
    type(v.field, "to read");
    daemon->hold("other");
    // An unrelated command whose reply is held keeps the model busy for the rest of the test.
    model->send({"other"});
    ASSERT_TRUE(model->busy());
    // Refreshing while the model is busy disables Open. Return still sends: it goes by the length
    // of the reason and doesn't look at the button.
    view.refresh(s, two);
    EXPECT_FALSE(v.button->isEnabled());
    QTest::keyClick(v.field, Qt::Key_Return);
    // Waits for the request, since settle() can't succeed while "other" is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->requests("open").size() == 1; }, test::patienceMs));
    EXPECT_EQ(daemon->requests("open")[0], (Words{"open", "news", "to", "read"}));
    daemon->releaseAll();
    settle();
}

TEST_F(Views, OpenAndPendingSetsCloseWithOneWordAndHideTheField) {
    SetsView view(*model);
    Snapshot s = setUpSnapshot();
    s.sets = {set("news", 3), set("mail", 3), set("games", 3)};
    // The third set shows the unopenable row beside an open one and a closed one: no field, and a
    // disabled button that carries the set's reason as its tooltip.
    s.sets[2].openable = false;
    s.sets[2].reason = "Not on weekends.";
    s.openSet = "news";
    s.openEnd = two + 1500.0;
    // An empty reason counts as none, so the open row has no "For:" line.
    s.openReason = "";
    view.refresh(s, two);
    auto rows = view.rowViews();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].field, nullptr);
    EXPECT_EQ(rows[0].forLine, nullptr);
    EXPECT_EQ(text(rows[0].countdown), "25 min");
    EXPECT_EQ(rows[0].button->text(), "Close");
    EXPECT_NE(rows[1].field, nullptr);
    EXPECT_EQ(rows[2].field, nullptr);
    EXPECT_FALSE(rows[2].button->isEnabled());
    EXPECT_EQ(rows[2].button->toolTip(), "Not on weekends.");

    // A second later the countdown moves in place.
    view.refresh(s, two + 60.0);
    // The same label is kept, which is why the text can be read through the pointer taken before
    // the refresh.
    EXPECT_EQ(view.rowViews()[0].countdown, rows[0].countdown);
    EXPECT_EQ(text(rows[0].countdown), "24 min");

    s.openSet.reset();
    s.openEnd.reset();
    s.pendingSet = "news";
    s.opensAt = two + 300.0;
    s.openReason = "reading";
    view.refresh(s, two);
    // The control changes from Close to Cancel, so the widgets are fetched again; the earlier
    // pointers may no longer be good.
    rows = view.rowViews();
    EXPECT_EQ(text(rows[0].forLine), "For: reading");
    EXPECT_EQ(rows[0].button->text(), "Cancel");
    EXPECT_EQ(rows[0].field, nullptr);
    rows[0].button->click();
    settle();
    // Cancelling a pending set sends the same single word as closing an open one, with no set
    // name.
    EXPECT_EQ(commands(), (std::vector<Words>{{"close"}}));
}

TEST_F(Views, WhatIsTypedSurvivesANewSnapshot) {
    SetsView view(*model);
    Snapshot s = setUpSnapshot();
    s.sets = {set("news", 3)};
    view.refresh(s, two);
    type(view.rowViews()[0].field, "reading");
    s.sets[0].used = 2;  // the meter changes: the row is made again
    view.refresh(s, two);
    // The row is looked up again because the old field went with the old row. The text comes back
    // from where the view keeps it, and with it the enabled button.
    EXPECT_EQ(view.rowViews()[0].field->text(), "reading");
    EXPECT_TRUE(view.rowViews()[0].button->isEnabled());
}

/// Shows the view in an active window of its own, so that its fields can hold the keyboard.
void showActive(QWidget& view) {
    // Keyboard focus needs an active window, so this waits for the activation and doesn't take it
    // for granted. A failed wait ends this helper, not the test that called it.
    view.resize(360, 400);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, test::patienceMs));
}

TEST_F(Views, ARebuildKeepsTheFieldBeingTypedInAndASentReasonIsGoneForGood) {
    SetsView view(*model);
    showActive(view);
    Snapshot s = setUpSnapshot();
    // The field being typed in belongs to the second set, while the later change hits the first,
    // so the rebuild isn't caused by the row in use.
    s.sets = {set("games", 3), set("news", 3)};
    view.refresh(s, two);
    type(view.rowViews()[1].field, "reading");
    // Puts the cursor between "read" and "ing". The X typed after the rebuild lands there and
    // gives "readXing", which proves that the position came along with the text.
    view.rowViews()[1].field->setCursorPosition(4);
    s.sets[0].used = 2;  // another row changes: the whole card is made again
    view.refresh(s, two);
    QLineEdit* field = view.rowViews()[1].field;
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), "reading");
    EXPECT_EQ(field->cursorPosition(), 4);
    QTest::keyClicks(field, "X");
    EXPECT_EQ(field->text(), "readXing");

    // Sent, the reason is emptied where it is kept, not only in the field: the next card has none.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"open", "news", "readXing"}}));
    // Forces one more rebuild, as an emptied field alone wouldn't show whether the kept text is
    // gone too.
    s.sets[0].used = 3;
    view.refresh(s, two);
    EXPECT_EQ(view.rowViews()[1].field->text(), "");
}

TEST_F(Views, ALinkDroppedOnASetsTileJoinsThatSet) {
    SetsView view(*model);
    Snapshot s = setUpSnapshot();
    s.sets = {set("news"), set("mail")};
    view.refresh(s, two);
    ui::DropIntoSet* target = nullptr;
    // Looks in the second tile, so that the name in the command proves that the drop went to the
    // set it landed on.
    for (QObject* child : view.rowViews()[1].tile->children())
        if (auto* t = dynamic_cast<ui::DropIntoSet*>(child)) target = t;
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(view.rowViews()[1].tile->acceptDrops());
    EXPECT_TRUE(target->drop({QUrl("https://WWW.Example.com:8080/a/b")}));
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "set", "mail", "sites", "add", "example.com"}}));
}

// --- administrator card ----------------------------------------------------------------------------

Snapshot admin(std::string state) {
    // As with a set, the times are in seconds: minutes holds 900, shown as 15 min, and pause 3600,
    // shown as 1 hour.
    Snapshot s = setUpSnapshot();
    s.admin.state = std::move(state);
    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.days = "Mon-Fri";
    s.admin.hours = "09:00-17:00";
    s.admin.account = "quindle-admin";
    s.admin.openable = true;
    return s;
}

/// The stand-in dialog allows, below the test's own root; put back when the test ends.
class AllowingDialog {
public:
    // Each variable is saved before it is overwritten. An optional keeps apart a variable that was
    // unset and one that was set to an empty string.
    explicit AllowingDialog(const Sandbox& root) {
        for (const char* name : {"QUINDLE_SIM_ROOT", "QUINDLE_AUTH_DIALOG", "QUINDLE_AUTH_DIALOG_LOG"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        ::setenv("QUINDLE_SIM_ROOT", root.path().c_str(), 1);
        ::setenv("QUINDLE_AUTH_DIALOG", "allow", 1);
        ::setenv("QUINDLE_AUTH_DIALOG_LOG", (root / "dialog.log").c_str(), 1);
    }
    // Runs also when an ASSERT ends the test early, so the settings don't leak into the tests that
    // follow in the same process.
    ~AllowingDialog() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Views, AnOpenWindowRevealsThePasswordOpensTheShellAndTurnsOff) {
    AllowingDialog dialog(root);
    std::filesystem::create_directories(root / "standin");
    std::filesystem::create_directories(root / "usr/bin");
    std::filesystem::copy_file(std::string(quindle::test::standinsDir()) + "/tool", root / "usr/bin/osascript");
    // Replaces the fixture's answer: a three-word "admin show" request gets the password and every
    // other command a plain success.
    daemon->answer([](const Words& w) {
        if (w.size() == 3 && w[0] == "admin" && w[1] == "show") return Reply{true, "Password: s3cret"};
        return Reply{true, ""};
    });
    AdminView view(*model, london);
    Snapshot s = admin("on");
    // An hour and 25 min after 14:00 is 15:25. The view is refreshed as of 15:00, which leaves the
    // 25 min in the headline.
    s.admin.end = two + 3600.0 + 1500.0;
    s.admin.reason = "printer";
    view.refresh(s, two + 3600.0);
    EXPECT_EQ(text(view.headlineLabel()), "On until 15:25, 25 min left.");
    EXPECT_EQ(view.credentials(), (std::vector<std::string>{"Account"}));
    ASSERT_NE(view.button("showPassword"), nullptr);
    view.button("showPassword")->click();
    // The model keeps what follows "Password: " in the reply and not the whole line. The view then
    // changes by itself: the test doesn't refresh it before looking for the second credential.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->adminPassword() == "s3cret"; }, test::patienceMs));
    EXPECT_EQ(view.button("showPassword"), nullptr);
    EXPECT_EQ(view.credentials(), (std::vector<std::string>{"Account", "Password"}));

    view.button("terminal")->click();
    // Waits for the closing newline, so that a half-written record isn't read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.read("standin/calls").ends_with('\n'); }, test::patienceMs));
    EXPECT_NE(root.read("standin/calls").find("/usr/bin/osascript"), std::string::npos);

    // Drops the request for the password, leaving the command of the last button alone in the
    // list.
    daemon->clear();
    view.button("turnOff")->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "done"}}));
}

TEST_F(Views, APendingWindowCancelsWithTheSameWords) {
    AdminView view(*model, london);
    Snapshot s = admin("pending");
    // Without opensAt there is neither a headline nor a Cancel button; both appear once the time
    // is known, here 600 s or 10 min ahead.
    view.refresh(s, two);
    EXPECT_EQ(view.button("cancel"), nullptr);
    EXPECT_EQ(view.headlineLabel(), nullptr);
    s.admin.opensAt = two + 600.0;
    view.refresh(s, two);
    EXPECT_EQ(text(view.headlineLabel()), "Admin turns on at 14:10, in 10 min.");
    view.button("cancel")->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "done"}}));
}

TEST_F(Views, AskingSendsTheReasonAsOneWord) {
    AdminView view(*model, london);
    Snapshot s = admin("off");
    view.refresh(s, two);
    ASSERT_NE(view.field(), nullptr);
    // The snapshot asks for no minimum, so the button works with an empty field and sends an empty
    // second word.
    EXPECT_TRUE(view.button("ask")->isEnabled());
    EXPECT_EQ(text(view.lineLabels().at(0)), "On for 15 min, after a 1 hour pause. Available Mon-Fri 09:00-17:00.");
    view.button("ask")->click();
    settle();
    s.admin.reasonMin = 5;
    view.refresh(s, two);
    EXPECT_FALSE(view.button("ask")->isEnabled());
    // Typing is enough to enable the button, without another refresh.
    type(view.field(), "fix the printer");
    EXPECT_TRUE(view.button("ask")->isEnabled());
    QTest::keyClick(view.field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view.field()->text(), "");
    // The spaces stay inside a single argument, where the reason for a set is split into one
    // argument per word.
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", ""}, {"admin", "fix the printer"}}));

    s.admin.openable = false;
    s.admin.refusal = "Used up today.";
    view.refresh(s, two);
    EXPECT_FALSE(view.button("ask")->isEnabled());
    EXPECT_EQ(view.button("ask")->toolTip(), "Used up today.");
    EXPECT_EQ(text(view.lineLabels().at(0)), "Not now. Used up today.");
}

TEST_F(Views, TheAdminFieldKeepsTheKeyboardAcrossARebuildAndEmptiesOnceSent) {
    AdminView view(*model, london);
    showActive(view);
    Snapshot s = admin("off");
    s.admin.reasonMin = 5;
    view.refresh(s, two);
    type(view.field(), "fix the printer");
    s.admin.refusal = "Not yet.";  // the card is made again
    s.admin.openable = false;
    view.refresh(s, two);
    EXPECT_EQ(QApplication::focusWidget(), view.field());
    EXPECT_EQ(view.field()->text(), "fix the printer");

    // Asking is allowed again before Return is pressed, so the reason that survived the first
    // rebuild is the one sent.
    s.admin.openable = true;
    s.admin.refusal.clear();
    view.refresh(s, two);
    QTest::keyClick(view.field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "fix the printer"}}));
    s.admin.openable = false;  // made again once more: nothing of the sent reason comes back
    s.admin.refusal = "Later.";
    view.refresh(s, two);
    ASSERT_NE(view.field(), nullptr);
    EXPECT_EQ(view.field()->text(), "");
}

// --- set-up card -----------------------------------------------------------------------------------

/// Checks whose daemon questions wait until the test lets them go.
class StalledChecks : public FixedChecks {
public:
    using FixedChecks::FixedChecks;
    // Counts itself before it waits, so a test can see that the question is under way while it has
    // no answer. The wait checks released_, so a release that came first isn't missed and a
    // spurious wake-up doesn't end it.
    bool chromeSeen() override {
        std::unique_lock hold(lock_);
        ++asked;
        wake_.wait(hold, [&] { return released_; });
        return false;
    }
    // Opens the gate for good: later questions pass without waiting.
    void release() {
        std::lock_guard hold(lock_);
        released_ = true;
        wake_.notify_all();
    }
    // Atomic because the test reads it without taking the lock while the question may be on
    // another thread.
    std::atomic<int> asked{0};

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool released_ = false;
};

TEST_F(Views, TheCardListsItsItemsAndOpensTheirSteps) {
    FixedChecks checks({false, false, {false, false, std::nullopt}, true, false, LocalChecks::Profile::current});
    // Set before services() is called, and declared ahead of the card, so that the checks outlive
    // the card that uses them.
    setup.checks = &checks;
    PanelServices services = this->services();
    SetupCard card(services, london, (root / "bar.json").string());
    Snapshot s = setUpSnapshot();
    s.waiting = {"Your recovery key is on its way to your Zorivode's page.",
                 "Your Zorivode hasn't accepted the invitation yet.",
                 "Your Zorivode hasn't written down the administrator password."};
    card.refresh(s, two);
    // Two local items and two of the three waiting lines make 4; the invitation line isn't taken.
    // The local ones come from a look that may still be running, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.items().size() == 4; }, test::patienceMs));
    ASSERT_TRUE(card.shown());
    std::vector<std::string> shown;
    for (QLabel* l : card.texts()) shown.push_back(text(l));
    EXPECT_EQ(shown, (std::vector<std::string>{"Keyboard access is off, so breaks count only the mouse.",
                                               "The Quindle extension is off in Safari.", s.waiting[0], s.waiting[2]}));
    card.openButtons().at(2)->click();
    card.openButtons().at(3)->click();
    // Each click first dismisses, then shows the set-up window, then goes to the step, in that
    // order. Buttons 2 and 3 belong to the two waiting lines.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "setup.show", "setup.go fileVault", "dismiss", "setup.show",
                                                   "setup.go guardianAccount"}));
}

TEST_F(Views, NotTodayHidesTheCardUntilTomorrowAlsoAfterARestart) {
    FixedChecks checks({false, false, {true, true, true}, true, false, LocalChecks::Profile::current});
    setup.checks = &checks;
    PanelServices services = this->services();
    // Six hours after 14:00 is 20:00, so the card should stay hidden until Wednesday 20:00.
    const Date eight = two + 6.0 * 3600;
    const std::string store = (root / "bar.json").string();
    {
        SetupCard card(services, london, store);
        card.refresh(setUpSnapshot(), eight);
        ASSERT_TRUE(QTest::qWaitFor([&] { return card.shown(); }, test::patienceMs));
        card.notTodayButton()->click();
        EXPECT_FALSE(card.shown());
        EXPECT_FALSE(card.isVisibleTo(nullptr) && card.isVisible());
    }
    // A second card on the same file stands for a restart. It knows the hidden time before any
    // refresh, so it must have been read from the store.
    SetupCard again(services, london, store);
    EXPECT_EQ(london.format(again.hiddenUntil(), "EEE HH:mm"), "Wed 20:00");
    // One second before the time is up. The look is left to finish and the refresh repeated, so
    // that the card is hidden because of the stored time and not for want of items. Two seconds
    // later on the clock it shows.
    again.refresh(setUpSnapshot(), eight + 86399.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.looking(); }, test::patienceMs));
    again.refresh(setUpSnapshot(), eight + 86399.0);
    EXPECT_FALSE(again.shown());
    again.refresh(setUpSnapshot(), eight + 86401.0);
    EXPECT_TRUE(again.shown());
}

TEST_F(Views, AStalledDaemonLeavesThePanelResponsive) {
    // Chrome counts as present, so the look has to ask whether its extension was seen, and that is
    // the question that stalls.
    StalledChecks checks({true, true, {true, true, true}, true, false, LocalChecks::Profile::current});
    setup.checks = &checks;
    PanelServices services = this->services();
    SetupCard card(services, london, (root / "bar.json").string());
    card.refresh(setUpSnapshot(), two);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks.asked == 1; }, test::patienceMs));
    // The main thread goes on: a timer fires while the daemon says nothing.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, test::patienceMs));
    EXPECT_TRUE(card.looking());
    // The first look is still waiting, so this call must change nothing; the count of 1 at the end
    // proves it.
    card.look();  // not started twice
    checks.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.shown(); }, test::patienceMs));
    EXPECT_EQ(checks.asked, 1);
    // The stalled question answers false whatever the fixed answers say, and that gives the one
    // item.
    EXPECT_EQ(card.items(), (std::vector<SetupItem>{{"The Quindle extension isn't running in Chrome.", "chrome"}}));
}

}  // namespace
}  // namespace quindle::test
