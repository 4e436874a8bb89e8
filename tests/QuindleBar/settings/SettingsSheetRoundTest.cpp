// The keyboard's round through the settings window's own sheets: a new set, and asking for an
// administrator window. Every stop shows a ring and has a name.

#include <string>

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "UiTesting.h"
#include "settings/AskAdminSheet.h"
#include "settings/NewSetSheet.h"

namespace quindle {
namespace {

class SettingsSheetRound : public test::SettingsFixture {};

TEST_F(SettingsSheetRound, EveryStopOfTheSettingsSheetsShowsItselfFocusedAndHasAName) {
    Snapshot s;
    s.admin.state = "off";
    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.reasonMin = 20;
    s.admin.openable = true;
    serve(s);
    make();
    const ui::test::KitStyleInUse kit;
    {
        NewSetSheet sheet(*model);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, test::patienceMs));
        EXPECT_FALSE(ui::test::expectRoundNamedAndShown(sheet, &sheet, "the new set sheet").empty());
    }
    AskAdminSheet sheet(*model, s);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, test::patienceMs));
    EXPECT_FALSE(ui::test::expectRoundNamedAndShown(sheet, &sheet, "the ask sheet").empty());
}

}  // namespace
}  // namespace quindle
