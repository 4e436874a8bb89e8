// The keyboard's round through both add sheets, on each of their tabs, from the sheet itself: its
// fields are stops like any other, each with a ring and a name.

#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "UiTesting.h"
#include "ui/AddMembersSheet.h"
#include "ui/AddSitesSheet.h"

namespace quindle::ui {
namespace {

class SheetRound : public quindle::test::SettingsFixture {};

TEST_F(SheetRound, EveryStopOfBothAddSheetsShowsItselfFocusedAndHasAName) {
    const test::KitStyleInUse kit;
    {
        AddSitesSheet sheet({"c.com"}, "example.com", true, [](std::vector<std::string>) {});
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        sheet.field()->setText("a.com");  // "Add" takes the keyboard only when there is something to add
        EXPECT_FALSE(test::expectRoundNamedAndShown(sheet, &sheet, "the sites sheet").empty());
    }
    serve(Snapshot{});
    make();
    AddMembersSheet sheet(*model, {{"c.com"}, {"com.example.chess"}, {}}, true, "example.com", {});
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    for (const auto& segment : AddMembersSheet::segments(true)) {
        sheet.showSource(segment.tag);
        QApplication::processEvents();
        EXPECT_FALSE(test::expectRoundNamedAndShown(sheet, &sheet, "the members sheet's " + segment.title).empty());
    }
}

}  // namespace
}  // namespace quindle::ui
