// The store of unsaved page edits, a page's registration in it and the save bar.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"

namespace quindle {
namespace {

using test::Words;
using ui::Commands;
using ui::PageEdits;
using ui::PageEditsRegistration;
using ui::PageSaveBar;

/// A page that only registers what the test tells it, and counts its reverts.
struct Page {
    explicit Page(PageEdits& edits, std::string id) {
        // The handler captures this, so a Page must stay at its address for as long as the store
        // can call it. It is built where it is used or held through a unique_ptr, and it is not
        // copied or moved in these tests.
        registration = new PageEditsRegistration(&widget, &edits, std::move(id), [this] {
            ++reverts;
            // An update with no commands and no problem takes the entry out of the store, so a
            // reverted page looks like one whose draft was dropped.
            registration->update({}, std::nullopt);
        });
    }
    // Declared first, so it exists by the time the constructor body hands its address to the
    // registration. Showing, hiding or destroying this widget is what drives the registration in
    // the tests below.
    QWidget widget;
    PageEditsRegistration* registration;
    int reverts = 0;
};

// The puts come as set.news, total, admin, but the commands leave as admin, set.news, total.
// Within one entry the commands keep the order they were given in: window stays before pause.
TEST(PageEdits, EntriesLeaveInIdentifierOrderAndTheFirstProblemShows) {
    PageEdits edits;
    edits.put("set.news", {{{"set", "news", "per-day", "3"}}, std::nullopt, {}});
    edits.put("total", {{{"total", "2h"}}, std::nullopt, {}});
    edits.put("admin", {{{"admin-rule", "window", "30m"}, {"admin-rule", "pause", "5m"}}, std::nullopt, {}});
    EXPECT_EQ(edits.commands(), (Commands{{"admin-rule", "window", "30m"}, {"admin-rule", "pause", "5m"},
                                          {"set", "news", "per-day", "3"}, {"total", "2h"}}));
    EXPECT_FALSE(edits.problem());

    // A second put under the same identifier replaces the entry, so set.news now holds a problem
    // and no command.
    edits.put("set.news", {{}, "Open it on at least one day.", {}});
    // Put last, yet its problem is the one reported: "breaks" sorts before "set.news", and the
    // order of identifiers decides, not the order of arrival.
    edits.put("breaks", {{}, "Up to three grace steps, each between 30 s and 5 min.", {}});
    EXPECT_EQ(edits.problem(), "Up to three grace steps, each between 30 s and 5 min.");
}

TEST(PageEdits, RemovingAnAbsentEntryNotifiesNobody) {
    PageEdits edits;
    edits.put("admin", {{{"x"}}, std::nullopt, {}});
    // The spy starts after the put, so the counts below come from the two removals alone.
    QSignalSpy changes(&edits, &PageEdits::entriesChanged);
    edits.remove("blocking");
    EXPECT_EQ(changes.count(), 0);
    edits.remove("admin");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(edits.entries().empty());
}

// Follows one registration through its states: shown with nothing to say, with commands, with a
// problem alone, hidden, shown again, destroyed. The store must match the page after each step, as
// the save bar reads nothing else about a page.
TEST(PageEdits, ARegistrationHoldsAnEntryOnlyWhileThePageShowsWithSomethingToSay) {
    PageEdits edits;
    auto page = std::make_unique<Page>(edits, "admin");
    page->widget.show();

    // Nothing to say: no entry, also when the page shows.
    page->registration->update({}, std::nullopt);
    EXPECT_TRUE(edits.entries().empty());

    page->registration->update({{"admin-rule", "per-day", "3"}}, std::nullopt);
    ASSERT_EQ(edits.entries().size(), 1u);
    EXPECT_EQ(edits.entries().at("admin").commands, (Commands{{"admin-rule", "per-day", "3"}}));

    // The same key again replaces nothing; a problem alone keeps an entry.
    QSignalSpy changes(&edits, &PageEdits::entriesChanged);
    page->registration->update({{"admin-rule", "per-day", "3"}}, std::nullopt);
    EXPECT_EQ(changes.count(), 0);
    page->registration->update({}, "Windows per day: 0 to 99.");
    EXPECT_EQ(edits.entries().at("admin").problem, "Windows per day: 0 to 99.");

    // Hiding takes the entry out of the store, but the registration keeps what it was last told.
    // The show() that follows brings the entry back with no new update().
    page->widget.hide();
    EXPECT_TRUE(edits.entries().empty());
    page->widget.show();
    EXPECT_EQ(edits.entries().size(), 1u) << "a page that shows again registers again";

    // The store outlives the page here, so an entry left behind would still carry the revert
    // handler of a destroyed Page.
    page.reset();
    EXPECT_TRUE(edits.entries().empty()) << "a page that goes takes its entry with it";

    // A page never shown registers nothing.
    Page hidden(edits, "blocking");
    hidden.registration->update({{"dns", "on"}}, std::nullopt);
    EXPECT_TRUE(edits.entries().empty());
}

// Both handlers change the store while revertAll() is at work, since each ends in an update that
// removes its own entry. Walking the entries must survive this: neither page may be skipped or
// called twice. Page b has a problem and no commands, and is reverted all the same.
TEST(PageEdits, RevertAllRunsEveryRevertOnce) {
    PageEdits edits;
    Page a(edits, "admin"), b(edits, "breaks");
    a.widget.show();
    b.widget.show();
    a.registration->update({{"x"}}, std::nullopt);
    b.registration->update({}, "bad");
    edits.revertAll();
    EXPECT_EQ(a.reverts, 1);
    EXPECT_EQ(b.reverts, 1);
    EXPECT_TRUE(edits.entries().empty());
}

TEST(PageSaveBarTexts, CountsCommandsAndSaysWhenMoreTimeComes) {
    EXPECT_EQ(PageSaveBar::countText(1), "1 unsaved change");
    EXPECT_EQ(PageSaveBar::countText(3), "3 unsaved changes");
    EXPECT_EQ(PageSaveBar::hintText(std::nullopt), "Stricter limits apply at once. More time takes effect later.");
    Snapshot s;
    // The delay is in seconds: 21600 / 3600 gives the 6 hours in the text. Without a value, as in
    // the call above with nullopt, the hint falls back to "later".
    s.looseningDelay = 21600;
    EXPECT_EQ(PageSaveBar::hintText(s.moreTimeTakesEffect()),
              "Stricter limits apply at once. More time takes effect in 6 hours.");
}

// The tests here call serve() before make(), so the answers are in place when the model is built.
class SaveBar : public test::SettingsFixture {};

TEST_F(SaveBar, ShowsTheCountOrTheFirstProblem) {
    Snapshot s;
    s.looseningDelay = 21600;
    serve(s);
    make();
    ASSERT_TRUE(model->snap());
    PageEdits edits;
    PageSaveBar bar(*model, edits);

    // One entry with three commands gives "3 unsaved changes": the bar counts commands, not
    // entries.
    edits.put("admin", {{{"admin-rule", "window", "30m"}, {"admin-rule", "pause", "5m"}, {"admin-rule", "per-day", "3"}},
                        std::nullopt, {}});
    EXPECT_EQ(bar.titleLabel()->text(), "3 unsaved changes");
    EXPECT_EQ(bar.hintLabel()->text(), "Stricter limits apply at once. More time takes effect in 6 hours.");
    EXPECT_EQ(bar.dotColour(), Brand::cobalt);
    EXPECT_TRUE(bar.saveButton()->isEnabled());

    // A problem without commands: the orange dot, its text alone, no Save; Revert stays.
    edits.put("set.news", {{}, "Open it on at least one day.", {}});
    // The three commands of admin are still in the store, yet one problem anywhere replaces the
    // count and switches Save off. Of the two problems this one shows, because "breaks" sorts
    // before "set.news".
    edits.put("breaks", {{}, "The break can't be longer than the time it's measured in.", {}});
    EXPECT_EQ(bar.titleLabel()->text(), "The break can't be longer than the time it's measured in.");
    // The bar itself is never shown in this test, so isVisible() would be false whatever the bar
    // did. isHidden() tells the label's own state.
    EXPECT_TRUE(bar.hintLabel()->isHidden());
    EXPECT_EQ(bar.dotColour(), ui::Look::orange);
    EXPECT_FALSE(bar.saveButton()->isEnabled());
    EXPECT_TRUE(bar.revertButton()->isEnabled());
}

TEST_F(SaveBar, WithoutASnapshotMoreTimeTakesEffectLater) {
    serve(std::nullopt);
    make();
    ASSERT_FALSE(model->snap());
    PageEdits edits;
    PageSaveBar bar(*model, edits);
    edits.put("admin", {{{"admin-rule", "window", "30m"}}, std::nullopt, {}});
    EXPECT_EQ(bar.titleLabel()->text(), "1 unsaved change");
    EXPECT_EQ(bar.hintLabel()->text(), "Stricter limits apply at once. More time takes effect later.");
}

TEST_F(SaveBar, SaveSendsInIdentifierOrderAndRevertsOnlyWhatWasAnsweredOk) {
    // words[0] is "change" and words[1] the first word of the page's command, so the set.news
    // entry is refused and the other two are accepted.
    serve(Snapshot{}, [](const Words& words) {
        if (words.size() > 1 && words[1] == "set") return Reply{false, "No set is called news."};
        return Reply{true, "Saved."};
    });
    make();
    PageEdits edits;
    Page setPage(edits, "set.news"), admin(edits, "admin"), total(edits, "total");
    // The widgets must show before the updates, as a hidden page registers nothing.
    for (Page* page : {&setPage, &admin, &total}) page->widget.show();
    setPage.registration->update({{"set", "news", "per-day", "3"}}, std::nullopt);
    total.registration->update({{"total", "2h"}}, std::nullopt);
    admin.registration->update({{"admin-rule", "window", "30m"}}, std::nullopt);
    // The entries are already in the store when the bar is built, so no entriesChanged tells it
    // about them.
    PageSaveBar bar(*model, edits);
    // The list of commands is compared as a whole below, so whatever was sent before the click has
    // to be gone.
    daemon->clear();

    QTest::mouseClick(bar.saveButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "admin-rule", "window", "30m"},
                                              {"change", "set", "news", "per-day", "3"},
                                              {"change", "total", "2h"}}));
    EXPECT_EQ(admin.reverts, 1);
    EXPECT_EQ(total.reverts, 1);
    // The refusal falls on the second of three commands. The third is still sent, and its page is
    // reverted: one refused entry does not stop the rest.
    EXPECT_EQ(setPage.reverts, 0) << "a refused change keeps its draft";
    ASSERT_EQ(edits.entries().size(), 1u);
    EXPECT_TRUE(edits.entries().count("set.news"));
    // One line for each command, in the order of sending: admin, set.news, total.
    EXPECT_EQ(model->lastReply(), "Saved.\nNo set is called news.\nSaved.");
}

TEST_F(SaveBar, ReturnSavesButNotWhileBusy) {
    serve(Snapshot{});
    make();
    PageEdits edits;
    // Declared after the store, so the window and the bar its layout gave it are destroyed while
    // the store still exists.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new PageSaveBar(*model, edits);
    layout->addWidget(bar);
    Page admin(edits, "admin");
    admin.widget.show();
    admin.registration->update({{"admin-rule", "per-day", "3"}}, std::nullopt);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::patienceMs));

    // Holding the answer to "freeze" keeps the model busy for as long as the test needs, without
    // relying on timing.
    daemon->hold("freeze");
    model->send({"freeze", "30m"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->held() == 1; }, test::patienceMs));
    ASSERT_TRUE(model->busy());
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    QTest::keyClick(&window, Qt::Key_Return);
    // Nothing signals that a key press was ignored. The short wait gives a wrongly sent change
    // time to reach the daemon before the check that none came.
    QTest::qWait(50);
    EXPECT_TRUE(daemon->requests("change").empty());
    EXPECT_EQ(admin.reverts, 0);

    daemon->releaseAll();
    finish();
    // The same key now saves the entry that was pending all along: the press during the busy time
    // neither dropped it nor queued a second change, as exactly one request is expected.
    QTest::keyClick(&window, Qt::Key_Return);
    finish();
    EXPECT_EQ(daemon->requests("change"), (std::vector<Words>{{"change", "admin-rule", "per-day", "3"}}));
    EXPECT_EQ(admin.reverts, 1);
}

}  // namespace
}  // namespace quindle
