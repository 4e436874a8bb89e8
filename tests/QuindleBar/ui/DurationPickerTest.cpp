// The duration picker: the menu always holds the bound value once, "Other" opens the field with
// the value in command form, and only a typed duration of one second or more is taken.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "rules/Week.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/DurationPicker.h"

namespace quindle::ui {
namespace {

/// The menu's titles in order, the divider as "--".
std::vector<std::string> titles(const QComboBox& menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu.count(); ++i)
        out.push_back(menu.itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator"
                          ? "--"
                          : menu.itemText(i).toStdString());
    return out;
}

/// A picker bound to a value it writes through.
struct Bound {
    Bound(int64_t start, std::vector<int64_t> choices)
        : value(start), picker(start, std::move(choices), [this](int64_t s) {
              value = s;
              ++writes;
          }) {}
    void choose(const std::string& title) {
        const int index = picker.menu()->findText(QString::fromStdString(title));
        ASSERT_GE(index, 0) << title;
        picker.menu()->setCurrentIndex(index);
        emit picker.menu()->activated(index);
    }
    /// Key by key, as the user types: each change is read at once.
    void type(const std::string& text) {
        picker.field()->clear();
        QTest::keyClicks(picker.field(), QString::fromStdString(text));
    }
    /// The whole text at once, as a paste puts it in.
    void paste(const std::string& text) {
        picker.field()->setText(QString::fromStdString(text));
        emit picker.field()->textEdited(picker.field()->text());
    }
    int64_t value;
    int writes = 0;
    DurationPicker picker;
};

TEST(DurationChoice, TheMenuIsTheChoicesWithTheValueInItsPlaceThenOther) {
    const DurationChoice choice(600, {60, 300, 3600});
    std::vector<std::string> menu;
    for (const auto& item : choice.items()) menu.push_back(item.divider ? "--" : item.title);
    EXPECT_EQ(menu, (std::vector<std::string>{"1 min", "5 min", "10 min", "1 hour", "--", "Other"}));
    // Below a minute the value reads in seconds, apart from a whole minute.
    menu.clear();
    for (const auto& item : DurationChoice(10, {60, 300}).items()) menu.push_back(item.divider ? "--" : item.title);
    EXPECT_EQ(menu, (std::vector<std::string>{"10 s", "1 min", "5 min", "--", "Other"}));
    EXPECT_EQ(choice.items().back().tag, DurationChoice::otherTag);
    EXPECT_EQ(DurationChoice::options({60, 300, 3600}, 300), (std::vector<int64_t>{60, 300, 3600}));
    EXPECT_EQ(DurationChoice::options({3600, 60, 60}, 0), (std::vector<int64_t>{0, 60, 3600}));
    EXPECT_EQ(choice.selection(), 600);
}

TEST(DurationPicker, ANewPickerShowsTheBoundValueOnceAndSelected) {
    Bound among(300, {60, 300, 3600});
    EXPECT_EQ(titles(*among.picker.menu()), (std::vector<std::string>{"1 min", "5 min", "1 hour", "--", "Other"}));
    EXPECT_EQ(among.picker.menu()->currentText(), "5 min");
    EXPECT_FALSE(among.picker.field()->isVisibleTo(&among.picker));

    Bound typedBefore(5400, {60, 300, 3600});
    EXPECT_EQ(typedBefore.picker.menu()->currentText(), "90 min");
    EXPECT_EQ(titles(*typedBefore.picker.menu()),
              (std::vector<std::string>{"1 min", "5 min", "1 hour", "90 min", "--", "Other"}));
    EXPECT_EQ(DurationPicker::menuWidth, typedBefore.picker.menu()->width());
}

TEST(DurationPicker, OtherOpensTheFieldWithTheValueAndLeavesIt) {
    Bound b(7200, {60, 300, 3600});
    b.choose("Other");
    EXPECT_TRUE(b.picker.field()->isVisibleTo(&b.picker));
    EXPECT_EQ(b.picker.field()->text(), "2h");
    EXPECT_EQ(b.picker.field()->placeholderText(), "12m, 2h, 7d");
    EXPECT_EQ(b.picker.field()->width(), DurationPicker::fieldWidth);
    EXPECT_EQ(b.picker.menu()->currentText(), "Other");
    EXPECT_EQ(b.value, 7200);
    EXPECT_EQ(b.writes, 0);

    // A value in seconds opens as whole minutes, and is not rounded by opening the field.
    Bound seconds(10, {60});
    seconds.choose("Other");
    EXPECT_EQ(seconds.picker.field()->text(), "1m");
    EXPECT_EQ(seconds.value, 10);
}

TEST(DurationPicker, TypedDurationsAreTakenAndListedWhileOtherStaysChosen) {
    struct Case {
        std::string text;
        int64_t seconds;
    } cases[] = {{"90", 5400}, {"10s", 10}, {"2H", 7200}, {" 7d ", 604800}, {"3660d", 316224000}};
    for (const auto& c : cases) {
        Bound b(600, {60, 300, 3600});
        b.choose("Other");
        b.type(c.text);
        EXPECT_EQ(b.value, c.seconds) << c.text;
        EXPECT_EQ(b.picker.menu()->currentText(), "Other") << c.text;
        EXPECT_GE(b.picker.menu()->findData(QVariant::fromValue<qint64>(c.seconds)), 0) << c.text;
    }
}

TEST(DurationPicker, TextThatIsNotADurationOfOneSecondOrMoreLeavesTheValue) {
    for (const std::string text : {"0", "", "2 h", "-5", "1.5h", "3700d", "0s", "h", "12x", "99999999999999999999"}) {
        Bound b(600, {60, 300, 3600});
        b.choose("Other");
        b.paste(text);
        emit b.picker.field()->returnPressed();
        EXPECT_EQ(b.value, 600) << text;
        EXPECT_EQ(b.writes, 0) << text;
        EXPECT_EQ(b.picker.field()->text().toStdString(), text) << "the text stays as typed";
        EXPECT_TRUE(b.picker.field()->isVisibleTo(&b.picker));
    }
}

TEST(DurationPicker, AListedChoiceAfterOtherHidesTheField) {
    Bound b(600, {60, 300, 3600});
    b.choose("Other");
    b.type("45");
    EXPECT_EQ(b.value, 2700);
    b.choose("1 hour");
    EXPECT_FALSE(b.picker.field()->isVisibleTo(&b.picker));
    EXPECT_EQ(b.value, 3600);
    EXPECT_EQ(b.picker.menu()->currentText(), "1 hour");
    EXPECT_FALSE(b.picker.choice().other());

    // A new value from outside is listed and selected.
    b.picker.setSeconds(86400);
    EXPECT_EQ(b.picker.menu()->currentText(), "1 day");
}

}  // namespace
}  // namespace quindle::ui
