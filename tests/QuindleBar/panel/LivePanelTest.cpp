// The panel as it runs, with every section's own view in its scroll area: with room on the screen
// it stands at its content's full height without scrolling, and across snapshots every section
// that draws its card anew gives back all the old card held, so a panel left open for days holds
// what it held on the first.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <QCoreApplication>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "HeldBlocks.h"
#include "PanelTesting.h"
#include "UiTesting.h"
#include "panel/PanelFooter.h"
#include "panel/SetupCard.h"

namespace quindle::test {
namespace {

using S = PanelSection;

class LivePanel : public PanelFixture {
protected:
    /// The panel with every section's own view; the set-up card keeps its "Not today" in the
    /// test's folder.
    void makeLive() {
        PanelView::Options options;
        options.clock = &clock;
        options.makeSection = [defaults = (root / "defaults.json").string()](S which, PanelServices& services)
            -> PanelSectionView* {
            if (which == S::setupCard) return new SetupCard(services, Calendar(), defaults);
            return makePanelSection(which, services);
        };
        panel = std::make_unique<PanelView>(services(), std::move(options));
    }
    /// The model takes `s`, and what the panel let go is gone.
    void adopt(const Snapshot& s) {
        model->adopt(s);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

/// Two snapshots of a set-up Mac that differ in what every section that draws its card anew shows:
/// the tiles, the set-up card, the waiting list, the sets, the administrator's card, the breaks and
/// the held-back changes.
std::pair<Snapshot, Snapshot> twoSnapshots(Date now) {
    Snapshot a = setUpSnapshot();
    a.now = now;
    a.sets = {newsSet()};
    a.admin.state = "off";
    a.admin.minutes = 900;
    a.admin.pause = 3600;
    a.admin.openable = true;
    a.waiting = {"Confirm your email address.", "The recovery key is on its way to your Zorivode's page."};
    Snapshot::Pending p;
    p.id = 3;
    p.text = "Turn breaks off";
    p.appliesAt = now + 600.0;
    a.pending = {p};

    Snapshot b = a;
    b.sets[0].sites = {"b.example.com"};
    b.admin.state = "on";
    b.admin.end = now + 900.0;
    b.waiting = {"Confirm the new email address.", "Your Zorivode's password is written down in the set-up window."};
    b.breaks.enabled = true;
    b.breaks.due = now + 2700.0;
    b.pending[0].text = "Turn breaks on";
    return {a, b};
}

TEST_F(LivePanel, WithRoomItStandsAtItsContentsFullHeightWithoutScrolling) {
    // The sections' own guesses at their heights add up to more than their wrapped lines need at
    // the column's width: the scroll area must not stretch the column to that sum.
    const ui::test::KitStyleInUse kit;  // the application's scroll bars, drawn over the column
    Snapshot oneSet = setUpSnapshot();
    oneSet.sets = {newsSet()};
    const auto [busy, other] = twoSnapshots(clock.now());
    const std::vector<std::pair<const char*, Snapshot>> cases{
        {"a signed-in Mac with one set", oneSet},
        {"with waiting lines, the administrator's card and a change held back", busy},
        {"with the administrator's window open and breaks on", other},
    };
    constexpr int width = PanelView::panelWidth - 2 * PanelView::padding;
    for (const auto& [what, snapshot] : cases) {
        SCOPED_TRACE(what);
        panel.reset();
        adopt(snapshot);
        makeLive();
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        QScrollArea* scroll = panel->scrollArea();
        ASSERT_NE(scroll, nullptr);
        // Measured as shown, and the column laid out in the scroll area.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return scroll->height() == panel->column()->heightForWidth(width) &&
                       panel->column()->height() >= scroll->viewport()->height();
            },
            60000));
        QCoreApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the column scrolls";
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_EQ(scroll->viewport()->width(), width);
        EXPECT_EQ(panel->column()->height(), scroll->viewport()->height());
        // The last section ends at the column's foot: nothing cut, nothing empty below it.
        const std::vector<QWidget*> shown = columnWidgets();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), panel->section(snapshot.pending.empty() ? S::breaks : S::pending));
        EXPECT_EQ(shown.back()->geometry().bottom() + 1, panel->column()->height());
        EXPECT_EQ(panel->height(), 2 * PanelView::padding + scroll->height() + PanelView::spacing +
                                       panel->footer()->height());
    }
}

TEST_F(LivePanel, CardsDrawnAnewForEachSnapshotGiveBackAllTheOldOnesHeld) {
    // Qt keeps the pixmap of every icon it has drawn, up to its cache's limit: with no room it
    // keeps none, and what is left is the panel's own.
    const int cacheLimit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    const auto restore = qScopeGuard([cacheLimit] { QPixmapCache::setCacheLimit(cacheLimit); });
    makeLive();
    const auto [a, b] = twoSnapshots(clock.now());
    adopt(a);
    for (S which : {S::tiles, S::setupCard, S::waiting, S::sets, S::admin, S::breaks, S::pending})
        ASSERT_NE(panel->section(which), nullptr) << "section " << int(which) << " shows";
    // The first rounds fill what Qt keeps for good: fonts, texts' layouts, icons.
    for (int i = 0; i < 5; ++i) {
        adopt(b);
        adopt(a);
    }
    const std::vector<QWidget*> first = columnWidgets();
    const long before = heldBlocks();
    constexpr int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        adopt(b);
        adopt(a);
    }
    // Each round draws every one of those sections' cards anew twice: a block kept from each card
    // would be 14 a round.
    EXPECT_LT(heldBlocks() - before, rounds) << "blocks held after " << rounds << " rounds";
    EXPECT_EQ(columnWidgets(), first) << "the sections themselves stay";
}

}  // namespace
}  // namespace quindle::test
