// The code cards: the grid, what each state of a code shows and offers, the countdown of a shown
// code, and the cards while a request runs.

#include <map>
#include <utility>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "CodesTesting.h"
#include "Patience.h"
#include "codes/CodeCard.h"
#include "codes/CodeSheet.h"
#include "codes/CodeSettings.h"
#include "codes/CodesPane.h"
#include "ui/Alert.h"
#include "ui/Look.h"
#include "ui/OneLineLabel.h"
#include "ui/Symbols.h"

namespace quindle::test {
namespace {

using Action = CodeCard::Action;

// A code built by hand for the card's static functions, with no daemon or pane. The extra step
// runs last, so it can change any field set here.
KeptCode code(const std::string& state, std::function<void(KeptCode&)> more = {}) {
    KeptCode c;
    c.id = "c1";
    c.label = "Router";
    c.state = state;
    if (more) more(c);
    return c;
}

// Puts a real pane in front of the fixture's daemon and hand-moved clock. A test calls paneWith()
// first, then reaches the cards through card(), and compares what was sent using commands().
class CodeCardTest : public CodesFixture {
protected:
    /// The pane on screen, with the daemon listing `codes` and answering others with `reply`.
    CodesPane& paneWith(std::vector<Json> list, Reply reply = {true, "{}"}) {
        // The answers must be in place before the pane exists, since it fetches the list by
        // itself.
        serve(listText(std::move(list)), reply);
        pane = std::make_unique<CodesPane>(appModel(), new CodesPaneModel(wall, transport(), steady));
        pane->resize(880, 700);
        pane->show();
        // An ASSERT cannot stand in a function that returns a value, so a list that never comes is
        // reported here and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->codes().data().has_value(); }, test::patienceMs));
        // The list is in the model by now; this lets the event loop bring the cards and their
        // layout up to date.
        QTest::qWait(20);
        return *pane;
    }
    // Looked up afresh on each call, so no pointer to a replaced card is kept. It needs a list
    // with codes in it: for an empty one grid() is null.
    CodeCard* card(size_t i) { return pane->grid()->cards().at(i); }

    // A member of the derived class, so the pane is destroyed before anything the base class
    // holds.
    std::unique_ptr<CodesPane> pane;
};

TEST_F(CodeCardTest, ThreeCodesGiveTwoRowsTheThirdBesideAnEmptyCell) {
    CodesPane& p = paneWith({codeJson("a", "Screen Time", "hidden"), codeJson("b", "Router", "asked"),
                             codeJson("c", "Bank", "ready")});
    ASSERT_NE(p.grid(), nullptr);
    EXPECT_EQ(p.grid()->rows(), 2);
    ASSERT_EQ(p.grid()->cards().size(), 3u);
    EXPECT_EQ(card(0)->code().id, "a");
    EXPECT_EQ(card(2)->code().id, "c");
    ASSERT_NE(p.grid()->filler(), nullptr);
    // The filler keeps the second column in place beside the third card, and at one point high it
    // adds nothing to the row.
    EXPECT_EQ(p.grid()->filler()->height(), 1);
    EXPECT_EQ(card(2)->width(), card(0)->width()) << "the lone card keeps one column's width";
    EXPECT_EQ(card(2)->x(), card(0)->x());
    EXPECT_GT(card(2)->y(), card(0)->y() + card(0)->height());
}

TEST_F(CodeCardTest, WhereTwoCardsWouldCutTheirLabelsTheyStandOneToARow) {
    CodesPane& p = paneWith({codeJson("a", "Screen Time", "hidden"), codeJson("b", "Router", "asked"),
                             codeJson("c", "Bank", "ready")});
    // shown() gives the text as it fits a width, so a result equal to the full text means the
    // label is not cut.
    auto whole = [](CodeCard* c) { return c->labelLabel()->shown(c->labelLabel()->width()) == c->labelLabel()->text(); };
    // The pane as the settings window shows it at its own size, then wider, then narrow again.
    std::map<int, std::pair<int, int>> seen;  // the grid's width and height at a width of the pane
    // The narrow width comes twice, so going back from two columns to one is tried as well as the
    // first layout.
    for (const auto& [width, columns] : {std::pair{650, 1}, std::pair{880, 2}, std::pair{650, 1}}) {
        p.resize(width, 700);
        QTest::qWait(20);
        const std::string where = std::to_string(width) + " wide";
        ASSERT_EQ(p.grid()->columns(), columns) << where;
        EXPECT_EQ(p.grid()->rows(), columns == 1 ? 3 : 2) << where;
        EXPECT_EQ(p.grid()->filler() != nullptr, columns == 2) << where;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(whole(card(i))) << where << ": " << card(i)->code().label;
            EXPECT_GE(card(i)->width(), CodeGrid::narrowest) << where;
            // In one column, or at an even index, a card starts at 0; otherwise it starts one
            // card's width and one gap further on.
            EXPECT_EQ(card(i)->x(), columns == 1 || i % 2 == 0 ? 0 : card(0)->width() + CodeGrid::spacing) << where;
        }
        if (columns == 1) {
            EXPECT_EQ(card(0)->width(), p.grid()->width()) << where;
        }
        // Asked before it is given another width, the grid tells the height it will have there.
        for (const auto& [other, grid] : seen)
            EXPECT_EQ(p.grid()->heightForWidth(grid.first), grid.second) << where << ", asked for " << other;
        // Stored after the comparison: the first pass compares nothing, the second asks for the
        // one-column height while two columns stand, and the third asks for both. The answer must
        // depend on the width asked for, not on the present columns.
        seen[width] = {p.grid()->width(), p.grid()->height()};
    }
}

TEST_F(CodeCardTest, AnEmptyListShowsNoGrid) {
    CodesPane& p = paneWith({});
    // An empty list is still an answer, so paneWith() gets past its wait, and the pane shows its
    // placeholder in place of a grid.
    EXPECT_EQ(p.grid(), nullptr);
    EXPECT_EQ(p.placeholderLabel()->text().toStdString(), CodesPane::emptyText);
}

// A table of states against what a card makes of them. Being unreadable overrides the state's
// icon, pill and action but not its bar, and the state "melted" gets just what "hidden" gets.
TEST_F(CodeCardTest, TheLifeOfACode) {
    struct Case {
        KeptCode code;
        std::string icon, pill;
        CodeTone tone;
        Action action;
        std::string main;
        bool prominent, bar;
    };
    const Date now = wall.now();
    const std::vector<Case> cases = {
        {code("asked", [](KeptCode& c) { c.unreadable = true; }), "exclamationmark.triangle", "Can't read",
         CodeTone::broken, Action::none, "Remove it and add a new one.", false, true},
        {code("setting"), "plus", "To set", CodeTone::toSet, Action::setUp, "Set it up", true, false},
        {code("asked"), "clock", "Waiting", CodeTone::waiting, Action::cancelRequest, "Cancel request", false, true},
        {code("ready"), "lock", "Ready", CodeTone::open, Action::askToShow, "Show it", true, false},
        {code("showing"), "lock", "Showing", CodeTone::open, Action::show, "Show it", true, false},
        {code("hidden"), "lock", "Hidden", CodeTone::hidden, Action::askToRead, "Ask to read", true, false},
        {code("melted"), "lock", "Hidden", CodeTone::hidden, Action::askToRead, "Ask to read", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.state + (c.code.unreadable ? " unreadable" : ""));
        EXPECT_EQ(CodeCard::icon(c.code), c.icon);
        // The name must also be one the symbols can draw, or the card would match the table and
        // still lack its icon.
        EXPECT_TRUE(ui::Symbols::has(c.icon));
        // None of these codes has an end time, so "Showing" stands here without a countdown.
        EXPECT_EQ(CodeCard::pillText(c.code, now), c.pill);
        EXPECT_EQ(CodesCopy::pill(c.code).second, c.tone);
        EXPECT_EQ(CodeCard::main(c.code), (CodeCard::Main{c.action, c.main, c.prominent}));
        EXPECT_EQ(CodeCard::waits(c.code), c.bar) << "the bar follows the state alone";
    }

    const QPalette palette;
    EXPECT_EQ(CodeCard::amber, QColor::fromRgb(245, 181, 68));
    EXPECT_EQ(CodesPane::amber, CodeCard::amber);
    // Hidden is the one tone whose pill and icon differ in colour; the four in the loop below use
    // one colour for both.
    EXPECT_EQ(CodeCard::pillColour(CodeTone::hidden, palette), ui::Look::secondary(palette)) << "grey pill";
    EXPECT_EQ(CodeCard::iconColour(CodeTone::hidden), Brand::cobalt) << "cobalt icon";
    for (auto [tone, colour] : {std::pair{CodeTone::waiting, CodeCard::amber}, {CodeTone::toSet, Brand::cobalt},
                                {CodeTone::open, Brand::emerald}, {CodeTone::broken, QColor::fromRgb(255, 59, 48)}}) {
        EXPECT_EQ(CodeCard::pillColour(tone, palette), colour);
        EXPECT_EQ(CodeCard::iconColour(tone), colour);
    }
}

TEST_F(CodeCardTest, AnUnreadableCodeOffersNoButtonButItsSettingsStillOpen) {
    CodesPane& p = paneWith({codeJson("c1", "Router", "hidden", {{"unreadable", true}})});
    CodeCard* c = card(0);
    // A note takes the button's place, so code that handles a card must expect mainButton() to be
    // null.
    EXPECT_EQ(c->mainButton(), nullptr);
    ASSERT_NE(c->mainNote(), nullptr);
    EXPECT_EQ(c->mainNote()->text().toStdString(), "Remove it and add a new one.");
    EXPECT_EQ(c->pill()->text(), "Can't read");
    EXPECT_EQ(c->statusLabel()->text().toStdString(), "This code can't be read. Remove it and add a new one.");
    EXPECT_EQ(c->settingsButton()->accessibleName().toStdString(), "Router settings");
    QTest::mouseClick(c->settingsButton(), Qt::LeftButton);
    ASSERT_NE(p.settingsContent(), nullptr);
    EXPECT_EQ(p.settingsContent()->code().id, "c1");
}

TEST_F(CodeCardTest, AWaitingCodeShowsAnAmberBarAndCancelsAtOnce) {
    // Asked 5400 seconds ago and ready in 16200 makes a wait of 21600 seconds, six hours.
    const double asked = morning - 5400, ready = morning + 16200;
    CodesPane& p = paneWith({codeJson("c1", "Router", "asked", {{"askedAt", asked}, {"readyAt", ready}})});
    // Given no answer to return, the recorder dismisses an alert and keeps what it said.
    ui::AlertRecorder recorder(std::nullopt);
    CodeCard* c = card(0);
    EXPECT_EQ(c->pill()->text(), "Waiting");
    EXPECT_EQ(c->iconLabel()->objectName().toStdString(), "clock");
    ASSERT_NE(c->bar(), nullptr);
    EXPECT_EQ(c->bar()->accessibleName().toStdString(), "Waiting");
    // The bar counts to 1000: 5400 of 21600 seconds is 250, and after another 5400 it is 500.
    EXPECT_EQ(c->bar()->value(), 250) << "a quarter of the six hours have passed";
    wall.advance(5400);
    // The clock is moved by hand, so the bar is told to read it again instead of waiting for a
    // timer.
    c->refreshBar();
    EXPECT_EQ(c->bar()->value(), 500);
    EXPECT_TRUE(commands().empty()) << "the bar never sends";

    ASSERT_EQ(c->mainButton()->text().toStdString(), "Cancel request");
    QTest::mouseClick(c->mainButton(), Qt::LeftButton);
    // Both conditions are needed: the model is also not busy before the request has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.codes().busy() && !commands().empty(); }, test::patienceMs));
    EXPECT_EQ(commands(), (std::vector<Words>{{"cancel", "c1"}}));
    EXPECT_TRUE(recorder.shown().empty()) << "no confirmation";
}

TEST_F(CodeCardTest, ShowItAsksForAReadyCodeAndOpensAShowingOneAtOnce) {
    // Used twice, in the list and in the reply to the reveal, so both describe the same code.
    const Json showing = codeJson("c2", "Bank", "showing", {{"showUntil", morning + 200}});
    CodesPane& p = paneWith({codeJson("c1", "Router", "ready"), showing},
                            {true, json::write(Json{{"code", showing}, {"value", "4821"}}, json::Style::compact)});
    ui::AlertRecorder recorder(std::nullopt);
    QTest::mouseClick(card(0)->mainButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0].title, "Show Router now?");
    EXPECT_EQ(recorder.shown()[0].detail, "It shows for 5 min and counts as a read.");
    EXPECT_EQ(recorder.shown()[0].actions, (std::vector<ui::AlertAction>{{"Show it", false}}));
    // Leaves time for a command to go out, so the empty list below means that none was sent.
    QTest::qWait(20);
    EXPECT_TRUE(commands().empty()) << "dismissed, nothing sent";

    QTest::mouseClick(card(1)->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.screenSheet() != nullptr; }, test::patienceMs));
    EXPECT_EQ(commands(), (std::vector<Words>{{"reveal", "c2"}}));
    // Still the one alert from the first card: a code already showing opens without a question.
    EXPECT_EQ(recorder.shown().size(), 1u) << "no confirmation";
    EXPECT_EQ(p.codes().screen(), (CodesPaneModel::Screen{"c2", CodesPaneModel::Screen::Step::read}));
    EXPECT_EQ(p.screenSheet()->showing(), CodeSheet::Shows::read);
}

TEST_F(CodeCardTest, AskToReadNamesTheWaitInEffect) {
    // The model alone, with no pane and no list fetched, so the wait named below is the one it
    // assumes until the daemon tells it another.
    CodesPaneModel& m = paneModel();
    ui::AlertRecorder recorder(std::nullopt);
    // Pressing only sets up the question. The words kept in it are the command for a later yes,
    // and nothing is sent here.
    CodeCard::press(m, code("hidden"));
    ASSERT_TRUE(m.asking());
    EXPECT_EQ(m.asking()->title, "Ask to read Router?");
    EXPECT_EQ(m.asking()->message, "You can read it in 6 hours, and your Zorivode is notified.") << "before any list";
    EXPECT_EQ(m.asking()->words, (Words{"ask", "c1"}));
    EXPECT_EQ(m.asking()->button, "Ask to read");
    EXPECT_FALSE(m.asking()->destructive);
    // The wait is passed in seconds, and 86400 of them are worded as 1 day, not 24 hours.
    EXPECT_EQ(CodeCard::readAsk(code("hidden"), 86400).message,
              "You can read it in 1 day, and your Zorivode is notified.");
}

TEST_F(CodeCardTest, TheCountdownOfAShownCode) {
    const Date now = wall.now();
    EXPECT_EQ(CodeCard::countdown(now + 299, now), "4:59");
    // Fractions of a second are dropped, not rounded: 299.9 reads 4:59, never 5:00.
    EXPECT_EQ(CodeCard::countdown(now + 299.9, now), "4:59");
    // Minutes run on past 59, with no hours: 4500 / 60 is 75.
    EXPECT_EQ(CodeCard::countdown(now + 4500, now), "75:00");
    // A time already past is held at zero and does not go negative.
    EXPECT_EQ(CodeCard::countdown(now - 30, now), "0:00");
    EXPECT_EQ(CodeCard::pillText(code("showing", [&](KeptCode& c) { c.showUntil = now + 299; }), now),
              "Showing \u00b7 4:59");
    EXPECT_EQ(CodeCard::pillText(code("showing"), now), "Showing");

    CodePill pill(code("showing", [&](KeptCode& c) { c.showUntil = now + 299; }), wall);
    EXPECT_TRUE(pill.counting());
    // 359 seconds on, the clock is a minute past the end of the showing.
    wall.advance(299 + 60);
    pill.refresh();
    EXPECT_EQ(pill.text(), "Showing \u00b7 0:00") << "stays at 0:00 until the list says otherwise";
    EXPECT_TRUE(commands().empty());
}

TEST_F(CodeCardTest, WhileBusyEveryCardIsDisabledAndOneCodesSettingsAreOpenAtATime) {
    CodesPane& p = paneWith({codeJson("c1", "Router", "asked"), codeJson("c2", "Bank", "hidden")});
    // The daemon keeps the next request unanswered, which holds the model busy for as long as the
    // cards are looked at.
    daemon->hold("codes");
    Task<bool> running = p.codes().run({"cancel", "c1"});
    // Waits until the request has reached the daemon, so the checks below do not run before the
    // model is busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->held() == 1; }, test::patienceMs));
    QTest::qWait(20);
    for (CodeCard* c : p.grid()->cards()) {
        EXPECT_FALSE(c->mainButton()->isEnabled());
        EXPECT_FALSE(c->settingsButton()->isEnabled());
    }
    daemon->releaseAll();
    finish(running);
    QTest::qWait(20);
    // The cards are fetched from the grid again, as the finished request may have replaced them.
    for (CodeCard* c : p.grid()->cards()) EXPECT_TRUE(c->mainButton()->isEnabled());

    QTest::mouseClick(card(0)->settingsButton(), Qt::LeftButton);
    ASSERT_NE(p.settingsContent(), nullptr);
    // A QPointer turns null when its object is deleted, so the last check can accept a popover
    // that was destroyed as well as one merely hidden.
    QPointer<CodeSettings> first = p.settingsContent();
    EXPECT_EQ(first->code().id, "c1");
    p.codes().setSettingsFor("c2");
    ASSERT_NE(p.settingsContent(), nullptr);
    EXPECT_EQ(p.settingsContent()->code().id, "c2");
    EXPECT_EQ(p.codes().settingsFor(), std::optional<std::string>("c2"));
    EXPECT_TRUE(!first || !first->isVisible()) << "the first popover closed";
}

}  // namespace
}  // namespace quindle::test
