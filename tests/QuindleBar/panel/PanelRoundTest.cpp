// The keyboard's round through the panel, with every section built and fields to type in: every
// stop shows a ring and has a name, and nothing that shows nothing is a stop.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "UiTesting.h"

namespace quindle::test {
namespace {

class PanelRound : public PanelFixture {};

TEST_F(PanelRound, EveryStopShowsItselfFocusedAndHasAName) {
    const ui::test::KitStyleInUse kit;
    PanelView::Options options;
    options.clock = &clock;
    panel = std::make_unique<PanelView>(services(), std::move(options));
    Snapshot s = setUpSnapshot();
    // A set that asks for a reason and the administrator's card that does: two fields.
    Snapshot::SetInfo news;
    news.name = "news";
    news.sites = {"a.com"};
    news.perDay = 2;
    news.access = 900;
    news.openable = true;
    news.reasonMin = 10;
    s.sets = {news};
    s.admin.state = "off";
    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.reasonMin = 20;
    s.admin.openable = true;
    s.waiting = {"Confirm your email address."};
    Snapshot::Pending p;
    p.id = 3;
    p.text = "Turn breaks off";
    p.appliesAt = clock.now() + 600.0;
    s.pending = {p};
    serve(s);
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get(), test::patienceMs));

    const auto stops = ui::test::expectRoundNamedAndShown(*panel, panel.get(), "the panel");
    int fields = 0;
    for (const auto& stop : stops) fields += stop.kind == "QLineEdit";
    EXPECT_EQ(fields, 2) << "the set's reason and the administrator's";
    // The round went past the frame's scroll area and the headline's moon, which show nothing.
    EXPECT_TRUE(panel->findChild<QScrollArea*>());
    EXPECT_TRUE(panel->findChild<QToolButton*>("moon"));
}

}  // namespace
}  // namespace quindle::test
