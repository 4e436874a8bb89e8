// What the panel decides without a window: the column's content, the waiting filter, the scroll
// cap and the footer's facts.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "panel/NotSetUpView.h"
#include "panel/PanelFooter.h"
#include "panel/PanelSections.h"
#include "panel/PanelView.h"
#include "ui/Symbols.h"

namespace quindle::test {
namespace {

using S = PanelSection;

// Calls the functions that choose the panel's content with snapshots built by hand and compares
// the plain values they return; no panel, model or daemon is created. The three lines below are
// ones the set-up card shows itself. The waiting filter and the section order are both tested with
// them, so a change of wording here affects both tests. The last two tests go beyond these
// choices: one renders symbols and counts their opaque pixels, the other checks when the
// not-set-up view may say that nothing is blocked.
const std::string writtenDown = "Your Zorivode's password for this Mac is written down in the set-up window.";
const std::string onItsWay = "The recovery key is on its way to your Zorivode's page.";
const std::string inPerson(Engine::inPersonPasswordLine);

// One line foreign to the card is enough to show the list. A line is hidden when it contains
// "written down" or the phrase about being on its way to the page, whatever surrounds it, while
// the in-person line must match as a whole: a single trailing space makes it the list's own.
TEST(WaitingFilter, OnlyLinesTheSetupCardDoesNotShowMakeTheList) {
    struct Case {
        std::vector<std::string> waiting;
        bool shows;
    } cases[] = {
        {{}, false},
        {{writtenDown}, false},
        {{writtenDown, onItsWay, inPerson}, false},
        {{writtenDown, onItsWay, inPerson, "Confirm your email address."}, true},
        {{"Zorivode invitation not yet accepted."}, true},
        // Exact and case-sensitive: near misses are the list's own.
        {{"Your Zorivode hasn't typed the administrator password back yet"}, true},
        {{inPerson + " "}, true},
        {{"WRITTEN DOWN"}, true},
        {{"on its way to your zorivode's page"}, true},
        {{"It is written down."}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The brackets keep an empty list and a trailing space visible in the failure message.
        for (const auto& l : c.waiting) shown += "[" + l + "]";
        EXPECT_EQ(showsWaiting(c.waiting), c.shows) << shown;
    }
}

TEST(PanelContent, WithoutASnapshotOnlyTheNoticeShows) {
    // A release is passed to both calls, so a missing banner can only come from the missing
    // snapshot.
    const Updater::Release release{"0.9.60"};
    PanelContent c = panelContent(std::nullopt, std::nullopt, release);
    EXPECT_EQ(c.notice, "Connecting to Quindle...");
    EXPECT_FALSE(c.update) << "no update banner without a snapshot, even with a release known";
    EXPECT_FALSE(c.notSetUp);
    EXPECT_TRUE(c.sections.empty());

    // An error takes the place of the "Connecting" text; it does not bring the banner back.
    c = panelContent(std::nullopt, std::string(Model::notRunning), release);
    EXPECT_EQ(c.notice, Model::notRunning);
    EXPECT_FALSE(c.update);
}

TEST(PanelContent, ASignedOutMacGetsTheBannerAndTheNotSetUpViewAlone) {
    Snapshot s;  // no Zorivode, no member, not ready
    // Both lists are filled on purpose: the empty sections below then prove that being signed out
    // suppresses them, not that there was nothing to list.
    s.waiting = {"Confirm your email address."};
    s.pending.push_back({});
    ASSERT_TRUE(s.signedOut());
    PanelContent c = panelContent(s, std::nullopt, Updater::Release{"0.9.60"});
    EXPECT_FALSE(c.notice);
    EXPECT_EQ(c.update, "Quindle 0.9.60 is available");
    EXPECT_TRUE(c.notSetUp);
    EXPECT_TRUE(c.sections.empty());

    c = panelContent(s, std::nullopt, std::nullopt);
    EXPECT_FALSE(c.update);
    EXPECT_TRUE(c.notSetUp);
}

TEST(PanelContent, ASetUpMacShowsTheTableInOrderWithWaitingAndPendingOnlyWhenThereIsSomething) {
    Snapshot s = setUpSnapshot();
    // The waiting list is not empty here, yet S::waiting stays out, because both lines belong to
    // the set-up card. The section depends on the filtered lines, not on the raw count.
    s.waiting = {writtenDown, inPerson};
    EXPECT_EQ(panelSections(s), (std::vector<S>{S::headline, S::tiles, S::depth, S::setupCard, S::sets, S::admin,
                                                 S::breaks}));
    // One line the card does not show is enough to put S::waiting between the card and the sets;
    // the pending section goes last.
    s.waiting.push_back("Confirm your email address.");
    s.pending.push_back({});
    EXPECT_EQ(panelSections(s), (std::vector<S>{S::headline, S::tiles, S::depth, S::setupCard, S::waiting, S::sets,
                                                 S::admin, S::breaks, S::pending}));
    const PanelContent c = panelContent(s, std::string("ignored with a snapshot"), std::nullopt);
    EXPECT_FALSE(c.notice);
    EXPECT_FALSE(c.notSetUp);
    EXPECT_EQ(c.sections, panelSections(s));

    // Any one of the three marks of a Mac that is set up is enough.
    for (auto mark : {&Snapshot::guardianEmail, &Snapshot::memberEmail}) {
        // A fresh snapshot for each mark, so that neither address can pass on the strength of the
        // other.
        Snapshot one;
        one.*mark = "someone@example.com";
        EXPECT_FALSE(panelContent(one, std::nullopt, std::nullopt).notSetUp);
    }
    Snapshot ready;
    ready.guardianReady = true;
    EXPECT_FALSE(panelContent(ready, std::nullopt, std::nullopt).notSetUp);
}

// The cap is the smaller of the column's own height and the room left, where the room left is
// never taken as less than 120. For 500 in a room of 100 with a footer of 40, 100 - 40 - 10 - 28
// gives 22, so the floor of 120 applies; a column of 90 in the same room stays at 90.
TEST(ScrollCap, TheColumnFitsTheRoomButNeverBelow120) {
    struct Case {
        double sections, room, footer, cap;
    } cases[] = {
        {500, 300, 40, 222},  // 300 - 40 - 10 - 28
        {150, 300, 40, 150},  // shown whole
        {222, 300, 40, 222},
        {500, 100, 40, 120},  // the floor, even though the panel then reaches below the room
        {90, 100, 40, 90},
        {500, 0, 40, 120},
        {1234, std::numeric_limits<double>::max(), 40, 1234},  // before the first report: the column's own height
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrollCap(c.sections, c.room, c.footer), c.cap)
            << c.sections << " in room " << c.room << " with a footer of " << c.footer;
}

TEST(FooterFacts, MyPageVersionAndBanner) {
    Snapshot signedOut;
    signedOut.version = "0.9.59";
    Snapshot setUp = setUpSnapshot();
    setUp.version = "0.9.59";
    Snapshot older = setUp;
    older.version = "0.9.58";

    // Without a snapshot there is no daemon version to compare, so the app's own version stands
    // alone and nothing counts as outdated.
    FooterFacts f = footerFacts(std::nullopt, "", "0.9.59");
    EXPECT_TRUE(f.myPage) << "with no snapshot at all My page stays";
    EXPECT_FALSE(f.banner);
    EXPECT_EQ(f.version, "0.9.59");
    EXPECT_FALSE(f.outdated);
    EXPECT_EQ(f.versionTooltip, "About Quindle");

    EXPECT_FALSE(footerFacts(signedOut, "", "0.9.59").myPage);
    EXPECT_TRUE(footerFacts(setUp, "", "0.9.59").myPage);

    f = footerFacts(older, "", "0.9.59");
    EXPECT_EQ(f.version, "daemon 0.9.58, app 0.9.59");
    EXPECT_TRUE(f.outdated);
    EXPECT_EQ(f.versionTooltip, "Quindle needs updating. Open Setup, then Overview, and press Update Quindle.");

    f = footerFacts(setUp, "", "0.9.59");
    EXPECT_EQ(f.version, "0.9.59");
    EXPECT_FALSE(f.outdated);
    EXPECT_EQ(f.versionTooltip, "About Quindle");

    // Any difference counts, a newer daemon too.
    older.version = "0.9.60";
    EXPECT_EQ(footerFacts(older, "", "0.9.59").version, "daemon 0.9.60, app 0.9.59");

    // The second argument alone switches the banner: the snapshot and the version are the same in
    // both calls.
    EXPECT_TRUE(footerFacts(setUp, "Opened news.", "0.9.59").banner);
    EXPECT_FALSE(footerFacts(setUp, "", "0.9.59").banner);
}

TEST(PanelSymbols, EverySymbolTheFrameFooterAndNotSetUpViewNameIsDrawn) {
    for (const std::string name : {"bolt.slash", "arrow.down.circle.fill", "shield.slash.fill", "slider.horizontal.3",
                                   "safari", "wrench.and.screwdriver"}) {
        ASSERT_TRUE(ui::Symbols::has(name)) << name;
        const QImage image = ui::Symbols::image(name, 24, Qt::black, 1);
        int inked = 0;
        // A known name could still give a blank image, so the pixels more than half opaque are
        // counted; over 20 of the 576 must be inked. The scale of 1 keeps the image at 24 by 24
        // pixels, which the loop bounds rely on.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) inked += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 20) << name;
    }
}

TEST(NotSetUpView, SaysNothingIsBlockedOnlyWhileNothingIs) {
    const std::string whole(NotSetUpView::sentence);
    // What remains once the opening claim is cut off: the text expected whenever something is
    // blocked.
    const std::string rest = whole.substr(NotSetUpView::nothingBlocked.size());
    ASSERT_EQ(whole.rfind("Nothing is blocked. ", 0), 0u);
    struct Case {
        std::string what;
        std::function<void(Snapshot&)> edit;
        bool nothing;
    };
    // A set blocks unless it is the open one, so a single open set still counts as nothing
    // blocked, while a second, closed set does not. Each always-blocked list is filled alone to
    // show that it is enough by itself.
    const std::vector<Case> cases{
        {"no sets, no lists", [](Snapshot&) {}, true},
        {"a closed set", [](Snapshot& s) { s.sets.push_back({.name = "streaming"}); }, false},
        {"the only set is open",
         [](Snapshot& s) {
             s.sets.push_back({.name = "streaming"});
             s.openSet = "streaming";
         },
         true},
        {"one open, one closed",
         [](Snapshot& s) {
             s.sets.push_back({.name = "streaming"});
             s.sets.push_back({.name = "games"});
             s.openSet = "streaming";
         },
         false},
        {"an always-blocked site", [](Snapshot& s) { s.alwaysBlocked = {"example.org"}; }, false},
        {"an always-blocked application", [](Snapshot& s) { s.alwaysApps = {"com.example.game"}; }, false},
        {"an always-blocked category", [](Snapshot& s) { s.alwaysCategories = {"games"}; }, false},
    };
    for (const auto& c : cases) {
        Snapshot s;
        c.edit(s);
        EXPECT_EQ(NotSetUpView::blocksNothing(s), c.nothing) << c.what;
        EXPECT_EQ(NotSetUpView::sentenceFor(s), c.nothing ? whole : rest) << c.what;
    }
    // With no snapshot the whole sentence is used, the same as for an empty one.
    EXPECT_EQ(NotSetUpView::sentenceFor(std::nullopt), whole);
}

}  // namespace
}  // namespace quindle::test
