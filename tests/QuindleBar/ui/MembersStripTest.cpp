// The members strip of a set, its add-members sheet and a category's names sheet: what they show,
// what each pick sends, and the names sheet's requests of its own.

#include <future>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>


#include "SettingsTesting.h"
#include "base/Message.h"
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#pragma pop_macro("slots")
#include "Patience.h"
#include "ui/AddMembersSheet.h"
#include "ui/CategoryNamesSheet.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/Look.h"
#include "ui/PickTile.h"
#include "ui/ScreenKit.h"

namespace quindle {
namespace {

using test::Words;
using test::removal;
using ui::AddMembersSheet;
using ui::CategoryNamesSheet;
using ui::Member;
using ui::MembersStrip;

// Drives the strip and its sheets by clicks, keys and typed text, and compares the requests that
// come out with the expected ones. Tests that build a strip call serve() and make() first, because
// strip() dereferences the model; each further strip() replaces the one before, while the recorded
// calls run on until a test clears them. Texts and filters that need no widget are checked through
// static functions without the fixture. The names sheet is instead handed a function that answers
// its requests, backed by the fixture's daemon or by a lambda.
SiteCategories::Category category(std::string_view id) { return *SiteCategories::named(id); }

// An empty kind stands for an app without one, which appLine shows as "app".
AppInfo app(std::string id, std::string name, std::string kind = "") { return {std::move(id), std::move(name), std::move(kind), ""}; }

Words operator+(Words a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The callbacks only record: nothing they are asked is applied, so a removed member stays in the
// strip until a test passes new lists to setLists.
class MembersTest : public test::SettingsFixture {
protected:
    // Counts are expected with commas, as in "12,480 sites", so they must not depend on the
    // machine's locale. The default holds for the whole process, not just for this fixture.
    MembersTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    /// A shown strip of the list "news" in the served snapshot, which records what it is asked.
    MembersStrip& strip(MembersStrip::Lists lists, const Snapshot* s, MembersStrip::Options options = {}) {
        MembersStrip::Actions a;
        a.addSites = [this](std::vector<std::string> sites) { calls.push_back(Words{"addSites"} + sites); };
        a.removeSite = [this](const std::string& x) { calls.push_back({"removeSite", x}); };
        a.addApp = [this](const std::string& x) { calls.push_back({"addApp", x}); };
        a.removeApp = [this](const std::string& x) { calls.push_back({"removeApp", x}); };
        a.addCategory = [this](const std::string& x) { calls.push_back({"addCategory", x}); };
        a.removeCategory = [this](const std::string& x) { calls.push_back({"removeCategory", x}); };
        // The new strip is built before the old one is deleted; after that, references, tiles and
        // sheets from an earlier call dangle.
        shown = std::make_unique<MembersStrip>(*model, std::move(lists), "a.com", MembersStrip::removing(s, "news"),
                                               std::move(a), options);
        shown->show();
        return *shown;
    }

    // Lists the members that have a tile now, in tile order. In a long list that is only the part
    // in view; members() gives the whole.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (QWidget* t : shown->tiles()) out.push_back(t->property("member").toString().toStdString());
        return out;
    }
    // Null when the member has no tile, whether it isn't in the lists or is only scrolled out of
    // view, so null alone doesn't tell that it is gone.
    ui::MemberTile* tile(const std::string& id) const {
        for (ui::MemberTile* t : shown->tiles())
            if (t->property("member").toString().toStdString() == id) return t;
        return nullptr;
    }

    // Declared before the strip so that it is destroyed after it: the strip's callbacks write
    // here.
    std::vector<Words> calls;
    std::unique_ptr<MembersStrip> shown;
};

TEST_F(MembersTest, TilesInMemberOrderWithServicesAsOne) {
    serve(Snapshot{});
    make();
    EXPECT_TRUE(strip({}, nullptr).tiles().empty());
    // The Add tile is there without any members, or an empty set would offer no way to a first
    // one.
    ASSERT_TRUE(shown->addTile());

    strip({{}, {"com.example.chess"}, {"news", "no-such-kind", "social"}}, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"cat:news", "cat:social", "app:com.example.chess"}));

    // Two of Netflix's three hosts: one tile, whose badge removes both, host by host.
    strip({{"netflix.com", "www.netflix.com", "a.com"}, {}, {}}, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"svc:Netflix", "site:a.com"}));
    EXPECT_EQ(tile("svc:Netflix")->subtitleText(), "2 of 3 sites");
    EXPECT_EQ(MembersStrip::badge(tile("svc:Netflix"))->accessibleName(), "Remove Netflix");
    MembersStrip::badge(tile("svc:Netflix"))->click();
    // The whole record is compared, so this also shows that building the three strips sent
    // nothing.
    EXPECT_EQ(calls, (std::vector<Words>{{"removeSite", "netflix.com"}, {"removeSite", "www.netflix.com"}}));

    // A long site name breaks before its last two parts, not before its last one.
    strip({{"video.example.com", "a.com"}, {}, {}}, nullptr);
    // The line break is only in the drawn text; the accessible name stays in one piece.
    EXPECT_EQ(tile("site:video.example.com")->nameText(), "video.\nexample.com");
    EXPECT_EQ(tile("site:video.example.com")->accessibleName(), "video.example.com");
    EXPECT_EQ(tile("site:a.com")->nameText(), "a.com");
}

TEST_F(MembersTest, ALongListShowsTheRowsInViewAndFollowsAChangeByDifference) {
    serve(Snapshot{});
    make();
    std::vector<std::string> sites;
    for (int i = 0; i < 3000; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    MembersStrip& st = strip({sites, {}, {}}, nullptr);
    // The strip is a window of its own with no layout around it, so the test gives it the height
    // it asks for at this width.
    st.resize(420, st.heightForWidth(420));
    // The shown members, as the strip lists them from its first tile on.
    auto shownFrom = [&](const std::vector<std::string>& list, size_t first) {
        // The length is taken from the strip's own tile count, so this compares which members show
        // and in what order, not how many; the count is bounded separately.
        std::vector<std::string> out;
        for (size_t i = first; i < first + shown->tiles().size() && i < list.size(); ++i)
            out.push_back("site:" + list[i]);
        return out;
    };

    ASSERT_EQ(st.members().size(), 3000u);
    EXPECT_TRUE(st.scroller()->isVisible());
    EXPECT_LE(st.height(), st.heightForWidth(420));
    const size_t inView = st.tiles().size();
    EXPECT_GE(inView, 3u);
    // The bound allows six columns and one row more than rowsInView, far below the 3000 members.
    EXPECT_LE(inView, 6u * (MembersStrip::rowsInView + 1)) << "only the rows in view have tiles";
    EXPECT_EQ(ids(), shownFrom(sites, 0));
    // tilesMade counts tiles ever created, not those standing, so equality means that none was
    // made and thrown away on the way to the first view.
    EXPECT_EQ(st.tilesMade(), inView);

    // Scrolled to the end: the last members have tiles, the first ones none.
    st.scrollTo(2999);
    EXPECT_TRUE(tile("site:site2999.example"));
    EXPECT_FALSE(tile("site:site0.example"));
    // Back at the top, because the changes that follow are made at the front and must fall in view
    // to cost a tile.
    st.scroller()->setValue(0);
    EXPECT_EQ(ids(), shownFrom(sites, 0));

    // One site added where it shows: its tile is the one made; the others are kept.
    std::vector<std::string> more = sites;
    more.insert(more.begin(), "added.example");
    size_t made = st.tilesMade();
    st.setLists({more, {}, {}}, {});
    // With n tiles, the new member takes the first place and the old first n - 1 move along with
    // their tiles; the nth drops out of view. Rebuilding the view would count n here.
    EXPECT_EQ(st.tilesMade() - made, 1u);
    EXPECT_EQ(ids(), shownFrom(more, 0));

    // Taken out again: one tile comes into view at the end.
    made = st.tilesMade();
    st.setLists({sites, {}, {}}, {});
    EXPECT_LE(st.tilesMade() - made, 1u);
    EXPECT_EQ(ids(), shownFrom(sites, 0));

    // One member leaving: its tile alone is made again, without its badge.
    made = st.tilesMade();
    st.setLists({sites, {}, {}}, {.sites = {"site1.example"}});
    // The lists are the same as before and only the leaving members differ, so the difference has
    // to take in a member's state as well as its id.
    EXPECT_EQ(st.tilesMade() - made, 1u);
    EXPECT_FALSE(MembersStrip::badge(tile("site:site1.example")));
    EXPECT_TRUE(MembersStrip::badge(tile("site:site2.example")));
}

TEST_F(MembersTest, AShortListShowsWholeWithoutAScroller) {
    serve(Snapshot{});
    make();
    MembersStrip& st = strip({{"a.com", "b.com"}, {}, {}}, nullptr);
    st.resize(420, st.heightForWidth(420));
    // The scroller exists for a short list too and is only hidden, so it can be asked without a
    // null check.
    EXPECT_FALSE(st.scroller()->isVisible());
    EXPECT_EQ(ids(), (std::vector<std::string>{"site:a.com", "site:b.com"}));
    EXPECT_LT(st.heightForWidth(420), st.heightForWidth(100)) << "a narrower strip takes more rows";
}

TEST_F(MembersTest, TheTilesLeaveTheScrollerItsRoomAtEveryWidth) {
    serve(Snapshot{});
    make();
    std::vector<std::string> sites;
    for (int i = 0; i < 200; ++i) sites.push_back("s" + std::to_string(i) + ".example");
    MembersStrip& st = strip({sites, {}, {}}, nullptr);
    // Every width from two columns to eight, so that some lose a column to the scroller.
    for (int width = 170; width <= 650; ++width) {
        st.resize(width, st.heightForWidth(width));
        // Asserted, so that the first bad width ends the test instead of reporting hundreds more.
        ASSERT_TRUE(st.scroller()->isVisible()) << width;
        const int edge = st.scroller()->geometry().left();
        // Tiles are mapped to the strip because their own position is relative to their parent.
        // width() - 1 is the last pixel column: a tile 60 wide that starts at x 100 ends at 159,
        // so the scroller may start at 160 but not at 159.
        for (const ui::MemberTile* t : st.tiles())
            ASSERT_LT(t->mapTo(&st, QPoint(t->width() - 1, 0)).x(), edge) << "at width " << width;
        ASSERT_LT(st.addTile()->geometry().right(), edge) << width;
    }
}

TEST_F(MembersTest, EveryLineOfANameFitsItsTile) {
    serve(Snapshot{});
    make();
    // The check holds only while tile names are drawn in this text style; measured in another
    // font, the widths would say nothing about the tile.
    const QFontMetrics metrics(ui::Look::font(Brand::TextStyle::caption2));
    // A break at "-" or "." falls at every place of the first line as the run before it grows.
    for (const char* separator : {"-", ".", " "}) {
        for (int n = 1; n <= 16; ++n) {
            // With n = 3 and "-" this is "www-worldwide-x". Growing the first run by one wide
            // letter at a time moves the point where the line runs full across the separators.
            const std::string name = std::string(static_cast<size_t>(n), 'w') + separator + "worldwide" + separator + "x";
            strip({{name}, {}, {}}, nullptr);
            // Asserted because front() on an empty list is undefined.
            ASSERT_EQ(shown->tiles().size(), 1u);
            const ui::MemberTile* t = shown->tiles().front();
            for (const QString& line : t->nameText().split('\n'))
                EXPECT_LE(metrics.horizontalAdvance(line), t->width()) << name << ": \"" << line.toStdString() << '"';
        }
    }
}

TEST_F(MembersTest, EveryMemberIsReachedAndRemovedByKeysAndToldToAssistiveTechnology) {
    Snapshot s;
    // Site 1 is already on its way out, which gives the walk through the list one member without a
    // badge.
    s.pending = {removal(1, "news", {"site1.example"})};
    serve(s);
    make();
    std::vector<std::string> sites;
    for (int i = 0; i < 3000; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    MembersStrip& st = strip({sites, {}, {}}, &s);
    st.resize(420, st.heightForWidth(420));
    st.activateWindow();
    // Without an active window no widget has the keyboard focus, focusWidget() is null and the key
    // presses below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&st, test::patienceMs));
    ui::MemberList* list = st.list();
    using Stop = ui::MemberList::Stop;
    // Looks up the focus widget at each press, so the keys follow the focus when it passes between
    // the list and the Add tile.
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    };
    // The tile of the current member is made, in view, with the ring on it.
    auto inView = [&](size_t index) {
        for (const ui::MemberTile* t : st.tiles())
            if (t->index() == index) return t->isVisible() && QRect(QPoint(), list->size()).contains(t->geometry());
        return false;
    };

    // Tab from the Add tile enters the list at its first member, then its badge; the member on
    // its way out has none.
    st.addTile()->setFocus(Qt::TabFocusReason);
    std::vector<Stop> stops;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        // The focus widget stays the list throughout: the list moves its own current stop at each
        // Tab and lets the focus go only at its ends.
        ASSERT_EQ(QApplication::focusWidget(), list);
        stops.push_back(list->current());
    }
    EXPECT_EQ(stops, (std::vector<Stop>{{0, false}, {0, true}, {1, false}, {2, false}}));
    EXPECT_TRUE(list->ringOn(2, false));
    // The ring is drawn over the tiles while the list has the keyboard.
    const QImage ringed = list->grab().toImage();
    st.addTile()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(list->ringOn(2, false));
    // ringOn tells only what the list believes; comparing the pixels shows that the ring is really
    // painted.
    EXPECT_NE(list->grab().toImage(), ringed);
    list->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(list->current(), (Stop{2, false})) << "the list keeps its place";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    // From member 2, Shift-Tab would come to member 1's badge first; it has none, so the member
    // itself is next.
    EXPECT_EQ(list->current(), (Stop{1, false}));

    // End reaches the last member, scrolled into view; Delete removes it.
    press(Qt::Key_End);
    EXPECT_EQ(list->current(), (Stop{2999, false}));
    EXPECT_TRUE(inView(2999));
    // Bringing the last member into view has to take the scroller to its very end, not just near
    // it.
    EXPECT_EQ(st.scroller()->value(), st.scroller()->maximum());
    press(Qt::Key_Delete);
    EXPECT_EQ(calls, (std::vector<Words>{{"removeSite", "site2999.example"}}));
    // Shift-Tab reaches the badge of the one before; Space presses it.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    // The Delete was only recorded, so site2999 is still the last member and the stop before it is
    // the badge of 2998.
    EXPECT_EQ(list->current(), (Stop{2998, true}));
    press(Qt::Key_Space);
    EXPECT_EQ(calls.back(), (Words{"removeSite", "site2998.example"}));

    // Up and Page Up move by rows, Home back to the top; each member comes into view.
    const size_t columns = [&] {
        press(Qt::Key_Home);
        press(Qt::Key_Down);
        return list->current().index;
    }();
    // Also guards the remainder below: if Down had not moved, columns would be 0 and the division
    // undefined.
    ASSERT_GE(columns, 3u);
    press(Qt::Key_PageDown);
    const size_t paged = list->current().index;
    // Page Down keeps the column. Starting in the first one, it must land on a multiple of the
    // column count, as 5 to 20 would with five columns.
    EXPECT_EQ(paged % columns, 0u);
    EXPECT_GT(paged, columns);
    EXPECT_TRUE(inView(paged));
    press(Qt::Key_Right);
    EXPECT_EQ(list->current().index, paged + 1);
    press(Qt::Key_Home);
    EXPECT_EQ(list->current().index, 0u);
    EXPECT_EQ(st.scroller()->value(), 0);

    // A member added before the current one: the keyboard stays on its member.
    press(Qt::Key_Right);
    std::vector<std::string> more = sites;
    more.insert(more.begin(), "added.example");
    // The removals are passed again with the new list, so that site1.example still counts as
    // leaving when its children are checked at the end.
    st.setLists({more, {}, {}}, MembersStrip::removing(&s, "news"));
    // Home and Right had put the keyboard on site1.example at index 1; the new first member pushes
    // it to 2. Keeping the index instead would silently move the user to site0.example.
    EXPECT_EQ(list->current(), (Stop{2, false}));

    // The last stop is the last badge; before the first, Shift-Tab leaves for the Add tile.
    press(Qt::Key_End);
    press(Qt::Key_Tab);
    // The list has 3001 members by now, so the last index is 3000; End stops on the member and Tab
    // goes on to its badge.
    EXPECT_EQ(list->current(), (Stop{3000, true}));
    press(Qt::Key_Home);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), st.addTile());

    // Assistive technology is told of every member, drawn or not.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::List);
    EXPECT_EQ(a->text(QAccessible::Name), "Members");
    // The children are counted from the members, not from the tiles, of which only a few exist.
    ASSERT_EQ(a->childCount(), 3001);
    QAccessibleInterface* last = a->child(3000);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    EXPECT_EQ(last->text(QAccessible::Name), "site2999.example");
    EXPECT_EQ(last->parent(), a);
    // Parent and index must agree with child(), since assistive tools walk the tree in both
    // directions.
    EXPECT_EQ(a->indexOfChild(last), 3000);
    ASSERT_EQ(last->childCount(), 1);
    QAccessibleInterface* remove = last->child(0);
    EXPECT_EQ(remove->role(), QAccessible::Button);
    EXPECT_EQ(remove->text(QAccessible::Name), "Remove site2999.example");
    st.scroller()->setValue(0);
    // The interfaces were taken while the list stood at its end and are used after it scrolled
    // away, so they can't depend on the member's tile.
    EXPECT_TRUE(last->state().offscreen) << "its tile is not made";
    calls.clear();
    // Pressing the remove button works without a tile, by the same callback as a click on a badge.
    remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls, (std::vector<Words>{{"removeSite", "site2999.example"}}));
    // Index 2, not 1: added.example stands first and site0.example second.
    QAccessibleInterface* leaving = a->child(2);
    EXPECT_EQ(leaving->text(QAccessible::Name), "site1.example");
    EXPECT_EQ(leaving->text(QAccessible::Description), "removing");
    EXPECT_EQ(leaving->childCount(), 0) << "a member on its way out has no remove button";
}

TEST_F(MembersTest, MembersWaitingToLeaveAreMarkedForTheirOwnListOnly) {
    Snapshot s;
    // Two removals are pending, for different sets. The strip shows "news", so of these hosts and
    // apps only the first removal's may be marked, and b.com may not.
    s.pending = {removal(1, "news", {"www.netflix.com", "a.com"}, {"com.example.chess"}),
                 removal(2, "social", {"b.com"})};
    serve(s);
    make();
    strip({{"netflix.com", "www.netflix.com", "a.com", "b.com"}, {"com.example.chess"}, {}}, &s);

    // One of the service's hosts leaving leaves the service as it is.
    ASSERT_TRUE(MembersStrip::badge(tile("svc:Netflix")));
    // b.com is in this strip too, but the removal that names it belongs to "social".
    ASSERT_TRUE(MembersStrip::badge(tile("site:b.com"))) << "another set's removal";
    for (const char* id : {"site:a.com", "app:com.example.chess"}) {
        ui::MemberTile* t = tile(id);
        // Stops here if the tile is missing, since the checks after it dereference the pointer.
        ASSERT_TRUE(t) << id;
        EXPECT_FALSE(MembersStrip::badge(t)) << id;
        EXPECT_EQ(t->toolTip().toStdString(), "Leaves the set when the pending change takes effect. See Changes.");
        EXPECT_EQ(t->subtitleText(), "removing");
        EXPECT_EQ(t->iconOpacity(), 0.35);
        EXPECT_EQ(t->nameOpacity(), 0.5);
    }
}

TEST_F(MembersTest, CategorySubtitles) {
    const Member news = Member::category(category("news"));
    const Member web = Member::category(category(SiteCategories::everySite));
    // Without a snapshot there are no counts, and a category falls back to the plain word.
    EXPECT_EQ(MembersStrip::subtitle(news, nullptr), "category");
    EXPECT_EQ(MembersStrip::subtitle(web, nullptr), "everything");
    Snapshot s;
    s.categoryCounts = {{"news", 12480}, {"web", 5}};
    EXPECT_EQ(MembersStrip::subtitle(news, &s), "12,480 sites");
    // Stays "everything" although the counts also hold an entry "web".
    EXPECT_EQ(MembersStrip::subtitle(web, &s), "everything");
    EXPECT_EQ(MembersStrip::subtitle(Member::app("x"), &s), "app");
}

TEST_F(MembersTest, OpenAtOnceOpensTheSheetOnceAndClearsTheRequest) {
    serve(Snapshot{});
    make();
    model->setOpenAddFor("news");
    MembersStrip& st = strip({}, nullptr, {.allowCategories = false, .openAtOnce = true});
    ASSERT_TRUE(st.sheet());
    // Opening the sheet clears the request in the model as well; left there, it could open a sheet
    // again later.
    EXPECT_FALSE(model->openAddFor());
    st.sheet()->doneButton()->click();
    // The sheet doesn't go within the click, so its end is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !st.sheet(); }, test::patienceMs));
    // Showing the strip again is what would reopen the sheet if the option were still in force.
    st.hide();
    st.show();
    EXPECT_FALSE(st.sheet()) << "the request was used up";
    // Asked again while on screen: at once.
    st.setOpenAtOnce(true);
    EXPECT_TRUE(st.sheet());
}

TEST(AddMembersSheetRules, TabsAppsAndCategoryLines) {
    auto titles = [](bool categories) {
        std::vector<std::string> out;
        for (const auto& s : AddMembersSheet::segments(categories)) out.push_back(s.title);
        return out;
    };
    EXPECT_EQ(titles(false), (std::vector<std::string>{"Apps", "Sites", "Other site"}));
    EXPECT_EQ(AddMembersSheet::pickerWidth(false), 260);
    EXPECT_EQ(titles(true), (std::vector<std::string>{"Apps", "Sites", "Categories", "Other site"}));
    // Categories slips in before "Other site", so a tab's position depends on the flag; the tag is
    // what identifies it.
    EXPECT_EQ(AddMembersSheet::segments(true)[2].tag, AddMembersSheet::categories);
    EXPECT_EQ(AddMembersSheet::pickerWidth(true), 340);

    const std::vector<AppInfo> apps{app("com.Example.Chess", "Chess", "Games"), app("org.mozilla.firefox", "Firefox"),
                                    app("com.apple.Safari", "Safari", "Productivity")};
    auto found = [&](std::string_view search) {
        std::vector<std::string> out;
        for (const auto& a : AddMembersSheet::filteredApps(apps, search)) out.push_back(a.id);
        return out;
    };
    // A search of nothing but blanks counts as no search: all apps come back, in the order given.
    EXPECT_EQ(found("  \t "), (std::vector<std::string>{"com.Example.Chess", "org.mozilla.firefox", "com.apple.Safari"}));
    EXPECT_EQ(found("FIREfox"), std::vector<std::string>{"org.mozilla.firefox"});
    // The word is found in the app's kind; neither its name nor its id holds "games".
    EXPECT_EQ(found("games"), std::vector<std::string>{"com.Example.Chess"});
    EXPECT_EQ(found("Example"), std::vector<std::string>{}) << "a search is lower-cased, an identifier is not";
    EXPECT_EQ(found("xample"), std::vector<std::string>{"com.Example.Chess"});
    // "added" wins over the kind, which is "Games" for this app.
    EXPECT_EQ(AddMembersSheet::appLine(apps[0], {"com.Example.Chess"}), "added");
    EXPECT_EQ(AddMembersSheet::appLine(apps[1], {}), "app");
    EXPECT_EQ(AddMembersSheet::appLine(apps[2], {}), "Productivity");

    // This test has no fixture to set the locale, and the count below needs the comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Snapshot s;
    s.categoryCounts = {{"social", 12480}};
    // A snapshot without a count for the category reads the same as no snapshot at all.
    EXPECT_EQ(AddMembersSheet::categoryLine(category("news"), {}, &s), "list downloads when added");
    EXPECT_EQ(AddMembersSheet::categoryLine(category("news"), {}, nullptr), "list downloads when added");
    EXPECT_EQ(AddMembersSheet::categoryLine(category("social"), {}, &s), "12,480 sites");
    // The count is known here, and "added" still takes precedence over it.
    EXPECT_EQ(AddMembersSheet::categoryLine(category("social"), {"social"}, &s), "added");
    EXPECT_EQ(AddMembersSheet::categoryLine(category(SiteCategories::everyApp), {}, &s), "everything");
}

TEST(PickTileText, TheLineUnderTheNameTakesTwoLinesRatherThanLoseItsWords) {
    const QFontMetrics m(ui::Look::font(Brand::TextStyle::caption2));
    const QString words = "list downloads when added";
    // Room is derived from the measured text, not given in fixed pixels, so the cases hold for
    // whatever font is installed. 4 less than the whole is just too narrow for the last word.
    const int whole = m.horizontalAdvance(words);
    struct Case {
        int room, lines;
        QString shown;
    };
    const Case cases[] = {
        {whole, 2, words},                                       // fits: one line
        {whole - 4, 2, "list downloads when\nadded"},            // the last word moves down
        {m.horizontalAdvance("list downloads"), 2, "list downloads\nwhen added"},
        {whole - 4, 1, m.elidedText(words, Qt::ElideRight, whole - 4)},  // a name: one line, cut
    };
    for (const auto& c : cases) EXPECT_EQ(ui::PickTile::fitted(words, m, c.room, c.lines), c.shown) << c.room;
    // Too long for two lines: the second is cut, never a third.
    const QString two = ui::PickTile::fitted(words, m, m.horizontalAdvance("downloads"), 2);
    EXPECT_EQ(two.count('\n'), 1) << two.toStdString();
    EXPECT_TRUE(two.endsWith(QChar(0x2026))) << two.toStdString();
}

TEST_F(MembersTest, TheSheetAddsWhatIsMissingAndStaysOpen) {
    serve(Snapshot{});
    make();
    // The set holds all three Netflix hosts, one of Twitch's four, and one category: a service
    // that is complete, one that is partly there and a category that is taken.
    MembersStrip& st = strip({{"netflix.com", "www.netflix.com", "nflxvideo.net", "twitch.tv"}, {}, {"news"}}, nullptr,
                             {.allowCategories = true});
    st.openSheet();
    AddMembersSheet* sheet = st.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->picker()->titles().size(), 4u);
    // isVisibleTo asks whether the label would show with the sheet, so the answer doesn't depend
    // on the sheet being on screen.
    EXPECT_TRUE(sheet->findingLabel()->isVisibleTo(sheet)) << "no apps scanned";
    EXPECT_EQ(sheet->findingLabel()->text(), "Finding the apps on your Mac...");
    EXPECT_NE(sheet->findingLabel()->parentWidget()->findChild<ui::BusySpinner*>(), nullptr) << "it turns while it looks";

    auto serviceTile = [&](const std::string& name) -> ui::PickTile* {
        for (auto* t : sheet->tiles(AddMembersSheet::sites))
            if (t->accessibleName().toStdString() == name) return t;
        return nullptr;
    };
    ui::PickTile* netflix = serviceTile("Netflix");
    ASSERT_TRUE(netflix);
    // All of its hosts are present, so there is nothing left to add and the tile can't be clicked.
    EXPECT_FALSE(netflix->isEnabled());
    EXPECT_EQ(netflix->findChild<QLabel*>("line")->text(), "added");
    EXPECT_TRUE(netflix->findChild<QWidget*>("check"));
    ui::PickTile* twitch = serviceTile("Twitch");
    ASSERT_TRUE(twitch);
    EXPECT_EQ(twitch->findChild<QLabel*>("line")->text(), "4 sites") << "counts all of its hosts";
    twitch->click();
    // Three of the four hosts: twitch.tv is in the set already and is not sent again.
    EXPECT_EQ(calls, (std::vector<Words>{{"addSites", "www.twitch.tv", "m.twitch.tv", "ttvnw.net"}}));

    // Typed names: only the new ones; only present ones send nothing and keep the text; a name
    // that does not parse shows the parser's message.
    calls.clear();
    sheet->showSource(AddMembersSheet::otherSite);
    sheet->siteField()->setText("twitch.tv a.com");
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->submit();
    // Of the two names typed, twitch.tv is dropped as present and only a.com is sent. The field is
    // emptied only because something was sent.
    EXPECT_EQ(calls, (std::vector<Words>{{"addSites", "a.com"}}));
    EXPECT_TRUE(sheet->siteField()->text().isEmpty());
    EXPECT_TRUE(sheet->problemLabel()->isHidden());
    calls.clear();
    sheet->siteField()->setText("twitch.tv");
    sheet->submit();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sheet->problemLabel()->text(), "Already in the set.");
    EXPECT_EQ(sheet->siteField()->text(), "twitch.tv");
    sheet->siteField()->setText("not a site!");
    sheet->submit();
    EXPECT_TRUE(calls.empty());
    // The expected message is taken from the parser itself, so its wording can change without
    // touching this test. The assertion keeps std::get from throwing on a successful parse.
    const auto parsed = RuleEdits::sites("not a site!");
    ASSERT_TRUE(std::holds_alternative<quindle::Message>(parsed));
    EXPECT_EQ(sheet->problemLabel()->text().toStdString(), std::get<quindle::Message>(parsed).text);
    sheet->siteField()->setText("   ");
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // Categories: the listed one is done; another is added at once; the sheet stays.
    auto& cats = sheet->tiles(AddMembersSheet::categories);
    // Categories already in the set keep their tile; they are disabled, not left out.
    ASSERT_EQ(cats.size(), SiteCategories::all().size());
    for (auto* t : cats)
        if (t->accessibleName() == "News") {
            EXPECT_FALSE(t->isEnabled());
        }
    for (auto* t : cats)
        if (t->accessibleName() == "Social") t->click();
    EXPECT_EQ(calls.back(), (Words{"addCategory", "social"}));
    EXPECT_TRUE(st.sheet());

    // A later snapshot's lists reach the open sheet.
    st.setLists({{"netflix.com", "www.netflix.com", "nflxvideo.net", "twitch.tv", "www.twitch.tv", "m.twitch.tv",
                  "ttvnw.net"},
                 {},
                 {"news", "social"}},
                {});
    // The open sheet takes the new lists itself; it is not replaced by another.
    ASSERT_EQ(st.sheet(), sheet);
    // With these lists all four hosts are present. The tile is looked up afresh, so it doesn't
    // matter whether the sheet kept or rebuilt it.
    EXPECT_FALSE(serviceTile("Twitch")->isEnabled());
}

TEST(CategoryNamesRules, TextsOfTheSheet) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::string web = CategoryNamesSheet::coverText(category(SiteCategories::everySite));
    EXPECT_TRUE(web.ends_with("and the sites you always allow on the Blocking page.")) << web;
    EXPECT_TRUE(web.starts_with("This isn't a list. It covers everything except what your Mac needs to run"));
    EXPECT_TRUE(CategoryNamesSheet::coverText(category(SiteCategories::everyApp)).ends_with("and Quindle."));
    // An empty text marks an ordinary category, which has a list to show instead of an explanation
    // of what it covers.
    EXPECT_EQ(CategoryNamesSheet::coverText(category("news")), "");

    auto news = category("news");
    // Changes a copy, with three seeds of the test's own, so the "3" in the texts doesn't hang on
    // the catalogue.
    news.seeds = {"a.com", "b.com", "c.com"};
    EXPECT_EQ(CategoryNamesSheet::explanation(news, nullptr),
              "The list hasn't downloaded yet. 3 well-known sites are blocked meanwhile.");
    Snapshot s;
    s.categoryCounts = {{"news", 12345}};
    EXPECT_EQ(CategoryNamesSheet::explanation(news, &s),
              "12,345 sites in the list, plus 3 well-known ones. The first 200 matches:");
    // The reply is one name to a line, and blank lines give no names.
    EXPECT_EQ(CategoryNamesSheet::names(Reply{true, "a.com\n\nb.com\n"}), (std::vector<std::string>{"a.com", "b.com"}));
    // The text of a refused reply is an error, not data; split like a list, it would show "Unknown
    // category" as a site.
    EXPECT_TRUE(CategoryNamesSheet::names(Reply{false, "Unknown category"}).empty());
    EXPECT_TRUE(CategoryNamesSheet::names(std::nullopt).empty());
}

TEST_F(MembersTest, TheNamesSheetAsksTheDaemonItself) {
    serve(Snapshot{}, [](const Words& w) {
        // A request is three words: the command, the category's id and the search, which is empty
        // when the sheet opens.
        if (w.size() == 3 && w[0] == "category-names" && w[1] == "news") return Reply{true, "bbc.com\ncnn.com"};
        return Reply{false, "Unknown category"};
    });
    make();
    CategoryNamesSheet sheet(*model, category("news"), nullptr, CategoryNamesSheet::through(model->daemon()));
    // The constructor sends the first request by itself, so the sheet is loading before the event
    // loop has run.
    EXPECT_TRUE(sheet.loading());
    EXPECT_FALSE(sheet.nothingLabel()->isVisibleTo(&sheet)) << "never while a request is out";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }, test::patienceMs));
    EXPECT_EQ(sheet.shownNames(), (std::vector<std::string>{"bbc.com", "cnn.com"}));
    EXPECT_EQ(daemon->requests("category-names"), (std::vector<Words>{{"category-names", "news", ""}}));

    // A refused request ends as an empty list.
    auto made = category("news");
    // Only the id is changed, to one the handler above refuses.
    made.id = "nothing-like-it";
    CategoryNamesSheet refused(*model, made, nullptr, CategoryNamesSheet::through(model->daemon()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.loading(); }, test::patienceMs));
    EXPECT_TRUE(refused.shownNames().empty());
    EXPECT_TRUE(refused.nothingLabel()->isVisibleTo(&refused));

    // A category that is no list asks nothing and offers no search.
    daemon->clear();
    CategoryNamesSheet web(*model, category(SiteCategories::everySite), nullptr, CategoryNamesSheet::through(model->daemon()));
    EXPECT_FALSE(web.searchField());
    EXPECT_FALSE(web.loading());
    // There is no event to wait for when nothing should happen; the pause gives a stray request
    // time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(daemon->requests("category-names").empty());

    // With the daemon stopped: nothing, and "Nothing matches.".
    daemon.reset();
    CategoryNamesSheet stopped(*model, category("news"), nullptr, CategoryNamesSheet::through(model->daemon()));
    // A missing reply must end the loading just as a refusal does, or the sheet would wait
    // forever.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stopped.loading(); }, test::patienceMs));
    EXPECT_TRUE(stopped.shownNames().empty());
    EXPECT_EQ(stopped.nothingLabel()->text(), "Nothing matches.");
    EXPECT_TRUE(stopped.nothingLabel()->isVisibleTo(&stopped));
}

TEST_F(MembersTest, AnOlderSlowerReplyNeverReplacesTheNewestList) {
    serve(Snapshot{});
    make();
    std::promise<void> go;
    // Shared because the lambda goes into a copyable function object, and a plain future can't be
    // copied.
    std::shared_future<void> first = go.get_future().share();
    // The opening request, with its empty search, blocks until the test sets the promise. So
    // requests have to run off the test's thread and side by side, or the second could not
    // overtake the first.
    CategoryNamesSheet sheet(*model, category("news"), nullptr, [first](const Words& w) -> std::optional<Reply> {
        if (w[2].empty()) {
            first.wait();
            return Reply{true, "every.com\nname.com"};
        }
        return Reply{true, "bbc.com"};
    });
    sheet.searchField()->setText("bbc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.shownNames().empty(); }, test::patienceMs)) << "the newest reply";
    // The first request is still blocked here: only the newest one decides whether the sheet is
    // loading.
    EXPECT_FALSE(sheet.loading());
    // The first, slow one comes after it: the list stays the newest search's.
    go.set_value();
    // Runs the event loop while waiting, so that the late reply really reaches the sheet and is
    // turned away there.
    QTest::qWait(200);
    EXPECT_EQ(sheet.shownNames(), std::vector<std::string>{"bbc.com"});
    EXPECT_FALSE(sheet.loading());
}

}  // namespace
}  // namespace quindle
