// The keyboard's round through the kit's sheets (both add sheets, on each of their tabs, and a
// category's names), from the sheet itself: its fields are stops like any other, each with a
// ring and a name.

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "UiTesting.h"
#include "ui/AddMembersSheet.h"
#include "ui/AddSitesSheet.h"
#include "ui/CategoryNamesSheet.h"

namespace quindle::ui {
namespace {

class SheetRound : public quindle::test::SettingsFixture {};

TEST_F(SheetRound, EveryStopOfTheKitsSheetsShowsItselfFocusedAndHasAName) {
    const test::KitStyleInUse kit;
    {
        AddSitesSheet sheet({"c.com"}, "example.com", true, [](std::vector<std::string>) {});
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, quindle::test::patienceMs));
        sheet.field()->setText("a.com");  // "Add" takes the keyboard only when there is something to add
        EXPECT_FALSE(test::expectRoundNamedAndShown(sheet, &sheet, "the sites sheet").empty());
    }
    serve(Snapshot{}, [](const quindle::test::Words& w) {
        if (!w.empty() && w[0] == "category-names") return Reply{true, "bbc.com\ncnn.com"};
        return Reply{true, ""};
    });
    make();
    {
        AddMembersSheet sheet(*model, {{"c.com"}, {"com.example.chess"}, {}}, true, "example.com", {});
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, quindle::test::patienceMs));
        for (const auto& segment : AddMembersSheet::segments(true)) {
            sheet.showSource(segment.tag);
            QApplication::processEvents();
            EXPECT_FALSE(test::expectRoundNamedAndShown(sheet, &sheet, "the members sheet's " + segment.title).empty());
        }
    }
    CategoryNamesSheet names(*model, *SiteCategories::named("news"), nullptr,
                             CategoryNamesSheet::through(model->daemon()));
    names.show();
    names.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&names, quindle::test::patienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !names.loading(); }, quindle::test::patienceMs));
    EXPECT_FALSE(test::expectRoundNamedAndShown(names, &names, "the names sheet").empty());
}

}  // namespace
}  // namespace quindle::ui
