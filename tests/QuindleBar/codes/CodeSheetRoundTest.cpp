// The keyboard's round through the codes' sheets and popover: adding a code, a code's read and
// set screens, and a code's settings with its pop-up and waiting changes. Every stop shows a ring
// and has a name.

#include <string>

#include <QTest>

#include "CodesTesting.h"
#include "Patience.h"
#include "UiTesting.h"
#include "codes/AddCodeSheet.h"
#include "codes/CodeSettings.h"
#include "codes/CodeSheet.h"

namespace quindle::test {
namespace {

using Screen = CodesPaneModel::Screen;

class CodeSheetRound : public CodesFixture {};

// Walks the keyboard focus through three windows in turn: the add sheet, the code sheet in two
// states, and the settings. Each window lives in its own scope or comes last, so an earlier one is
// gone before the next takes the focus.
TEST_F(CodeSheetRound, EveryStopOfTheCodesSheetsShowsItselfFocusedAndHasAName) {
    const ui::test::KitStyleInUse kit;
    appModel();
    {
        CodesPaneModel& m = paneModel();
        AddCodeSheet sheet(m);
        sheet.show();
        sheet.activateWindow();
        // Keyboard focus only lands in an active window, so the round can't start before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, test::patienceMs));
        EXPECT_FALSE(ui::test::expectRoundNamedAndShown(sheet, &sheet, "the add sheet").empty());
    }
    for (const char* state : {"showing", "setting"}) {
        const Json code = codeJson("c1", "Router", state, {{"showUntil", morning + 300}});
        const std::string list = listText({code});
        const std::string revealed = json::write(Json{{"code", code}, {"value", "4821"}}, json::Style::compact);
        // The answers capture this pass's strings by reference and hold only until its end. The
        // next pass, and then the settings part, install their own.
        answerCodes([&](const Words& words) {
            if (words == Words{"list"}) return Reply{true, list};
            return Reply{true, revealed};
        });
        CodesPaneModel& m = paneModel();
        Task<bool> revealing = m.run({"reveal", "c1"});
        finish(revealing);
        // The reveal has to finish first, because a screen without a revealed value shows only the
        // closed notice. The step is read in both passes; the state "setting" brings up the set
        // screen by itself.
        m.setScreen(Screen{"c1", Screen::Step::read});
        CodeSheet sheet(m);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, test::patienceMs));
        const std::string where = std::string("the code sheet, ") + state;
        EXPECT_FALSE(ui::test::expectRoundNamedAndShown(sheet, &sheet, where).empty()) << where;
    }
    // A code asked for, with fewer reads and its removal waiting.
    KeptCode kept;
    kept.id = "r1";
    kept.label = "Router";
    kept.state = "ready";
    kept.readsBeforeRotate = 3;
    // Together these fields bring out the optional controls at once: cancelling the request, the
    // pending count and the removal, and confirming the new code. The JSON below repeats them for
    // the model.
    kept.pendingReads = 0;
    kept.pendingReadsAt = Date::since1970(morning + 1800);
    kept.deleteAt = Date::since1970(morning + 1800);
    kept.newCode = true;
    const std::string list = listText({codeJson("r1", "Router", "ready",
                                                {{"readsBeforeRotate", 3},
                                                 {"newCode", true},
                                                 {"readsChange", {{"reads", 0}, {"appliesAt", morning + 1800}}},
                                                 {"deleteAt", morning + 1800}})});
    answerCodes([&](const Words&) { return Reply{true, list}; });
    CodesPaneModel& m = paneModel();
    Task<void> loading = m.load();
    finish(loading);
    CodeSettings settings(m, kept);
    settings.show();
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, test::patienceMs));
    const auto stops = ui::test::expectRoundNamedAndShown(settings, &settings, "a code's settings");
    int popUps = 0;
    // Each comparison adds 0 or 1, so this counts the stops that are combo boxes.
    for (const auto& stop : stops) popUps += stop.kind == "QComboBox";
    EXPECT_EQ(popUps, 1) << "how many reads before a new code";
}

}  // namespace
}  // namespace quindle::test
