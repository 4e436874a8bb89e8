// The Blocking pane: list edits sent at once, the three switches as a draft saved by the save
// bar and rebased switch by switch, and the Dock switch that only writes the app's default.

#include <algorithm>
#include <fstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "ground/DockFade.h"
#include "settings/BlockingPane.h"
#include "settings/SettingsView.h"
#include "ui/AddMembersSheet.h"
#include "ui/AddSitesSheet.h"
#include "ui/Chip.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SitesEditor.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using test::Words;
using test::removal;
using Value = platform::UserDefaults::BooleanValue;

Snapshot sample() {
    Snapshot s;
    s.dns = true;
    s.safeSearch = false;
    s.blocklist = true;
    s.looseningDelay = 86400;
    s.alwaysBlocked = {"4chan.org", "netflix.com", "www.netflix.com"};
    s.alwaysApps = {"com.example.chess"};
    s.alwaysCategories = {"gambling"};
    s.allowed = {"wikipedia.org"};
    return s;
}

/// `s` with `n` more sites on each list: "blocked<i>.example" and "allowed<i>.example".
Snapshot withLongLists(Snapshot s, int n) {
    for (int i = 0; i < n; ++i) {
        s.alwaysBlocked.push_back("blocked" + std::to_string(i) + ".example");
        s.allowed.push_back("allowed" + std::to_string(i) + ".example");
    }
    return s;
}

class BlockingPaneTest : public test::SettingsFixture {
protected:
    platform::UserDefaults defaults() const { return platform::UserDefaults::inFile(root / "bar.json"); }

    /// The pane on the model's snapshot, shown so that its page entry registers.
    BlockingPane& open() {
        pane = std::make_unique<BlockingPane>(*model, *model->snap(), edits,
                                              BlockingPane::Dock{defaults(), [this] { ++applied; }});
        pane->resize(780, 900);
        pane->show();
        return *pane;
    }

    /// The pane as the settings window shows it, in the page's scroll area beside the sidebar.
    BlockingPane& built() {
        window = std::make_unique<SettingsView>(
            *model, SettingsView::PaneMakers{{SettingsView::Pane::blocking, BlockingPane::maker({defaults(), [] {}})}});
        window->setPane(SettingsView::Pane::blocking);
        window->resize(920, 600);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), test::patienceMs));
        QApplication::processEvents();
        auto* shown = dynamic_cast<BlockingPane*>(window->paneView());
        EXPECT_TRUE(shown);
        for (QWidget* up = shown; up && !page; up = up->parentWidget()) page = qobject_cast<QScrollArea*>(up);
        EXPECT_TRUE(page);
        return *shown;
    }
    /// Whether `r` of `w` shows whole: within `frame` (what shows of its list) and the page in view.
    bool seen(QWidget* w, const QRect& r, QWidget* frame) const {
        const QRect inFrame(w->mapTo(frame, r.topLeft()), r.size());
        const QRect inPage(w->mapTo(page->viewport(), r.topLeft()), r.size());
        return frame->rect().contains(inFrame) && page->viewport()->rect().contains(inPage);
    }

    ui::MemberTile* tile(const std::string& id) const {
        for (ui::MemberTile* t : pane->blockedStrip()->tiles())
            if (t->property("member").toString().toStdString() == id) return t;
        return nullptr;
    }

    static ui::SitesEditor::SiteChip* chipIn(QWidget* chip) { return dynamic_cast<ui::SitesEditor::SiteChip*>(chip); }

    ui::PageEdits edits;
    std::unique_ptr<BlockingPane> pane;
    std::unique_ptr<SettingsView> window;
    QScrollArea* page = nullptr;  ///< the page around the built pane
    int applied = 0;
};

TEST(BlockingPaneTexts, TheAllowedNoteSaysWhenAnAdditionTakesEffect) {
    Snapshot s = sample();
    EXPECT_EQ(BlockingPane::allowedNote(s),
              "Categories and the adult block list never block these. A site in a set still follows that set. "
              "Adding one takes effect in 1 day.");
}

TEST(MembersStripRules, RemovalsOfTheListAloneAndServicesOnlyWhenWhollyLeaving) {
    Snapshot s = sample();
    s.pending = {removal(1, "always", {"4chan.org", "netflix.com"}, {"com.example.chess"}),
                 removal(2, "news", {"www.netflix.com"}), removal(3, "", {"www.netflix.com"})};
    s.pending[2].set.reset();
    const auto r = ui::MembersStrip::removing(&s, "always");
    EXPECT_EQ(r.sites, (std::set<std::string>{"4chan.org", "netflix.com"}));
    EXPECT_EQ(r.apps, std::set<std::string>{"com.example.chess"});
    EXPECT_TRUE(ui::MembersStrip::removing(nullptr, "always").sites.empty());

    const auto members = ui::Member::list(s.alwaysBlocked, s.alwaysApps, s.alwaysCategories);
    std::vector<std::string> leaving;
    for (const auto& m : members)
        if (ui::MembersStrip::isRemoving(m, r)) leaving.push_back(m.id());
    EXPECT_EQ(leaving, (std::vector<std::string>{"app:com.example.chess", "site:4chan.org"}))
        << "Netflix keeps its badge while one of its two listed hosts stays";
}

TEST_F(BlockingPaneTest, ListEditsGoToTheDaemonAtOnce) {
    Snapshot s = sample();
    s.pending = {removal(7, "always", {"4chan.org"}), removal(8, "news", {}, {"com.example.chess"})};
    serve(s);
    make();
    open();
    daemon->clear();

    // Several sites from the strip's sheet: one command.
    pane->blockedStrip()->openSheet();
    ASSERT_TRUE(pane->blockedStrip()->sheet());
    pane->blockedStrip()->sheet()->siteField()->setText("a.com, b.com 4chan.org");
    pane->blockedStrip()->sheet()->submit();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "always", "add", "a.com", "b.com"}}));

    // The app stays, whatever another set's waiting changes say; the site waiting to leave is marked.
    daemon->clear();
    QWidget* app = tile("app:com.example.chess");
    ASSERT_TRUE(app);
    ASSERT_TRUE(ui::MembersStrip::badge(app));
    EXPECT_EQ(ui::MembersStrip::badge(app)->toolTip(), "Remove com.example.chess");
    ui::MembersStrip::badge(app)->click();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "always", "apps", "remove", "com.example.chess"}}));

    ui::MemberTile* site = tile("site:4chan.org");
    ASSERT_TRUE(site);
    EXPECT_FALSE(ui::MembersStrip::badge(site));
    EXPECT_EQ(site->toolTip(), ui::MembersStrip::leavingTooltip);
    EXPECT_EQ(site->subtitleText(), "removing");
    EXPECT_EQ(site->iconOpacity(), 0.35);
    EXPECT_EQ(site->nameOpacity(), 0.5);

    // Always allowed: additions in one command, removals one site each.
    daemon->clear();
    pane->allowedEditor()->openSheet();
    pane->allowedEditor()->sheet()->field()->setText("khanacademy.org\nduolingo.com");
    pane->allowedEditor()->sheet()->submit();
    finish();
    chipIn(pane->allowedEditor()->chips().front())->removeButton()->click();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "allow", "add", "khanacademy.org", "duolingo.com"},
                                              {"change", "allow", "remove", "wikipedia.org"}}));
    EXPECT_TRUE(edits.entries().empty()) << "list edits are not drafts";
}

TEST_F(BlockingPaneTest, TheTwoListsEndAtOneHeightWithTheSmallAddButton) {
    serve(sample());
    make();
    open();
    QApplication::processEvents();
    QWidget* blocked = pane->blockedColumn();
    QWidget* allowed = pane->allowedEditor()->parentWidget();
    while (allowed && !dynamic_cast<ui::RowGroup*>(allowed)) allowed = allowed->parentWidget();
    ASSERT_TRUE(blocked && allowed);
    EXPECT_EQ(blocked->geometry().bottom(), allowed->geometry().bottom());
    EXPECT_EQ(blocked->geometry().top(), allowed->geometry().top());
    auto* add = pane->allowedEditor()->findChild<QPushButton*>("addSites");
    ASSERT_TRUE(add);
    EXPECT_EQ(QFontInfo(add->font()).pixelSize(), 11) << "the small control size";
}

TEST_F(BlockingPaneTest, SwitchesAreADraftSavedInOrder) {
    serve(sample());
    make();
    open();
    daemon->clear();
    EXPECT_TRUE(pane->switches().draft());
    EXPECT_TRUE(pane->dnsRow()->toggle()->isChecked());
    EXPECT_FALSE(pane->safeSearchRow()->toggle()->isChecked());
    EXPECT_TRUE(edits.entries().empty());

    pane->blocklistRow()->toggle()->click();
    pane->safeSearchRow()->toggle()->click();
    EXPECT_EQ(edits.commands(), (ui::Commands{{"safesearch", "on"}, {"blocklist", "off"}}));
    ASSERT_EQ(edits.entries().count(BlockingPane::entry), 1u);
    EXPECT_TRUE(commands().empty()) << "nothing before Save";

    daemon->clear();
    edits.save(*model);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "safesearch", "on"}, {"change", "blocklist", "off"}}));
}

TEST_F(BlockingPaneTest, AnUntouchedSwitchFollowsTheDaemonAndRevertRestoresAll) {
    serve(sample());
    make();
    open();
    pane->safeSearchRow()->toggle()->click();

    // The DNS filter turned off elsewhere shows, and Save does not turn it back on.
    Snapshot changed = sample();
    changed.dns = false;
    serve(changed);
    poll();
    EXPECT_FALSE(pane->dnsRow()->toggle()->isChecked());
    EXPECT_TRUE(pane->safeSearchRow()->toggle()->isChecked());
    EXPECT_EQ(edits.commands(), (ui::Commands{{"safesearch", "on"}}));

    pane->blocklistRow()->toggle()->click();
    pane->dnsRow()->toggle()->click();
    edits.revertAll();
    EXPECT_FALSE(pane->dnsRow()->toggle()->isChecked());
    EXPECT_FALSE(pane->safeSearchRow()->toggle()->isChecked());
    EXPECT_TRUE(pane->blocklistRow()->toggle()->isChecked());
    EXPECT_TRUE(edits.entries().empty());

    // Flipping back to the saved value leaves nothing to save.
    pane->safeSearchRow()->toggle()->click();
    pane->safeSearchRow()->toggle()->click();
    EXPECT_TRUE(edits.entries().empty());
}

TEST_F(BlockingPaneTest, TheDockSwitchWritesTheDefaultAndAppliesSendingNothing) {
    serve(sample());
    make();
    open();
    daemon->clear();
    EXPECT_EQ(defaults().booleanValue(DockFade::fadeClosedApps), Value::absent);
    EXPECT_TRUE(pane->fadeRow()->toggle()->isChecked()) << "never written reads as on";

    pane->fadeRow()->toggle()->click();
    EXPECT_EQ(defaults().booleanValue(DockFade::fadeClosedApps), Value::no);
    EXPECT_EQ(applied, 1);
    pane->fadeRow()->toggle()->click();
    EXPECT_EQ(defaults().booleanValue(DockFade::fadeClosedApps), Value::yes);
    EXPECT_EQ(applied, 2);
    settle();
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(edits.entries().empty());
}

TEST_F(BlockingPaneTest, AnUnreadableDefaultsFileReadsAsOn) {
    serve(sample());
    make();
    {
        std::ofstream(root / "bar.json") << "{\"fadeClosedApps\": fal";
    }
    open();
    EXPECT_TRUE(pane->fadeRow()->toggle()->isChecked());
}

TEST_F(BlockingPaneTest, AKeyboardAloneReachesAndRemovesTheLastSiteOfEachLongList) {
    Snapshot s = sample();
    s.alwaysBlocked.clear();
    s.alwaysApps.clear();
    s.alwaysCategories.clear();
    s.allowed.clear();
    s = withLongLists(s, 6000);
    serve(s);
    make();
    open();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get(), test::patienceMs));
    daemon->clear();
    auto press = [](int key) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : QApplication::activeWindow(), static_cast<Qt::Key>(key));
    };
    auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) press(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };

    // A screen reader is told each list, its name and its length.
    ui::MemberList* blocked = pane->blockedStrip()->list();
    ui::MemberList* allowed = pane->allowedEditor()->list();
    for (auto [list, name] : {std::pair{blocked, "Always blocked"}, std::pair{allowed, "Always allowed"}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::List);
        EXPECT_EQ(a->text(QAccessible::Name), name);
        EXPECT_EQ(a->childCount(), 6000) << name;
    }

    // Tab reaches the blocked list; End its last site; Delete removes it.
    ASSERT_TRUE(tabTo(blocked));
    press(Qt::Key_End);
    press(Qt::Key_Delete);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "always", "remove", "blocked5999.example"}}));

    // Tab goes on from the last site's badge to the allowed list; End, Tab to its last chip's
    // button, Space.
    daemon->clear();
    ASSERT_TRUE(tabTo(allowed));
    press(Qt::Key_End);
    press(Qt::Key_Tab);
    ASSERT_EQ(allowed->current(), (ui::MemberList::Stop{5999, true}));
    press(Qt::Key_Space);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "allow", "remove", "allowed5999.example"}}));
}

TEST_F(BlockingPaneTest, TheKeyboardReachesTheAddTileBeforeTheListHoweverFarTheListIsScrolled) {
    Snapshot s = withLongLists(sample(), 6000);
    serve(s);
    make();
    ui::MembersStrip* strip = built().blockedStrip();
    ASSERT_TRUE(page);
    ui::MemberList* list = strip->list();
    QAbstractButton* add = strip->addTile();
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    };
    QScrollBar* scroller = strip->scroller();
    ASSERT_TRUE(scroller->isVisible());

    // Scrolled to its end, the list still comes after its Add tile: the first Tab from the
    // sidebar lands there, and brings the tile into view.
    scroller->setValue(scroller->maximum());
    window->sidebar()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), add);
    EXPECT_TRUE(seen(add, add->rect(), strip));
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->current(), (ui::MemberList::Stop{0, false}));

    // Scrolled away from the first member (a wheel), Shift-Tab from it reaches the tile.
    scroller->setValue(scroller->maximum());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), add);
    EXPECT_TRUE(seen(add, add->rect(), strip));
    press(Qt::Key_Space);
    EXPECT_TRUE(strip->sheet()) << "the tile opens the add sheet";
    if (strip->sheet()) strip->sheet()->reject();

    // The member the keyboard goes to comes into view on the page as well as in the list: the
    // first, at the list's top, with the page scrolled down past it.
    list->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_End);
    ASSERT_EQ(list->current(), (ui::MemberList::Stop{6003, false}));
    EXPECT_TRUE(seen(list, list->at(6003).translated(0, -scroller->value()), strip));
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    ASSERT_LT(list->mapTo(page->viewport(), QPoint()).y(), 0) << "the page is not scrolled past the list's top";
    press(Qt::Key_Home);
    ASSERT_EQ(list->current(), (ui::MemberList::Stop{0, false}));
    EXPECT_TRUE(seen(list, list->at(0).translated(0, -scroller->value()), strip));
}

TEST_F(BlockingPaneTest, ArrowsAndPagesMoveThroughEachLongListAsShownWhichFollowsAndMakesOnlyWhatShows) {
    serve(withLongLists(sample(), 6000));
    make();
    BlockingPane& shown = built();
    ASSERT_TRUE(page);
    ui::MembersStrip* strip = shown.blockedStrip();
    ui::SitesEditor* editor = shown.allowedEditor();
    QScrollBar* pageBar = page->verticalScrollBar();

    // What each list makes: the widgets of the members in its view, a few of its thousands.
    struct List {
        const char* name;
        ui::MemberList* list;
        QWidget* frame;  // what shows of the list
        std::function<std::vector<QWidget*>()> made;
    };
    const std::vector<List> lists{
        {"always blocked", strip->list(), strip,
         [&] { return std::vector<QWidget*>(strip->tiles().begin(), strip->tiles().end()); }},
        {"always allowed", editor->list(), editor->list(), [&] { return editor->chips(); }}};
    // Each key's move from the member before, as lines of the list (members of a line left to right).
    enum class Move { next, lineDown, pageDown, last, pageUp, lineUp, previous, first };
    const std::vector<std::pair<int, Move>> keys{
        {Qt::Key_Right, Move::next},    {Qt::Key_Down, Move::lineDown},   {Qt::Key_PageDown, Move::pageDown},
        {Qt::Key_PageDown, Move::pageDown}, {Qt::Key_End, Move::last},   {Qt::Key_PageUp, Move::pageUp},
        {Qt::Key_Up, Move::lineUp},     {Qt::Key_Left, Move::previous},  {Qt::Key_Home, Move::first}};
    for (const List& l : lists) {
        ui::MemberList* list = l.list;
        const size_t count = list->count();
        ASSERT_GE(count, 6000u) << l.name;
        list->setFocus(Qt::OtherFocusReason);
        // The page scrolled down past the list's first line: the keyboard brings it back.
        pageBar->setValue(pageBar->maximum());
        ASSERT_FALSE(seen(list, list->at(0).translated(0, -list->offset()), l.frame)) << l.name;
        QTest::keyClick(list, Qt::Key_Home);
        for (const auto& [key, move] : keys) {
            const size_t before = list->current().index;
            QTest::keyClick(list, static_cast<Qt::Key>(key));
            QApplication::processEvents();
            const size_t at = list->current().index;
            const int down = list->at(at).top() - list->at(before).top();
            const int line = list->at(before).height();
            switch (move) {
            case Move::next: EXPECT_EQ(at, before + 1) << l.name; break;
            case Move::previous: EXPECT_EQ(at + 1, before) << l.name; break;
            case Move::lineDown: EXPECT_TRUE(down > 0 && down < 2 * line) << l.name << ": " << down; break;
            case Move::lineUp: EXPECT_TRUE(-down > 0 && -down < 2 * line) << l.name << ": " << down; break;
            // A page: the lines in view less the one the keyboard leaves, which stays in sight.
            case Move::pageDown: EXPECT_TRUE(down >= 2 * line && down <= list->room()) << l.name << ": " << down; break;
            case Move::pageUp: EXPECT_TRUE(-down >= 2 * line && -down <= list->room()) << l.name << ": " << down; break;
            case Move::last: EXPECT_EQ(at, count - 1) << l.name; break;
            case Move::first: EXPECT_EQ(at, 0u) << l.name; break;
            }
            EXPECT_TRUE(list->hasFocus() && list->ringOn(at, false)) << l.name << ", key " << key;
            // The list and the page follow, and what is made is what shows.
            EXPECT_TRUE(seen(list, list->at(at).translated(0, -list->offset()), l.frame)) << l.name << ", key " << key;
            const std::vector<QWidget*> made = l.made();
            EXPECT_LT(made.size(), 200u) << l.name;
            for (QWidget* w : made)
                EXPECT_TRUE(QRect(QPoint(), l.frame->size()).intersects(QRect(w->mapTo(l.frame, QPoint()), w->size())))
                    << l.name << ", key " << key << ": a member out of view is made";
        }
    }
}

TEST_F(BlockingPaneTest, EachListKeepsItsPlaceWhenAMemberComesOrGoes) {
    Snapshot s = withLongLists(sample(), 600);
    serve(s);
    make();
    open();
    QApplication::processEvents();
    ui::SitesEditor* editor = pane->allowedEditor();
    QWidget* box = editor->chipsBox();
    auto* allowedScroller = box->findChild<QScrollBar*>("scroller");
    QScrollBar* blockedScroller = pane->blockedStrip()->scroller();
    ASSERT_TRUE(allowedScroller && allowedScroller->isVisible() && blockedScroller->isVisible());
    allowedScroller->setValue(allowedScroller->maximum() / 2);
    blockedScroller->setValue(blockedScroller->maximum() / 2);
    const int allowedAt = allowedScroller->value(), blockedAt = blockedScroller->value();

    // One allowed site goes, one comes; one blocked site comes: each list stays where it was.
    s.allowed.erase(s.allowed.begin() + 5);
    s.allowed.push_back("new.example");
    s.alwaysBlocked.push_back("new.example");
    serve(s);
    poll();
    ASSERT_EQ(editor->sites(), s.allowed);
    EXPECT_EQ(pane->allowedEditor(), editor);
    EXPECT_EQ(editor->chipsBox(), box);
    EXPECT_EQ(allowedScroller->value(), allowedAt);
    EXPECT_EQ(blockedScroller->value(), blockedAt);

    // The waiting period changes: the note follows, the lists stay.
    s.looseningDelay = 3600;
    serve(s);
    poll();
    EXPECT_EQ(allowedScroller->value(), allowedAt);
    const auto notes = pane->findChildren<QLabel*>("note");
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](QLabel* l) {
        return l->text().toStdString() == BlockingPane::allowedNote(s);
    }));
}

TEST_F(BlockingPaneTest, TheSettingsWindowShowsThePaneItIsPluggedWith) {
    serve(sample());
    make();
    {
        SettingsView view(*model, {{SettingsView::Pane::blocking, BlockingPane::maker({defaults(), [this] { ++applied; }})}});
        view.setPane(SettingsView::Pane::blocking);
        EXPECT_TRUE(dynamic_cast<BlockingPane*>(view.paneView()));
    }
}

}  // namespace
}  // namespace quindle
