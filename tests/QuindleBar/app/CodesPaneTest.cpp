// The Codes pane against a recording stand-in daemon: its refresh, banners, notes, revealed
// codes, the toolbar's add request and the add sheet.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "CodesTesting.h"
#include "Patience.h"
#include "codes/AddCodeSheet.h"
#include "codes/CodeCard.h"
#include "codes/CodesPane.h"
#include "codes/HowItWorks.h"
#include "onboarding/OnboardingView.h"
#include "settings/SettingsView.h"
#include "ui/Alert.h"
#include "ui/Segmented.h"
#include "ui/SmallRows.h"

namespace quindle::test {
namespace {

using Screen = CodesPaneModel::Screen;

std::string text(QLabel* label) { return label ? label->text().toStdString() : std::string("<none>"); }
// The pane has no banner object while there is nothing to say, so null is an ordinary value here.
std::string bannerText(ui::ReplyBanner* banner) { return banner ? text(banner->textLabel()) : std::string("<none>"); }

/// Where a widget stands in the pane, from the top.
int topIn(QWidget* pane, QWidget* widget) { return widget->mapTo(pane, QPoint(0, 0)).y(); }

// Two clocks from the fixture drive these tests: `wall` gives the dates that texts and expiry are
// judged by, and `steady` the waits between loads and before a screen opens. Neither has to pass
// in real time.
class CodesPaneTest : public CodesFixture {};

TEST_F(CodesPaneTest, ShownItLoadsNowAndEvery30SecondsAndNothingOnceHidden) {
    Model& m = appModel();
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    // Runs the event loop for a moment, so that a load started too early would have time to reach
    // the daemon.
    QTest::qWait(50);
    EXPECT_TRUE(sent().empty()) << "nothing before it is shown";
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.codes().data().has_value(); }, test::patienceMs));
    EXPECT_EQ(sent(), (std::vector<Words>{{"list"}}));

    // Stops one second short of the interval: at 29 seconds there is still one request, and the
    // step to 30 brings the second.
    steady.advance(29);
    QTest::qWait(50);
    EXPECT_EQ(sent().size(), 1u);
    steady.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent().size() == 2; }, test::patienceMs));
    // Waits until the refresh sleeps on the steady clock again. There is then a sleep for hide()
    // to cancel, which the count of 0 below shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return steady.pending() == 1; }, test::patienceMs)) << "asleep again";

    pane.hide();
    EXPECT_EQ(steady.pending(), 0u);
    // Room for four more rounds of 30 seconds, none of which may happen while the pane is hidden.
    steady.advance(120);
    QTest::qWait(50);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_FALSE(pane.codes().refreshing());
}

TEST_F(CodesPaneTest, WithNoDaemonTheProblemStandsAboveTheLoadingRowUnderTheIntro) {
    // The environment and the pane's own transport name the same socket, which nobody listens on.
    // It is set before the app's model is made.
    env.set("QUINDLE_SOCKET", (root / "nobody.sock").string());
    Model& m = appModel();
    CodesPane pane(m, new CodesPaneModel(wall, CodesPaneModel::socketTransport(DaemonConnection((root / "nobody.sock").string())), steady));
    pane.resize(880, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.problemBanner() != nullptr; }, test::patienceMs));
    // Gives the layout a turn of the event loop, since the positions compared below are not final
    // before that.
    QTest::qWait(20);
    EXPECT_EQ(text(pane.introLabel()), "Read a code after a 6 h wait. Your Zorivode is notified.");
    EXPECT_EQ(bannerText(pane.problemBanner()), "Quindle isn't running.");
    EXPECT_EQ(text(pane.placeholderLabel()), "Loading your codes...");
    EXPECT_LT(topIn(&pane, pane.introLabel()), topIn(&pane, pane.problemBanner()));
    EXPECT_LT(topIn(&pane, pane.problemBanner()), topIn(&pane, pane.placeholderLabel()));
    EXPECT_EQ(pane.noteBanner(), nullptr);
    EXPECT_EQ(pane.howItWorks(), nullptr);
}

// Once a list has been loaded, a failed refresh leaves it in place and is not reported. A first
// load behaves differently: with no list to fall back on, its failure becomes the problem text.
TEST_F(CodesPaneTest, ALaterFailedLoadKeepsTheListAndAddsNoBanner) {
    CodesPaneModel& c = paneModel();
    serve(listText({codeJson("c1", "Router", "hidden")}, true, 86400));
    Task<void> first = c.load();
    finish(first);
    ASSERT_TRUE(c.data());

    // One refusal, then three replies that are ok but hold no list: text that is not JSON, a
    // number and a string.
    for (Reply failure : {Reply{false, "Quindle couldn't reach the service. Check your connection and try again."},
                          Reply{true, "not json"}, Reply{true, "42"}, Reply{true, "\"text\""}}) {
        answerCodes([failure](const Words&) { return failure; });
        Task<void> again = c.load();
        finish(again);
        // Asserted and not just expected, because the lines below dereference the list.
        ASSERT_TRUE(c.data()) << failure.text;
        EXPECT_EQ(c.data()->codes.size(), 1u) << failure.text;
        EXPECT_EQ(c.data()->delay, 86400);
        EXPECT_FALSE(c.problem()) << failure.text;
    }
}

TEST_F(CodesPaneTest, OnlyAnObjectOrAnArrayIsAList) {
    EXPECT_FALSE(CodesPaneModel::readList({true, "3"}));
    EXPECT_FALSE(CodesPaneModel::readList({true, "true"}));
    EXPECT_FALSE(CodesPaneModel::readList({true, "{"}));
    // The text is a good list, but the reply is a refusal, so it is not read.
    EXPECT_FALSE(CodesPaneModel::readList({false, listText({})}));
    // An array has no keys to read, so it counts as a list that is unavailable and empty, whatever
    // its items are.
    auto array = CodesPaneModel::readList({true, "[1, 2]"});
    ASSERT_TRUE(array);
    EXPECT_FALSE(array->available);
    EXPECT_TRUE(array->codes.empty());
    // Items without an id are skipped.
    auto list = CodesPaneModel::readList(
        {true, listText({codeJson("c1", "Router", "hidden"), Json{{"label", "No id"}}, Json("c2")})});
    ASSERT_TRUE(list);
    // Of the three items one has no id and one is a bare string, which leaves the first.
    ASSERT_EQ(list->codes.size(), 1u);
    EXPECT_EQ(list->codes[0].id, "c1");

    // A first load that does not parse shows its text, as a refusal shows the daemon's.
    CodesPaneModel& c = paneModel();
    serve("[not json");
    Task<void> loading = c.load();
    finish(loading);
    EXPECT_FALSE(c.data());
    EXPECT_EQ(c.problem(), "[not json");
    // The second failure replaces the first one's text, as there is still no list from the service
    // to keep.
    answerCodes([](const Words&) { return Reply{false, "Codes need your Mac set up with Quindle first."}; });
    Task<void> refused = c.load();
    finish(refused);
    EXPECT_EQ(c.problem(), "Codes need your Mac set up with Quindle first.");
}

TEST_F(CodesPaneTest, UnavailableCodesShowNoPanelAndUseUpTheToolbarsRequest) {
    Model& m = appModel();
    serve(listText({}, false));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.codes().data().has_value(); }, test::patienceMs));
    EXPECT_EQ(text(pane.placeholderLabel()), "Codes aren't available yet.");
    EXPECT_EQ(pane.howItWorks(), nullptr);
    // The toolbar's request is a flag on the app's model. The pane takes it and clears it within
    // this call, even when it can't open the sheet, so no request is left waiting to open one
    // later.
    m.setWantsNewCode(true);
    EXPECT_FALSE(m.wantsNewCode());
    EXPECT_FALSE(pane.codes().adding());
    EXPECT_EQ(pane.addSheet(), nullptr);
    // The button says why it did nothing; the service's list gave no reason of its own.
    EXPECT_EQ(bannerText(pane.problemBanner()), "Codes aren't available yet.");
    EXPECT_EQ(pane.codes().newCodeRefusal(), "Codes aren't available yet.");
}

// Follows the toolbar button through refusal, set-up and a reopened window. Its enabled state and
// tool tip come from the newest pane's own reason for refusing a new code.
TEST_F(CodesPaneTest, TheSettingsWindowsAddACodeIsEnabledOnlyWhileThePaneCanTakeIt) {
    const std::string snapshot = Snapshot{}.json();
    std::string list;
    Reply refusal{false, "Codes need your Mac set up with Quindle first."};
    // The list is captured by reference, so the test changes the daemon's answer by changing the
    // string: empty means a refusal, filled means that list. The snapshot is copied because it
    // stays the same.
    daemon->answer([snapshot, &list, &refusal](const Words& words) {
        if (words.at(0) == "snapshot") return Reply{true, snapshot};
        return list.empty() ? refusal : Reply{true, list};
    });
    Model& m = appModel();
    ASSERT_TRUE(m.snap());
    {
        SettingsView view(m, {{SettingsView::Pane::codes, CodesPane::make}});
        view.resize(1180, 820);
        view.show();
        view.setPane(SettingsView::Pane::codes);
        auto* pane = dynamic_cast<CodesPane*>(view.paneView());
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(view.addCodeButton(), nullptr);
        // A refusal for a Mac that isn't set up also fills data(), with a list marked unavailable,
        // so this wait ends although no list was sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->codes().data().has_value(); }, test::patienceMs));
        EXPECT_FALSE(view.addCodeButton()->isEnabled());
        EXPECT_EQ(view.addCodeButton()->toolTip().toStdString(),
                  "Codes aren't available yet. Codes need your Mac set up with Quindle first.");

        // Set up: the next list is available, and the button takes requests again.
        list = listText({});
        // Loads directly instead of moving the steady clock on by 30 seconds.
        Task<void> loading = pane->codes().load();
        finish(loading);
        EXPECT_TRUE(view.addCodeButton()->isEnabled());
        EXPECT_EQ(view.addCodeButton()->toolTip().toStdString(), "Keep a new code");

        // Closed and opened again, the window shows a new pane, which the button follows.
        const QPointer<CodesPane> first = pane;
        view.hide();
        // Cleared before the window is shown again, so the new pane's first load is refused. A
        // button still following the old pane would stay enabled from the good list.
        list.clear();
        view.show();
        ASSERT_FALSE(first) << "the pane is made anew";
        auto* again = dynamic_cast<CodesPane*>(view.paneView());
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return again->codes().data().has_value(); }, test::patienceMs));
        EXPECT_FALSE(view.addCodeButton()->isEnabled());
        EXPECT_EQ(view.addCodeButton()->toolTip().toStdString(),
                  "Codes aren't available yet. Codes need your Mac set up with Quindle first.");
    }
}

// These refusals count as an answer about codes and not as a failed load. The pane shows its
// unavailable text instead of the loading row, with the daemon's reason in the banner above it.
TEST_F(CodesPaneTest, OnAMacNotSetUpTheRefusalStandsOverUnavailableCodesWithNoSpinner) {
    for (const std::string refusal : {"Codes need your Mac set up with Quindle first.", "Confirm your email in Setup first."}) {
        Model& m = appModel();
        answerCodes([refusal](const Words&) { return Reply{false, refusal}; });
        CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
        pane.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.problemBanner() != nullptr; }, test::patienceMs)) << refusal;
        EXPECT_EQ(bannerText(pane.problemBanner()), refusal);
        EXPECT_EQ(text(pane.placeholderLabel()), "Codes aren't available yet.");
        // (The spinner is no QObject of its own kind; the body drawn before the reply may linger hidden.)
        for (auto* widget : pane.findChildren<QWidget*>())
            EXPECT_FALSE(dynamic_cast<ui::BusySpinner*>(widget) && widget->isVisible()) << "nothing is loading";
        EXPECT_EQ(pane.codes().newCodeRefusal(), "Codes aren't available yet. " + refusal);
        // Dismissed, the banner comes back with the toolbar's request, which opens nothing, and
        // still says why.
        pane.problemBanner()->closeButton()->click();
        ASSERT_EQ(pane.problemBanner(), nullptr);
        // The banner that comes back carries the longer text, the unavailable sentence followed by
        // the daemon's reason, where the first one had just the reason.
        m.setWantsNewCode(true);
        EXPECT_FALSE(pane.codes().adding());
        EXPECT_EQ(bannerText(pane.problemBanner()), "Codes aren't available yet. " + refusal);

        // Once the Mac is set up, the next good list replaces the unavailable one.
        serve(listText({}));
        // A good list clears both the reason and the refusal built from it, so new codes can be
        // added without making the pane again.
        Task<void> loading = pane.codes().load();
        finish(loading);
        ASSERT_TRUE(pane.codes().data());
        EXPECT_TRUE(pane.codes().data()->available);
        EXPECT_EQ(pane.codes().unavailableWhy(), std::nullopt);
        EXPECT_EQ(pane.codes().newCodeRefusal(), std::nullopt);
    }
}

TEST_F(CodesPaneTest, ARequestBeforeAnyListIsUsedUpToo) {
    Model& m = appModel();
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    // The pane was never shown, so nothing has been loaded and the refusal is the loading text.
    EXPECT_EQ(pane.codes().newCodeRefusal(), "Loading your codes...");
    // The request is dropped and not kept for the list to come: a sheet opening by itself some
    // time later would surprise the user.
    m.setWantsNewCode(true);
    EXPECT_FALSE(m.wantsNewCode());
    EXPECT_FALSE(pane.codes().adding());
}

TEST_F(CodesPaneTest, AnEmptyAvailableListShowsTheNoCodesTextBesideHowItWorksAndTakesTheRequest) {
    Model& m = appModel();
    serve(listText({}));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    pane.resize(880, 600);
    pane.show();
    // The panel exists only with an available list, so its appearance also tells that the load is
    // done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.howItWorks() != nullptr; }, test::patienceMs));
    QTest::qWait(20);
    EXPECT_EQ(text(pane.placeholderLabel()),
              "No codes yet. Click Add a code to keep one, like your iPhone's Screen Time passcode.");
    // Both positions are mapped to the pane, because the two widgets may have different parents
    // and their own coordinates could not be compared.
    const QPoint empty = pane.placeholderLabel()->mapTo(&pane, QPoint(0, 0));
    const QPoint panel = pane.howItWorks()->mapTo(&pane, QPoint(0, 0));
    EXPECT_LT(empty.x(), panel.x()) << "beside it";
    EXPECT_EQ(pane.howItWorks()->width(), 250);

    m.setWantsNewCode(true);
    EXPECT_FALSE(m.wantsNewCode());
    EXPECT_TRUE(pane.codes().adding());
    ASSERT_NE(pane.addSheet(), nullptr);
    EXPECT_EQ(pane.addSheet()->width(), 400);
    // Window-modal blocks the window that the sheet belongs to, not the whole application.
    EXPECT_EQ(pane.addSheet()->windowModality(), Qt::WindowModal);
    // Cancelling goes back through the model: adding() turns false, and a later request can open
    // the sheet again.
    pane.addSheet()->cancelButton()->click();
    EXPECT_FALSE(pane.codes().adding());
}

TEST_F(CodesPaneTest, TheSettingsWindowShowsThePaneAndItsToolbarOpensTheAddSheet) {
    const std::string snapshot = Snapshot{}.json();
    // 86400 seconds is one day, which the intro below words as "1 day". The test with no daemon
    // shows 6 h instead.
    const std::string list = listText({}, true, 86400);
    daemon->answer([snapshot, list](const Words& words) {
        if (words.at(0) == "snapshot") return Reply{true, snapshot};
        return Reply{true, list};
    });
    Model& m = appModel();
    ASSERT_TRUE(m.snap());
    {
        SettingsView view(m, {{SettingsView::Pane::codes, CodesPane::make}});
        view.resize(1180, 820);
        view.show();
        view.setPane(SettingsView::Pane::codes);
        auto* pane = dynamic_cast<CodesPane*>(view.paneView());
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->howItWorks() != nullptr; }, test::patienceMs));
        EXPECT_EQ(text(pane->introLabel()), "Read a code after a 1 day wait. Your Zorivode is notified.");
        QTest::qWait(20);
        // In Qt a child made after its parent became visible stays hidden until it is shown
        // itself. The content is built when the list arrives, so its visibility has to be checked
        // and not just its existence.
        EXPECT_TRUE(pane->isVisible());
        EXPECT_TRUE(pane->introLabel()->isVisible()) << "the list came after the pane was shown";
        EXPECT_TRUE(pane->howItWorks()->isVisible());
        EXPECT_GT(pane->height(), 100);
        ASSERT_NE(view.addCodeButton(), nullptr);
        // Takes the same way as setWantsNewCode() in the other tests: the button sets the request,
        // and the pane clears it and opens the sheet before click() returns.
        view.addCodeButton()->click();
        EXPECT_FALSE(m.wantsNewCode());
        EXPECT_TRUE(pane->codes().adding());
        // Closes the sheet before the window that it stands over is destroyed.
        pane->codes().setAdding(false);
    }
}

TEST_F(CodesPaneTest, EachCommandLeavesItsNote) {
    // One hour after `morning`, which the note for "ask" reads as 10:00.
    const double readyAt = morning + 3600;
    struct Case {
        Words words;
        std::string reply;
        std::string note;
    };
    // The flags must be real JSON booleans: 1 and "true" don't count, and neither does appliesAt
    // as a string. A date wins over "cancelled" when both are sent. One on the current day is
    // given as a time alone: 1797240600.5 is 34200.5 seconds into its UTC day, so 09:30. Another
    // day adds weekday and date, as 0 does. A reply that can't be read gets the plain note.
    const std::vector<Case> cases{
        {{"confirm", "c1"}, R"({"changed":true})", "New code confirmed. Quindle has hidden it."},
        {{"confirm", "c1"}, R"({"changed":1})", "Confirmed. Quindle has hidden it."},
        {{"confirm", "c1"}, "not json", "Confirmed. Quindle has hidden it."},
        {{"hide", "c1"}, "{}", "Hidden."},
        {{"ask", "c1"}, R"({"code":{"id":"c1","state":"asked","readyAt":)" + std::to_string(readyAt) + "}}",
         "Asked. Readable at 10:00. Your Zorivode is notified."},
        {{"ask", "c1"}, "[]", "Asked. Your Zorivode is notified."},
        {{"cancel", "c1"}, "{}", "Cancelled."},
        {{"reads", "c1", "3"}, R"({"cancelled":true})", "Cancelled."},
        {{"reads", "c1", "3"}, R"({"cancelled":"true"})", "Saved."},
        {{"reads", "c1", "3"}, "{}", "Saved."},
        {{"reads", "c1", "3"}, "Saved it", "Saved."},
        {{"reads", "c1", "3"}, R"({"appliesAt":0})", "Takes effect at Thu 1 Jan 00:00. Your Zorivode is notified."},
        {{"reads", "c1", "3"}, R"({"appliesAt":1797240600.5,"cancelled":true})",
         "Takes effect at 09:30. Your Zorivode is notified."},
        {{"reads", "c1", "3"}, R"({"appliesAt":"0"})", "Saved."},
        {{"delete", "c1"}, "{}", "Removed."},
        {{"delete", "c1"}, R"({"appliesAt":0})", "Removed at Thu 1 Jan 00:00. Your Zorivode is notified."},
        {{"undelete", "c1"}, "{}", "Cancelled. The code stays."},
    };
    CodesPaneModel& c = paneModel();
    for (const Case& k : cases) {
        serve(listText({codeJson("c1", "Router", "hidden")}), {true, k.reply});
        Task<bool> running = c.run(k.words);
        // run() marks the model busy before it first waits, so a second click in the same moment
        // already finds it busy.
        EXPECT_TRUE(c.busy());
        finish(running);
        EXPECT_TRUE(running.result());
        EXPECT_FALSE(c.busy());
        EXPECT_EQ(c.note(), k.note) << k.words[0] << " " << k.reply;
        // Each command is followed by a new list, so the cards show the state that the daemon
        // holds after it.
        EXPECT_EQ(sent().back(), Words{"list"}) << "reloaded after " << k.words[0];
    }
    // commands() leaves out the list requests, so one entry for each case means that none was sent
    // twice.
    EXPECT_EQ(commands().size(), cases.size());
}

// The note and the problem are kept apart. A failure sets the problem and leaves the earlier note
// standing, while a success replaces the note and clears the problem.
TEST_F(CodesPaneTest, AFailureAfterASuccessShowsBothBannersAndTheDaemonsTextUnchanged) {
    Model& m = appModel();
    serve(listText({codeJson("c1", "Router", "hidden")}), {true, "{}"});
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    CodesPaneModel& c = pane.codes();
    Task<bool> cancelling = c.run({"cancel", "c1"});
    finish(cancelling);
    serve(listText({codeJson("c1", "Router", "hidden")}), {false, "Confirm your email in Setup first."});
    Task<bool> hiding = c.run({"hide", "c1"});
    finish(hiding);
    EXPECT_FALSE(hiding.result());
    EXPECT_EQ(bannerText(pane.noteBanner()), "Cancelled.");
    EXPECT_EQ(bannerText(pane.problemBanner()), "Confirm your email in Setup first.");
    // The next ok command clears the problem; a dismissed banner goes.
    serve(listText({codeJson("c1", "Router", "hidden")}), {true, "{}"});
    Task<bool> again = c.run({"cancel", "c1"});
    finish(again);
    EXPECT_EQ(pane.problemBanner(), nullptr);
    // Closing the banner clears the note in the model too, so redrawing the pane doesn't bring it
    // back.
    pane.noteBanner()->closeButton()->click();
    EXPECT_FALSE(c.note());
    EXPECT_EQ(pane.noteBanner(), nullptr);
}

TEST_F(CodesPaneTest, ARevealKeepsTheCodeAndOpensTheReadScreenOnlyWhenItCan) {
    CodesPaneModel& c = paneModel();
    // A full reveal reply holds the code's own record beside its value. The value is kept under
    // the id from that record.
    const std::string shown = R"({"code":{"id":"c1","label":"Router","state":"showing","showUntil":)" +
                              std::to_string(morning + 300) + R"(},"value":"4821"})";
    const std::string list = listText({codeJson("c1", "Router", "showing", {{"showUntil", morning + 300}})});

    // Without a code: nothing stored, nothing opened, but the note goes.
    serve(list, {true, "{}"});
    // Run first to leave a note, so that the check below can show the reveal taking it away.
    Task<bool> cancelling = c.run({"cancel", "c1"});
    finish(cancelling);
    ASSERT_TRUE(c.note());
    // There is a value but no code record, so there is no entry to keep and no screen to open. The
    // command still counts as done.
    serve(list, {true, R"({"value":"4821"})"});
    Task<bool> bare = c.run({"reveal", "c1"});
    finish(bare);
    EXPECT_TRUE(c.shown().empty());
    EXPECT_FALSE(c.screen());
    EXPECT_FALSE(c.lastShown());
    EXPECT_FALSE(c.note());

    // During the add sheet: stored, but no screen.
    c.setAdding(true);
    serve(list, {true, shown});
    Task<bool> during = c.run({"reveal", "c1"});
    finish(during);
    ASSERT_EQ(c.shown().count("c1"), 1u);
    EXPECT_EQ(c.shown().at("c1").value, "4821");
    EXPECT_EQ(c.lastShown(), "c1");
    EXPECT_FALSE(c.screen());

    c.setAdding(false);
    // The daemon still gives the same reply. What changed is that the sheet is closed, so this
    // time the read screen opens for c1.
    Task<bool> after = c.run({"reveal", "c1"});
    finish(after);
    EXPECT_EQ(c.screen(), (Screen{"c1", Screen::Step::read}));
}

TEST_F(CodesPaneTest, ShownCodesPastTheirTimeOrGoneAreDroppedWhileOnesBeingSetSurvive) {
    CodesPaneModel& c = paneModel();
    // Three codes for three outcomes: one with a time still to come, one being set and one showing
    // without a time. The id "gone" is revealed below but is missing here on purpose.
    const std::string list = listText({codeJson("show", "A", "showing", {{"showUntil", morning + 300}}),
                                       codeJson("set", "B", "setting"), codeJson("open", "C", "showing")});
    // The ids come out in the order of the map's keys and not of the reveals, hence "set" before
    // "show" in the comparison.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& [id, entry] : c.shown()) out.push_back(id);
        return out;
    };
    for (const auto& [id, state] : std::vector<std::pair<std::string, std::string>>{
             {"show", "showing"}, {"set", "setting"}, {"open", "showing"}, {"gone", "showing"}}) {
        // The reveal reply carries no showUntil for any of the four. "show" survives all the same,
        // because the list loaded after the command supplies its time.
        serve(list, {true, R"({"code":{"id":")" + id + R"(","state":")" + state + R"("},"value":"1234"})"});
        Task<bool> r = c.run({"reveal", id});
        finish(r);
        // The last shown id is recorded even for a code that the reload then drops.
        EXPECT_EQ(c.lastShown(), id);
    }
    // "open" has no showUntil, which counts as past; "gone" is not listed.
    EXPECT_EQ(ids(), (std::vector<std::string>{"set", "show"}));

    // "show" was readable until morning + 300, so one second later it has to go. A code being set
    // has no such limit, as its user may still be typing it in.
    wall.set(Date::since1970(morning + 301));
    // Loading more than once shows that the code being set is kept each time and not just on the
    // first load.
    for (int i = 0; i < 3; ++i) {
        Task<void> l = c.load();
        finish(l);
    }
    EXPECT_EQ(ids(), (std::vector<std::string>{"set"}));

    // Matched against the first code of that id.
    std::map<std::string, CodeShown> twice{{"x", CodeShown{}}};
    // The first entry of the id is hidden and would be dropped, while the second is being set and
    // would be kept. The empty result shows that the first one decides.
    KeptCodes doubled;
    KeptCode first;
    first.id = "x";
    first.state = "hidden";
    KeptCode second = first;
    second.state = "setting";
    doubled.codes = {first, second};
    EXPECT_TRUE(CodesPaneModel::keptShown(twice, doubled, Date::since1970(morning)).empty());
}

TEST_F(CodesPaneTest, MakingACodeSendsTheTrimmedNameAndOpensTheSetScreenAfterAPause) {
    // The name needs something besides spaces and tabs. The second argument refuses even a good
    // name while it is true.
    EXPECT_FALSE(CodesPaneModel::canMake(" \t  \t", false));
    EXPECT_FALSE(CodesPaneModel::canMake("Router", true));
    EXPECT_TRUE(CodesPaneModel::canMake(" Router\t", false));

    Model& m = appModel();
    serve(listText({}));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    CodesPaneModel& c = pane.codes();
    // A list has to be there first, as a request made before one is refused and no sheet would
    // open.
    Task<void> l = c.load();
    finish(l);
    m.setWantsNewCode(true);
    AddCodeSheet* sheet = pane.addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->makeButton()->isEnabled());
    sheet->nameField()->setText(" \t ");
    // In Qt setText() doesn't emit textEdited, which is for the user's own typing, so the test
    // sends the signal itself. Without it the sheet would not learn of the new name.
    emit sheet->nameField()->textEdited(sheet->nameField()->text());
    EXPECT_FALSE(sheet->makeButton()->isEnabled()) << "spaces and tabs only";

    // A failure keeps the sheet and the name.
    sheet->nameField()->setText("  Screen Time ");
    emit sheet->nameField()->textEdited(sheet->nameField()->text());
    sheet->digitPicker()->choose(6);
    EXPECT_EQ(c.newDigits(), 6);
    ASSERT_TRUE(sheet->makeButton()->isEnabled());
    serve(listText({}), {false, "Quindle couldn't reach the service. Check your connection and try again."});
    sheet->makeButton()->click();
    // Waits for the problem as well as for the end of the work, because not being busy is also
    // true before the command has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.busy() && c.problem(); }, test::patienceMs));
    // The number of digits goes before the name, and the name is sent without the spaces around
    // it, though the field still shows it as typed.
    EXPECT_EQ(commands(), (std::vector<Words>{{"add", "6", "Screen Time"}}));
    EXPECT_TRUE(c.adding());
    EXPECT_EQ(pane.addSheet(), sheet);
    EXPECT_EQ(sheet->nameField()->text().toStdString(), "  Screen Time ");
    EXPECT_TRUE(sheet->makeButton()->isEnabled());

    // Success closes the sheet and empties the name; 0.35 s later the set screen opens.
    serve(listText({codeJson("n1", "Screen Time", "setting")}),
          {true, R"({"code":{"id":"n1","label":"Screen Time","state":"setting"},"value":"482913"})"});
    // The same sheet sends the request again with the name it kept, so the user has nothing to
    // type twice.
    sheet->makeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.adding(); }, test::patienceMs));
    EXPECT_EQ(commands().back(), (Words{"add", "6", "Screen Time"}));
    EXPECT_EQ(c.newLabel(), "");
    // The name is emptied after a success, but the chosen number of digits stays for the next
    // code.
    EXPECT_EQ(c.newDigits(), 6);
    EXPECT_FALSE(c.problem());
    EXPECT_EQ(c.shown().at("n1").value, "482913");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.addSheet() == nullptr; }, test::patienceMs));
    // 0.34 seconds is just short of the pause, and the 0.01 that follows makes 0.35. The sheet is
    // already gone by then, so the set screen doesn't open over it.
    steady.advance(0.34);
    EXPECT_FALSE(c.screen());
    steady.advance(0.01);
    EXPECT_EQ(c.screen(), (Screen{"n1", Screen::Step::set}));
}

TEST_F(CodesPaneTest, ANameTooLongForARequestIsRefusedWithoutSending) {
    CodesPaneModel& c = paneModel();
    Task<void> l = c.load();
    finish(l);
    c.setAdding(true);
    // At 70000 characters the request is over the limit. It is refused before anything goes out,
    // so no command is recorded, and the sheet stays open for a shorter name.
    c.setNewLabel(std::string(70000, 'x'));
    Task<void> making = c.makeCode();
    finish(making);
    EXPECT_EQ(c.problem(), "That request is too long.");
    EXPECT_TRUE(c.adding());
    EXPECT_TRUE(commands().empty());
}

TEST_F(CodesPaneTest, ACodesSettingsOpenInAPopoverThatClosesWithTheRequest) {
    Model& m = appModel();
    serve(listText({codeJson("c1", "Router", "hidden"), codeJson("c2", "Unknown", "mystery")}));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.codes().data().has_value(); }, test::patienceMs));
    // The cards' buttons are told apart by their accessible names, which hold the code's label.
    QPushButton* gear = nullptr;
    for (auto* button : pane.findChildren<QPushButton*>())
        if (button->accessibleName() == "Router settings") gear = button;
    ASSERT_NE(gear, nullptr);
    gear->click();
    EXPECT_EQ(pane.codes().settingsFor(), std::optional<std::string>("c1"));
    ASSERT_NE(pane.settingsContent(), nullptr);
    EXPECT_EQ(pane.settingsContent()->headingLabel()->text().toStdString(), "Router settings");
    // Clearing the setting in the model is what closes the popover. Its content is gone after a
    // turn of the event loop, hence the short wait.
    pane.codes().setSettingsFor(std::nullopt);
    QTest::qWait(20);
    EXPECT_EQ(pane.settingsContent(), nullptr);
    // An unknown state reads as hidden.
    int hidden = 0;
    // One card is hidden and the other has the state "mystery", so a count of 2 means that the
    // unknown one was given the same pill.
    for (CodeCard* card : pane.grid()->cards()) hidden += card->pill()->text() == "Hidden" ? 1 : 0;
    EXPECT_EQ(hidden, 2);
}

TEST_F(CodesPaneTest, HowItWorksNamesTheWait) {
    // 21600 seconds are 6 hours, and 86400 seconds are given as 1 day instead of 24 hours. The
    // wait stands in the second step, index 1.
    EXPECT_EQ(HowItWorks::stepTexts(21600)[1], "Wait 6 hours. You can cancel at any time.");
    EXPECT_EQ(HowItWorks::stepTexts(86400)[1], "Wait 1 day. You can cancel at any time.");
    EXPECT_EQ(HowItWorks::stepTexts(86400)[0], "Ask to read a code. Your Zorivode is notified.");
}

TEST_F(CodesPaneTest, TheConfirmationSendsOnlyWhenConfirmedAndItsButtonMayBeDestructive) {
    Model& m = appModel();
    serve(listText({codeJson("c1", "Router", "hidden")}));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    CodesPaneModel& c = pane.codes();
    // Title, explanation, button text, whether the button is destructive, and the words to send.
    // The id is those words joined by a space.
    const CodesPaneModel::Ask ask{"Remove Router?", "Gone in 6 hours.", "Remove", true, {"delete", "c1"}};
    EXPECT_EQ(ask.id(), "delete c1");

    // Built without being shown, so the buttons can be looked at without anyone answering. It has
    // no parent, so the pointer here owns it.
    std::unique_ptr<QMessageBox> box(ui::makeAlertBox(CodesPane::alertFor(ask), nullptr));
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->text().toStdString(), "Remove Router?");
    EXPECT_EQ(box->informativeText().toStdString(), "Gone in 6 hours.");
    std::map<std::string, QMessageBox::ButtonRole> roles;
    // Collected by text, as the order of a message box's buttons depends on the platform.
    for (QAbstractButton* button : buttons) roles[button->text().toStdString()] = box->buttonRole(button);
    EXPECT_EQ(roles, (std::map<std::string, QMessageBox::ButtonRole>{{"Remove", QMessageBox::DestructiveRole},
                                                                      {"Cancel", QMessageBox::RejectRole}}));

    {
        // The recorder answers the alert in place of a user, here by dismissing it. Each one lives
        // in its own block, so the two answers don't overlap.
        ui::AlertRecorder dismissing(std::nullopt);
        c.setAsking(ask);
        ASSERT_EQ(dismissing.shown().size(), 1u);
        // The question is already answered when setAsking() returns, so nothing is left being
        // asked.
        EXPECT_FALSE(c.asking());
        // Leaves time for a command to arrive if dismissing had sent one after all.
        QTest::qWait(50);
        EXPECT_TRUE(commands().empty());
    }
    {
        ui::AlertRecorder confirming("Remove");
        c.setAsking(ask);
        EXPECT_FALSE(c.asking());
        // The command runs on after the alert has closed, so the test waits until it has been
        // recorded and the model is no longer busy.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.busy() && !commands().empty(); }, test::patienceMs));
        EXPECT_EQ(commands(), (std::vector<Words>{{"delete", "c1"}}));
    }
}

}  // namespace
}  // namespace quindle::test
