// A rule pane's own waiting changes.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/PendingNotes.h"
#include "ui/PageKit.h"

namespace quindle {
namespace {

using test::Words;

// The slot is optional because no slot and an empty slot are different cases: std::nullopt matches
// no prefix, while "" still matches the empty one.
Snapshot::Pending pending(int64_t id, std::optional<std::string> slot, bool waitsForGuardian = false,
                          Date appliesAt = Date{}) {
    Snapshot::Pending p;
    p.id = id;
    p.text = "Change " + std::to_string(id);
    p.slot = std::move(slot);
    p.waitsForGuardian = waitsForGuardian;
    p.appliesAt = appliesAt;
    return p;
}

// Keeps the order of the list, so a comparison of ids checks the order as well as which changes
// were taken.
std::vector<int64_t> ids(const std::vector<Snapshot::Pending>& list) {
    std::vector<int64_t> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

TEST(PendingNotesChoice, EachPaneTakesItsOwnSlots) {
    Snapshot s;
    s.pending = {pending(1, "admin:hours"), pending(2, "earned:cap"), pending(3, "focus:share"), pending(4, std::nullopt),
                 pending(5, "breaks:grace"), pending(6, "total"), pending(7, "blocking:dns"), pending(8, ""),
                 // A set named "admin" is no admin rule: its slot only holds the word further in.
                 pending(9, "set:admin:pause")};
    const struct {
        std::vector<std::string> prefixes;
        std::vector<int64_t> taken;
    } panes[] = {
        {{"total"}, {6}},     {{"earned:", "focus:"}, {2, 3}}, {{"admin:"}, {1}},
        {{"breaks:"}, {5}},   {{"blocking:"}, {7}},            {{"Admin:"}, {}},
    };
    // A slot has to begin with one of the prefixes, case included. "Admin:" therefore takes
    // nothing, "admin:" leaves "set:admin:pause" alone, and a pane with two prefixes gets the
    // changes of both.
    for (const auto& pane : panes) EXPECT_EQ(ids(PendingNotes::taken(s, pane.prefixes)), pane.taken) << pane.prefixes[0];
    // A change without a slot key is nobody's, whatever the prefix.
    EXPECT_EQ(ids(PendingNotes::taken(s, {""})), (std::vector<int64_t>{1, 2, 3, 5, 6, 7, 8, 9}));
}

TEST(PendingNotesChoice, TheSecondLineSaysWhenOrWhoDecides) {
    const Calendar utc("UTC");
    const Date now = Date::since1970(1765720800);  // 14:00 UTC
    // Waiting for approval comes before the clock: this change also has a time, 14:30, but the
    // line names who decides and leaves the time out.
    EXPECT_EQ(PendingNotes::detail(pending(1, "admin:", true, now + 1800), now, utc),
              "Waiting for your Zorivode to approve it.");
    // The change applies at 15:00 and the line is asked for at 14:30, so the remaining time is 30
    // minutes, counted from the `now` that is passed in.
    EXPECT_EQ(PendingNotes::detail(pending(1, "admin:", false, now + 3600), now + 1800, utc),
              "Takes effect at 15:00, in 30 min.");
}

class PendingNotesView : public test::SettingsFixture {};

TEST_F(PendingNotesView, RowsDividersAndCancel) {
    serve(Snapshot{});
    make();
    // The notes read this snapshot, handed to them directly, and not the empty one served to the
    // model. The model is there to send the cancel.
    Snapshot s;
    s.pending = {pending(12, "admin:hours"), pending(13, "admin:window"), pending(9, "focus:share"),
                 pending(14, "admin:days")};

    PendingNotes none(*model, s, {"breaks:"});
    EXPECT_TRUE(none.findChildren<QWidget*>().empty());
    EXPECT_TRUE(none.isHidden());
    EXPECT_EQ(none.maximumHeight(), 0) << "no title, no box, no space";

    PendingNotes notes(*model, s, {"admin:"});
    ui::RowGroup* group = nullptr;
    // The dynamic_cast finds the group by its C++ type, so the search doesn't depend on the class
    // having Qt's own type information.
    for (auto* child : notes.findChildren<QWidget*>())
        if (auto* g = dynamic_cast<ui::RowGroup*>(child)) group = g;
    ASSERT_TRUE(group);
    EXPECT_EQ(group->titleLabel()->text(), "Pending");
    EXPECT_EQ(notes.cancelButtons().size(), 3u);
    // Dividers stand between rows only: changes 12, 13 and 14 make three rows and two dividers.
    // Change 9 belongs to another prefix and adds neither.
    int dividers = 0;
    for (auto* child : notes.findChildren<QWidget*>()) dividers += dynamic_cast<ui::RowDivider*>(child) != nullptr;
    EXPECT_EQ(dividers, 2);

    // Clears what was recorded while the fixture started, so that the commands compared below
    // begin with the click.
    daemon->clear();
    QTest::mouseClick(notes.cancelButtons()[0], Qt::LeftButton);
    // One cancel blocks all the buttons while the model is busy, not just the clicked one. They
    // come back when finish() has let the command end.
    EXPECT_TRUE(model->busy());
    for (auto* cancel : notes.cancelButtons()) EXPECT_FALSE(cancel->isEnabled());
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"cancel", "12"}}));
    for (auto* cancel : notes.cancelButtons()) EXPECT_TRUE(cancel->isEnabled());
}

}  // namespace
}  // namespace quindle
