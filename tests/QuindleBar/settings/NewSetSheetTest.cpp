// Naming a new set.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/NewSetSheet.h"

namespace quindle {
namespace {

using test::Words;

// Covers the name rules twice: first as plain functions on typed text, then through the shown
// sheet with keys and clicks. check() takes the text and a snapshot and returns a problem or
// nothing, so the table needs no window. In the view tests the snapshot is served and the model
// made before the sheet, which is built on the model. changes() then filters the sent commands,
// which is how a test tells an accepted name from a refused one.
TEST(NewSetChecks, NamesThatCannotBeAdded) {
    Snapshot s;
    s.sets.emplace_back();
    s.sets.back().name = "news";
    const std::string bad = NewSetSheet::badName;
    // The limit lies between 32 letters, which pass, and 33. Outer spaces and tabs are dropped,
    // but a line break is refused even at the end: "news\n" gets the bad-name text and not the
    // clash with news.
    const struct {
        std::string typed;
        std::optional<std::string> problem;
    } cases[] = {
        {"Reading ", std::nullopt},
        {"\tdeep-work_2", std::nullopt},
        {std::string(32, 'a'), std::nullopt},
        {std::string(33, 'a'), bad},
        {"", bad},
        {"   ", bad},
        {"deep work", bad},
        {"news\n", bad},
        {"news\nsocial", bad},
        {"a.com", bad},
        {"add", bad},
        {"news\xF0\x9F\x99\x82", bad},  // an emoji is no letter
        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", std::nullopt},  // letters of another script
        {"NEWS", "You already have a set called news."},
        {" news", "You already have a set called news."},
    };
    for (const auto& c : cases) EXPECT_EQ(NewSetSheet::check(c.typed, &s), c.problem) << c.typed;
    EXPECT_EQ(NewSetSheet::check("news", nullptr), std::nullopt) << "no snapshot: nothing to clash with";
    EXPECT_EQ(NewSetSheet::normalised(" \tNews "), "news");
    EXPECT_FALSE(NewSetSheet::nextEnabled(" \t "));
    EXPECT_TRUE(NewSetSheet::nextEnabled(" x"));
}

class NewSetSheetView : public test::SettingsFixture {
protected:
    NewSetSheet& open() {
        Snapshot s;
        s.sets.emplace_back();
        s.sets.back().name = "news";
        serve(s);
        make();
        sheet = std::make_unique<NewSetSheet>(*model);
        sheet->show();
        sheet->field()->setFocus();
        return *sheet;
    }
    /// What the sheet sent: the rule changes (the model's inventory goes too).
    std::vector<Words> changes() const {
        std::vector<Words> out;
        for (auto& words : commands())
            if (!words.empty() && words[0] == "change") out.push_back(words);
        return out;
    }

    std::unique_ptr<NewSetSheet> sheet;
};

TEST_F(NewSetSheetView, ReturnAddsTheTrimmedLowerCasedNameAndHandsItOver) {
    serve(Snapshot{});
    make();
    sheet = std::make_unique<NewSetSheet>(*model);
    sheet->show();
    QTest::keyClicks(sheet->field(), "Reading ");
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    finish();
    EXPECT_EQ(changes(), (std::vector<Words>{{"change", "set", "add", "reading"}}));
    EXPECT_EQ(model->openAddFor(), "reading");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(NewSetSheetView, RefusalsStayOpenAndSendNothing) {
    NewSetSheet& s = open();
    EXPECT_FALSE(s.problemLabel()->isVisible());
    QTest::keyClicks(s.field(), "   ");
    EXPECT_FALSE(s.nextButton()->isEnabled());
    // Return is tried although the button is disabled: the key runs the check by itself and brings
    // up the problem.
    QTest::keyClick(s.field(), Qt::Key_Return);
    EXPECT_TRUE(s.problemLabel()->isVisible());
    EXPECT_EQ(s.problemLabel()->text(), "A short name: letters, numbers, dashes.");

    s.field()->setText("NEWS");
    EXPECT_EQ(s.problemLabel()->text(), "A short name: letters, numbers, dashes.") << "typing does not clear it";
    // The button is enabled for a clashing name, so the clash shows up only when the check runs on
    // the click.
    QTest::mouseClick(s.nextButton(), Qt::LeftButton);
    EXPECT_EQ(s.problemLabel()->text(), "You already have a set called news.");
    EXPECT_TRUE(s.isVisible());
    QTest::keyClick(s.field(), Qt::Key_Escape);
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(s.result(), QDialog::Rejected);
    // A command could still go out from the event loop, so it runs for 50 ms before the test
    // concludes that nothing was sent.
    QTest::qWait(50);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(model->openAddFor(), std::nullopt);
}

}  // namespace
}  // namespace quindle
