// The settings window at the size it opens at, which is also the narrowest it can be: every pane,
// with every card and editor open, fits the width of its page, so nothing is cut at the right and
// the page never moves sideways, not even when the keyboard reaches a control at a card's edge; a
// name too long for its card ends in an ellipsis.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsEffect>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "SettingsWindowTesting.h"
#include "UiTesting.h"
#include "app/QuindleBarApp.h"
#include "ground/SettingsPanes.h"
#include "settings/SetCard.h"
#include "settings/SettingsView.h"
#include "ui/OneLineLabel.h"

namespace quindle {
namespace {

using Pane = SettingsView::Pane;

/// Letters, numbers and dashes: the longest name a set may have.
constexpr const char* longestName = "the-longest-name-a-set-can-have1";

/// A set of the test's numbers; `level` as the daemon names the numbers.
Snapshot::SetInfo set(std::string name, std::string level, int64_t access, int64_t perDay) {
    Snapshot::SetInfo i = test::patient(std::move(name));
    i.level = std::move(level);
    i.access = access;
    i.perDay = perDay;
    i.sites = {"news.example.com", "video.example.org", "a-rather-long-site-name.example.co.uk"};
    i.apps = {"com.example.player"};
    i.categories = {"social"};
    i.reasonMin = 20;
    return i;
}

/// A Mac where every pane is as full as it gets: a set of each way of opening (a count, a budget
/// by the day and by the week, earned time), one of its own numbers and one with the longest name
/// a set can have, each with a change waiting; the lists, the administrator's rules, breaks and
/// earned time; and changes waiting in several panes.
Snapshot full() {
    Snapshot s = test::setUpSnapshot();
    s.looseningDelay = 21600;
    s.rules = "delay 6h\nset social days weekend";
    s.alwaysBlocked = {"4chan.org", "netflix.com", "a-very-long-name-of-a-forum.example.co.uk"};
    s.alwaysApps = {"com.example.chess"};
    s.alwaysCategories = {"gambling"};
    s.allowed = {"wikipedia.org", "the-longest-name-a-school-could-give-its-library-catalogue.example.edu"};

    auto counted = set("news", "patient", 900, 2);
    counted.used = 1;
    auto daily = set("streaming", "custom", 900, 2);
    daily.budget = 3600;
    daily.budgetLeft = 1500;
    auto weekly = set("reading", "custom", 1800, 6);
    weekly.budget = 36000;
    weekly.budgetWeekly = true;
    auto earned = set("games", "custom", 900, 2);
    earned.earned = true;
    auto own = set("social", "custom", 1200, 3);
    auto longest = set(longestName, "gentle", 1800, 6);
    longest.cooldown = 900;
    longest.pause = 60;
    s.sets = {counted, daily, weekly, earned, own, longest};
    s.openSet = "news";
    s.pendingSet = "streaming";

    s.admin = test::adminRules();
    s.breaks = test::breaksOn();
    Snapshot::EarnedInfo e = test::earning();
    e.sets = {"games"};
    s.earned = e;
    s.focusStartShortcut = "Deep work";
    s.focusEndShortcut = "Back to everything";
    s.dailyTotal = 7200;

    s.pending = {test::removal(1, "always", {"4chan.org"}), test::removal(2, "news", {"news.example.com"})};
    int64_t id = 3;
    for (const auto& one : s.sets) {
        Snapshot::Pending longer;
        longer.id = id++;
        longer.text = "set " + one.name + ": access 45 min, cooldown 2 hours, and every day from 06:00 to 23:00";
        longer.set = one.name;
        longer.slot = "set:" + one.name + ":access";
        longer.waitsForGuardian = one.name == "social";
        s.pending.push_back(longer);
    }
    Snapshot::Pending total;
    total.id = id++;
    total.text = "daily total 4 hours";
    total.slot = "total";
    s.pending.push_back(total);
    Snapshot::Pending breaks;
    breaks.id = id++;
    breaks.text = "Turn breaks off";
    breaks.slot = "breaks:enabled";
    s.pending.push_back(breaks);
    return s;
}

class SettingsOwnSize : public test::SettingsWindowFixture {
protected:
    /// The window's page: the scroll area that holds the content column.
    static QScrollArea* page(const SettingsView& view) {
        for (QWidget* up = view.contentColumn(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
        return nullptr;
    }

    /// Where `w` stands when it reaches past the left or right edge of the page's view; nothing
    /// when it shows whole across.
    static std::optional<std::string> pastTheSides(QScrollArea* area, const QWidget* w) {
        const int room = area->viewport()->width();
        const QRect at(w->mapTo(area->viewport(), QPoint()), w->size());
        if (at.left() >= 0 && at.right() < room) return std::nullopt;
        return ui::test::stopName(w) + " from x " + std::to_string(at.left()) + " to " + std::to_string(at.right() + 1) +
               " of " + std::to_string(room);
    }

    /// What of the page shows cut at its left or right edge.
    static std::vector<std::string> cutAtTheSides(QScrollArea* area) {
        std::vector<std::string> cut;
        for (QWidget* w : area->widget()->findChildren<QWidget*>())
            if (!w->isWindow() && w->isVisible())
                if (auto where = pastTheSides(area, w)) cut.push_back(*where);
        return cut;
    }

    /// What of the page has less room across than it needs: a button or pop-up squeezed below its
    /// least size (one of a fixed width keeps it at any size of the window), or a one-line text
    /// cut short. Only the longest name a set can have may be cut.
    static std::vector<std::string> squeezed(QScrollArea* area) {
        std::vector<std::string> out;
        for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            if (auto* line = dynamic_cast<ui::OneLineLabel*>(w)) {
                if (line->shown(line->contentsRect().width()) != line->text() && line->text() != longestName)
                    out.push_back("\"" + line->text().toStdString() + "\" shows as \"" +
                                  line->shown(line->contentsRect().width()).toStdString() + "\"");
            } else if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) &&
                       w->minimumWidth() != w->maximumWidth() && w->width() < w->minimumSizeHint().width()) {
                out.push_back(ui::test::stopName(w) + " " + std::to_string(w->width()) + " wide of " +
                              std::to_string(w->minimumSizeHint().width()));
            }
        }
        return out;
    }
};

TEST_F(SettingsOwnSize, EveryPaneWithEverythingOpenFitsTheWidthAndTheKeyboardNeverMovesItSideways) {
    SettingsView& view = openWindow(full(), {QuindleBarApp::settingsWidth, QuindleBarApp::settingsHeight});
    // A reply stands above every pane.
    model->setLastReply("Asked. Your Zorivode has been told, and the change takes effect when they approve it.");
    QScrollArea* area = page(view);
    ASSERT_TRUE(area);
    QScrollBar* sideways = area->horizontalScrollBar();

    for (Pane pane : SettingsPanes::allCases) {
        view.setPane(pane);
        const std::string name(SettingsPanes::rawValue(pane));
        if (pane == Pane::codes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.paneView()->findChild<QWidget*>("codeSettingsButton"); }, test::patienceMs))
                << "the codes are listed";
        }
        // Every set card open, as Space on its header opens it.
        int cards = 0;
        for (QWidget* w : view.paneView()->findChildren<QWidget*>()) {
            auto* card = dynamic_cast<SetCard*>(w);
            if (!card) continue;
            ++cards;
            if (!card->editorSlot()->isVisibleTo(card)) {
                card->header()->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(card->header(), Qt::Key_Space);
            }
            EXPECT_TRUE(card->editorSlot()->isVisibleTo(card)) << card->set().name;
        }
        EXPECT_EQ(cards, pane == Pane::sets ? 6 : 0) << name;
        // The chevron's turn and the editors' fade end (the fade's effect goes once it stands),
        // and the layout settles.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* w : view.paneView()->findChildren<QWidget*>())
                    if (auto* card = dynamic_cast<SetCard*>(w); card && (card->turn() != 180.0 || card->editorSlot()->graphicsEffect()))
                        return false;
                return true;
            },
            test::patienceMs))
            << name;
        QApplication::processEvents();

        EXPECT_EQ(sideways->maximum(), 0) << name << ": the page is wider than the window shows";
        EXPECT_EQ(cutAtTheSides(area), std::vector<std::string>{}) << name;
        EXPECT_EQ(squeezed(area), std::vector<std::string>{}) << name;

        // Round the window by Tab: each stop shows whole across, and the page stays where it was.
        std::vector<std::string> moved, cut;
        view.sidebar()->setFocus(Qt::OtherFocusReason);
        QWidget* first = nullptr;
        int reached = 0;
        for (int i = 0; i < 400; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            if (!at || at == view.sidebar() || at == first) break;
            if (!first) first = at;
            if (!area->widget()->isAncestorOf(at)) continue;
            ++reached;
            if (sideways->value() != 0)
                moved.push_back(ui::test::stopName(at) + " by " + std::to_string(sideways->value()));
            if (auto where = pastTheSides(area, at)) cut.push_back(*where);
        }
        EXPECT_EQ(moved, std::vector<std::string>{}) << name << ": Tab moved the page sideways";
        EXPECT_EQ(cut, std::vector<std::string>{}) << name << ": Tab reached stops cut at the side";
        // The overview of a protected Mac is to be read only.
        EXPECT_TRUE(pane == Pane::overview || reached > 0) << name << ": no stop reached";
    }
}

/// The first and last rows with ink (anything not white) in the columns from `left` to `right`;
/// nothing where they hold none.
std::optional<std::pair<int, int>> inkRows(const QImage& image, int left, int right) {
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, left); x <= std::min(right, image.width() - 1); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                rows = rows ? std::pair{rows->first, y} : std::pair{y, y};
                break;
            }
    return rows;
}

/// The first and last columns with ink; nothing on a blank image.
std::optional<std::pair<int, int>> inkColumns(const QImage& image) {
    std::optional<std::pair<int, int>> columns;
    for (int x = 0; x < image.width(); ++x)
        if (inkRows(image, x, x)) columns = columns ? std::pair{columns->first, x} : std::pair{x, x};
    return columns;
}

/// How many separate marks row `y` holds from column `left` to `right`: runs of pixels at least half
/// as dark as its darkest, so that the soft edges two marks share do not join them.
int inkRuns(const QImage& image, int y, int left, int right) {
    int darkest = 255;
    for (int x = left; x <= right; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    int runs = 0;
    bool in = false;
    for (int x = left; x <= right; ++x) {
        const bool ink = qGray(image.pixel(x, y)) <= (255 + darkest) / 2;
        runs += ink && !in;
        in = ink;
    }
    return runs;
}

TEST_F(SettingsOwnSize, ANameTooLongForItsCardEndsInADrawnEllipsisAndKeepsItsWholeNameForAScreenReader) {
    // A code's name the user chose, longer than a card is wide even alone on its row.
    const std::string longCode =
        "The Screen Time passcode of the family iPad that stays in the kitchen drawer under the recipe books";
    SettingsView& view = openWindow(full(), {QuindleBarApp::settingsWidth, QuindleBarApp::settingsHeight},
                                    R"({"available":true,"delay":21600,"codes":[{"id":"c1","label":")" + longCode +
                                        R"(","digits":4,"state":"hidden"}]})");
    struct Case {
        Pane pane;
        std::string name;
    };
    for (const Case& c : {Case{Pane::sets, longestName}, Case{Pane::codes, longCode}}) {
        SCOPED_TRACE(c.name);
        view.setPane(c.pane);
        const QString whole = QString::fromStdString(c.name);
        ui::OneLineLabel* name = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* w : view.paneView()->findChildren<QWidget*>())
                    if (auto* line = dynamic_cast<ui::OneLineLabel*>(w); line && line->text() == whole) name = line;
                return name && name->isVisible();
            },
            5000));
        QTest::qWait(50);  // the card's layout settles
        ASSERT_NE(name->shown(name->contentsRect().width()), whole) << "the name fits: nothing to shorten";

        // What is drawn ends in the three dots of an ellipsis, no higher than the dots drawn alone
        // at the same place: a letter cut at the edge reaches above them.
        const QImage drawn = ui::test::drawn(*name);
        QImage alone(name->size(), QImage::Format_ARGB32);
        alone.fill(Qt::white);
        {
            QPainter p(&alone);
            p.setFont(name->font());
            p.setPen(Qt::black);
            p.drawText(name->contentsRect(), static_cast<int>(name->alignment()), QStringLiteral("\u2026"));
        }
        const auto dotRows = inkRows(alone, 0, alone.width() - 1);
        const auto dotColumns = inkColumns(alone);
        const auto text = inkColumns(drawn);
        ASSERT_TRUE(dotRows && dotColumns && text);
        const int dotsWide = dotColumns->second - dotColumns->first + 1;
        const int end = text->second, start = end - dotsWide + 1;
        ASSERT_GT(start, text->first) << "some of the name is drawn before the dots";
        const auto endRows = inkRows(drawn, start, end);
        ASSERT_TRUE(endRows);
        EXPECT_GE(endRows->first, dotRows->first - 1) << "the name ends cut mid-letter, not in an ellipsis";
        EXPECT_LE(endRows->second, dotRows->second + 1) << "the name ends cut mid-letter, not in an ellipsis";
        EXPECT_EQ(inkRuns(drawn, (dotRows->first + dotRows->second) / 2, start, end), 3) << "three dots";

        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(name);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->text(QAccessible::Name), whole);
    }
}

}  // namespace
}  // namespace quindle
