// The code screen: the read screen's countdown, ring, note and buttons, the set screen's texts and
// its confirmation, the digit boxes, and the closed notice once a code's value is gone.

#include <QLabel>
#include <QPushButton>

#include "CodesTesting.h"
#include "Patience.h"
#include "codes/CodeSheet.h"
#include "codes/CodesPane.h"
#include "ui/Alert.h"

namespace quindle::test {
namespace {

using Screen = CodesPaneModel::Screen;
using Shows = CodeSheet::Shows;

std::string text(QLabel* label) { return label ? label->text().toStdString() : std::string("<none>"); }

// Drives a sheet through scripted answers. The handler reads list and reply at the moment of each
// command, so a test changes what the daemon says next by assigning to them, without installing a
// new handler.
class CodeSheetTest : public CodesFixture {
protected:
    /// The model with `code` in its list and revealed as `value` (and `newValue`), and its screen up.
    CodeSheet& screenOf(const Json& code, const std::string& value, std::optional<std::string> newValue = {},
                         Screen::Step step = Screen::Step::read) {
        Json revealed{{"code", code}, {"value", value}};
        if (newValue) revealed["newValue"] = *newValue;
        // The reveal's JSON is kept in reply, where reveal() reads it. Once a test assigns another
        // reply, a further reveal would get that text too.
        reply = {true, json::write(revealed, json::Style::compact)};
        list = listText({code});
        answerCodes([this](const Words& words) {
            if (words == Words{"list"}) return Reply{true, list};
            // A reveal is answered as ok whatever reply says, and so is a list. Only the other
            // commands, such as hide and confirm, can be refused through reply.
            if (words[0] == "reveal") return Reply{true, reveal()};
            return reply;
        });
        CodesPaneModel& m = paneModel();
        Task<bool> revealing = m.run({"reveal", code["id"].get<std::string>()});
        finish(revealing);
        EXPECT_TRUE(m.shown().count(code["id"].get<std::string>()));
        // The value must be in the model before the screen is set and the sheet is built, or the
        // sheet would start as the closed notice.
        m.setScreen(Screen{code["id"].get<std::string>(), step});
        sheet = std::make_unique<CodeSheet>(m);
        sheet->show();
        return *sheet;
    }
    std::string reveal() const { return reply.text; }
    /// Runs until the command and its reload are over.
    void settle(size_t count = 1) {
        // The count is the total since the daemon's record began, and the reveal in screenOf is
        // already one of them. The first command a test sends itself is therefore settle(2). List
        // requests aren't counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !codes->busy() && commands().size() == count; }, test::patienceMs));
        QTest::qWait(20);
    }

    Reply reply;
    std::string list;
    std::unique_ptr<CodeSheet> sheet;
};

// The code stays visible for this many seconds after the test's morning. The end time is written
// last, so it replaces a showUntil passed in extra.
Json showing(const std::string& label, double left, Json extra = Json::object()) {
    extra["showUntil"] = morning + left;
    return codeJson("c1", label, "showing", extra);
}

TEST_F(CodeSheetTest, TheReadScreenCountsDownToHiddenAgain) {
    CodeSheet& s = screenOf(showing("Router", 299.4), "4821");
    ASSERT_EQ(s.showing(), Shows::read);
    EXPECT_EQ(text(s.headingLabel()), "Router");
    EXPECT_EQ(text(s.ring()->timeLabel()), "4:59");
    ASSERT_NE(s.digitRow(), nullptr);
    EXPECT_FALSE(s.digitRow()->fresh());
    EXPECT_EQ(s.width(), CodeSheet::sheetWidth);

    wall.advance(298.8);
    s.tick();
    EXPECT_EQ(text(s.ring()->timeLabel()), "0:00");
    EXPECT_NE(s.digitRow(), nullptr) << "0.6 s left still shows the code";
    EXPECT_EQ(s.hiddenLabel(), nullptr);

    // Sets the clock to exactly the end time, where nothing is left. The code is hidden at that
    // moment and not only after it.
    wall.set(Date::since1970(morning + 299.4));
    s.tick();
    EXPECT_EQ(text(s.hiddenLabel()), "Hidden again.");
    EXPECT_EQ(s.digitRow(), nullptr);
    ASSERT_NE(s.doneButton(), nullptr);
    EXPECT_EQ(s.defaultButton(), s.doneButton());
    QTest::keyClick(&s, Qt::Key_Return);
    EXPECT_FALSE(codes->screen()) << "Done closes";
    EXPECT_TRUE(commands().size() == 1) << "only the reveal was sent";
}

TEST_F(CodeSheetTest, TheScreensOwnSecondsHideTheDigitsWithTheDaemonDown) {
    CodeSheet& s = screenOf(showing("Router", 2.5), "4821");
    ASSERT_EQ(s.showing(), Shows::read);
    // No reload can drop the value now: only the screen's ticks may hide it.
    daemon.reset();
    // The wall clock decides how much time is left and the steady clock fires the screen's tick.
    // The wall clock moves first, so the tick already sees the new time. From 2.5 s the three
    // steps leave 1.5, 0.5 and -0.5 s.
    auto second = [&] {
        wall.advance(1);
        steady.advance(1);
    };
    second();
    EXPECT_EQ(text(s.ring()->timeLabel()), "0:01");
    second();
    EXPECT_NE(s.digitRow(), nullptr) << "0.5 s left";
    EXPECT_EQ(text(s.ring()->timeLabel()), "0:00");
    second();
    EXPECT_EQ(s.digitRow(), nullptr);
    EXPECT_EQ(text(s.hiddenLabel()), "Hidden again.");
    // No tick may stay scheduled after the digits are hidden, or the sheet would keep waking for
    // nothing.
    EXPECT_EQ(steady.pending(), 0u) << "the ticks end with the read screen";
}

// Checks the static choice of screen directly. A value and a code must both be there, or the
// result is closed; after that the step decides, and an unknown state doesn't get in the way.
TEST_F(CodeSheetTest, ACodeWithoutAnEndOrInAnUnknownStateReads) {
    KeptCode c;
    c.id = "c1";
    c.state = "melted";
    const CodeShown value{c, "4821", std::nullopt};
    EXPECT_EQ(CodeSheet::shows(&c, &value, Screen::Step::read), Shows::read) << "handled as hidden: read";
    EXPECT_EQ(CodeSheet::shows(&c, &value, Screen::Step::set), Shows::set);
    EXPECT_EQ(CodeSheet::shows(&c, nullptr, Screen::Step::read), Shows::closed);
    EXPECT_EQ(CodeSheet::shows(nullptr, &value, Screen::Step::read), Shows::closed);
    EXPECT_EQ(CodeSheet::left(c, wall.now()), 0.0) << "no showUntil: hidden again at once";

}

// The fraction is the seconds left over 300, capped at 1: 600 s would be 2 and gives 1, while 150
// s gives 0.5. The widget draws the same number the static function returns.
TEST_F(CodeSheetTest, TheRingShowsThePartOfFiveMinutesLeft) {
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(600), 1.0);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(300), 1.0);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(150), 0.5);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(0), 0.0);
    CodeSheet& s = screenOf(showing("Router", 150), "4821");
    EXPECT_DOUBLE_EQ(s.ring()->drawn(), 0.5);
}

// The label is matched without regard to case or the space, and anywhere in the text, so "My
// screentime code" counts too. With readsBeforeRotate at 0 the note says the code is kept.
TEST_F(CodeSheetTest, AScreenTimeCodeGetsTheIPhoneHint) {
    for (auto [label, hinted] : {std::pair{"Screen Time", true}, {"My screentime code", true}, {"Router", false}}) {
        SCOPED_TRACE(label);
        KeptCode c;
        c.label = label;
        c.readsBeforeRotate = 0;
        const std::string note = CodeSheet::readingNote(c, CodeShown{c, "4821", std::nullopt});
        EXPECT_EQ(note, "You keep this code. It hides when the time is up." +
                            std::string(hinted ? " On your iPhone, open Settings, then Screen Time, to use this one." : ""));
    }
}

// The default button depends on whether the reveal brought a new value. With one, Return only
// changes the step inside the model; without one, it sends the hide command.
TEST_F(CodeSheetTest, ReturnSetsANewCodeWhenOneWaitsElseHides) {
    {
        CodeSheet& s = screenOf(showing("Router", 200), "4821", "9034");
        ASSERT_NE(s.setNewButton(), nullptr);
        EXPECT_EQ(s.setNewButton()->text().toStdString(), "I've used it. Set a new code");
        EXPECT_EQ(s.defaultButton(), s.setNewButton());
        QTest::keyClick(&s, Qt::Key_Return);
        EXPECT_EQ(codes->screen(), (Screen{"c1", Screen::Step::set}));
        EXPECT_EQ(s.showing(), Shows::set) << "the same sheet turns to the set screen";
        EXPECT_EQ(s.digitRow()->accessibleName().toStdString(), "New code 9 0 3 4");
        QTest::qWait(20);
        EXPECT_EQ(commands().size(), 1u) << "nothing sent";
    }
    sheet.reset();
    // Forgets the commands recorded so far. Otherwise the first reveal would still count, and
    // settle(2) below would see three commands.
    daemon->clear();
    CodeSheet& s = screenOf(showing("Router", 200), "4821");
    EXPECT_EQ(s.setNewButton(), nullptr);
    EXPECT_EQ(s.defaultButton(), s.hideButton());
    QTest::keyClick(&s, Qt::Key_Return);
    settle(2);
    EXPECT_EQ(commands().back(), (Words{"hide", "c1"}));
}

TEST_F(CodeSheetTest, HideNowClosesOnOkAndStaysOnARefusal) {
    CodeSheet& s = screenOf(showing("Router", 200), "4821");
    reply = {false, "Quindle couldn't reach the service. Check your connection and try again."};
    // Holds back the daemon's answer, so the buttons can be checked while the command is still
    // under way.
    daemon->hold("codes");
    QTest::mouseClick(s.hideButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->held() == 1; }, test::patienceMs));
    EXPECT_FALSE(s.closeButton()->isEnabled()) << "the whole row waits";
    EXPECT_FALSE(s.hideButton()->isEnabled());
    daemon->releaseAll();
    settle(2);
    EXPECT_TRUE(codes->screen());
    EXPECT_EQ(s.showing(), Shows::read);
    EXPECT_TRUE(s.hideButton()->isEnabled());
    EXPECT_EQ(codes->problem(), std::optional<std::string>(reply.text));

    // The same button is tried again after the refusal, now with an ok answer. It is the third
    // command, after the reveal and the refused hide.
    reply = {true, json::write(Json{{"code", showing("Router", 200)}}, json::Style::compact)};
    QTest::mouseClick(s.hideButton(), Qt::LeftButton);
    settle(3);
    EXPECT_FALSE(codes->screen());
    EXPECT_EQ(codes->note(), std::optional<std::string>("Hidden."));
}

// Splits by what a reader sees as one character, not by bytes or code points, so the boxes and the
// spoken name agree with the screen.
TEST_F(CodeSheetTest, OneBoxPerCharacterAsTheUserSeesIt) {
    DigitRow row("4821", "Code", false);
    EXPECT_EQ(row.boxes(), 4);
    EXPECT_EQ(row.accessibleName().toStdString(), "Code 4 8 2 1");
    EXPECT_EQ(DigitRow::characters("ab12").size(), 4u);
    // The literal is broken before the e because a hex escape takes in every hex digit that
    // follows, and e is one. The pieces are a, the emoji, and e with its combining accent: three
    // characters.
    EXPECT_EQ(DigitRow::characters("a\xF0\x9F\x98\x80" "e\xCC\x81").size(), 3u) << "an emoji and an accented e";
    EXPECT_EQ(DigitRow::characters("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "1").size(), 2u) << "a flag is one";
    EXPECT_EQ(DigitRow::spoken("\xF0\x9F\x98\x80" "7", "Code"), "Code \xF0\x9F\x98\x80 7");
}

// No step is given, so the read step is asked for, yet the state "setting" alone brings up the set
// screen. With no new value, the digits are called "Code" and not "New code".
TEST_F(CodeSheetTest, SettingANewScreenTimeCode) {
    CodeSheet& s = screenOf(codeJson("c1", "iPhone Screen Time", "setting"), "4821");
    ASSERT_EQ(s.showing(), Shows::set);
    EXPECT_EQ(text(s.headingLabel()), "Set your Screen Time passcode to this");
    EXPECT_EQ(s.digitRow()->accessibleName().toStdString(), "Code 4 8 2 1");
    EXPECT_TRUE(s.digitRow()->fresh());
    ASSERT_EQ(s.stepLabels().size(), 3u);
    EXPECT_EQ(text(s.stepLabels()[0]), "On your iPhone, open Settings, then Screen Time.");
    EXPECT_EQ(text(s.stepLabels()[1]), "Tap Lock Screen Time Settings, or Change Screen Time Passcode.");
    EXPECT_EQ(text(s.stepLabels()[2]), "Enter the code above twice.");
    EXPECT_EQ(s.dividers(), 2) << "none after the last step";
    EXPECT_EQ(text(s.noteLabel()), "Until you confirm, you can show this code again here.");

    // Starts by dismissing the alert and is later told to choose the confirming action, so one
    // recorder serves both paths.
    ui::AlertRecorder recorder(std::nullopt);
    EXPECT_EQ(s.defaultButton(), s.setButton());
    QTest::keyClick(&s, Qt::Key_Return);
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0].title, "Is the code set?");
    EXPECT_EQ(recorder.shown()[0].detail, "Only confirm once your device has taken the code. Quindle then hides it.");
    EXPECT_EQ(recorder.shown()[0].actions, (std::vector<ui::AlertAction>{{"It's set. Hide it", false}}));
    // Dismissing has to clear the pending question as well, or it would still stand in the model.
    EXPECT_FALSE(codes->confirmSet());
    QTest::qWait(20);
    EXPECT_EQ(commands().size(), 1u) << "cancel sends nothing";
    EXPECT_EQ(s.showing(), Shows::set);

    reply = {false, "refused"};
    recorder.answerWith("It's set. Hide it");
    QTest::mouseClick(s.setButton(), Qt::LeftButton);
    settle(2);
    EXPECT_EQ(commands().back(), (Words{"confirm", "c1"}));
    EXPECT_TRUE(codes->screen()) << "a refusal keeps the sheet";
    EXPECT_EQ(s.showing(), Shows::set);

    // The answer needs no content: the ok alone closes the sheet.
    reply = {true, "{}"};
    QTest::mouseClick(s.setButton(), Qt::LeftButton);
    settle(3);
    EXPECT_FALSE(codes->screen()) << "an ok confirm closes it";
    EXPECT_FALSE(codes->confirmSet());
}

TEST_F(CodeSheetTest, ARotationOfARouterCode) {
    // 5 hours and 5 minutes after 09:00, which the note shows as 14:05.
    const double fivepast2 = morning + 5 * 3600 + 300;
    // A code in the state "showing" opens on the read screen, so the set step has to be asked for.
    // The boxes then show the new value, 9034, while the second step quotes the old one, 4821.
    CodeSheet& s = screenOf(codeJson("c1", "Router", "showing", {{"showUntil", fivepast2}}), "4821", "9034",
                             Screen::Step::set);
    ASSERT_EQ(s.showing(), Shows::set);
    EXPECT_EQ(text(s.headingLabel()), "Change Router to this code");
    EXPECT_EQ(s.digitRow()->accessibleName().toStdString(), "New code 9 0 3 4");
    EXPECT_TRUE(s.digitRow()->fresh());
    EXPECT_EQ(text(s.stepLabels()[0]), "Open the place this code is for, like your router's settings.");
    EXPECT_EQ(text(s.stepLabels()[1]), "Choose to change the code. Enter the old code, 4821.");
    EXPECT_EQ(text(s.stepLabels()[2]), "Enter the new code above.");
    EXPECT_EQ(text(s.noteLabel()), "Both codes hide at 14:05. Confirm before then.");
    ui::AlertRecorder recorder(std::nullopt);
    QTest::mouseClick(s.setButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0].title, "Is the new code set?");

    // Without a new value or an end: the current value to set, named as the old one, and no note.
    KeptCode bare;
    bare.label = "Router";
    bare.state = "showing";
    // The static function is called with a record that has no showUntil. The note names the time
    // the codes hide, so without an end there is none, whatever the formatter returns.
    const CodeSheet::Setting plain = CodeSheet::setting(bare, CodeShown{bare, "4821", std::nullopt}, [](Date) { return ""; });
    EXPECT_EQ(plain.code, "4821");
    EXPECT_EQ(plain.steps[1], "Choose to change the code. Enter the old code, 4821.");
    EXPECT_FALSE(plain.note);
    // Without a code the title falls back to the new code's question; only a code in the state
    // "setting" was asked about as "the code" above.
    EXPECT_EQ(CodeSheet::confirmTitle(nullptr), "Is the new code set?");
}

// A reload that no longer lists the code also drops its revealed value. The open sheet follows the
// model and changes in place, and the screen stays set until Done is clicked.
TEST_F(CodeSheetTest, ACodeGoneFromTheListTurnsTheSheetIntoTheClosedNotice) {
    CodeSheet& s = screenOf(showing("Router", 200), "4821");
    list = listText({});
    Task<void> loading = codes->load();
    finish(loading);
    EXPECT_EQ(s.showing(), Shows::closed);
    EXPECT_EQ(text(s.hiddenLabel()), "Hidden again.");
    QTest::mouseClick(s.doneButton(), Qt::LeftButton);
    EXPECT_FALSE(codes->screen());
}

TEST_F(CodeSheetTest, ThePaneShowsTheSheetWhileItsScreenHoldsAValue) {
    const Json code = showing("Router", 200);
    // The first answer is for the list and the second for the reveal that follows.
    serve(listText({code}), {true, json::write(Json{{"code", code}, {"value", "4821"}}, json::Style::compact)});
    CodesPane pane(appModel(), new CodesPaneModel(wall, transport(), steady));
    pane.show();
    // Nothing here calls load(), so showing the pane has to fetch the list by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.codes().data().has_value(); }, test::patienceMs));
    Task<bool> revealing = pane.codes().run({"reveal", "c1"});
    finish(revealing);
    ASSERT_NE(pane.screenSheet(), nullptr) << "an ok reveal opens the read screen";
    EXPECT_EQ(pane.screenSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(pane.screenSheet()->showing(), Shows::read);
    QTest::keyClick(pane.screenSheet(), Qt::Key_Escape);
    EXPECT_FALSE(pane.codes().screen()) << "Close ends the screen";
    // The model's screen is cleared at once by the key press, but the sheet may go only in a later
    // turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.screenSheet() == nullptr; }, test::patienceMs));
    EXPECT_TRUE(pane.codes().shown().count("c1")) << "closing keeps the revealed value";
}

}  // namespace
}  // namespace quindle::test
