#pragma once
// The menu-bar panel: a column of sections built from the daemon's latest snapshot, scrolling
// when it is taller than the room under the status item, above a fixed footer.
//
//   PanelView panel({model, setup, dismissPanel, showSettings, quit}, {.locator = locator});
//   window->setContent(&panel);            // 400 wide, as tall as it needs or the room allows
//
// What shows is decided by `panelContent` (PanelSections.h), the scroll cap by `scrollCap`; the
// widget follows them. A one-second timer hands every section the time again, so countdowns run.
// `PanelAnchor` measures the room under the status item and moves the window; while the
// screenshot renderer draws stills the column stands at its full height, with no scroll area
// and no anchor.

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "base/Time.h"
#include "panel/PanelAnchor.h"
#include "panel/PanelSectionViews.h"
#include "panel/PanelSections.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quindle {

class NotSetUpView;
class PanelFooter;

/// The scrolling column's height: its natural height, but no more than the room left by the
/// footer, the spacing and the padding, and never capped below 120.
double scrollCap(double sectionsHeight, double room, double footerHeight);

class PanelView : public QWidget {
public:
    static constexpr int panelWidth = 400;
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr double shortestColumn = 120;

    struct Options {
        /// Where `now` comes from; the model's wall clock when none.
        const Clock* clock = nullptr;
        /// Makes each section's view.
        PanelSectionMaker makeSection = makePanelSection;
        /// Finds the status item and moves the window; none: no status item is ever found.
        std::unique_ptr<StatusItemLocator> locator;
    };

    PanelView(PanelServices services, Options options, QWidget* parent = nullptr);
    ~PanelView() override;

    /// What the column shows now.
    const PanelContent& content() const { return content_; }
    /// The room under the status item; the greatest finite value until the anchor reports.
    double room() const { return room_; }
    /// Takes a room the anchor measured, unless it moved by 0.5 or less.
    void setRoom(double room);
    double sectionsHeight() const { return sectionsHeight_; }
    double footerHeight() const { return footerHeight_; }
    double panelHeight() const { return panelHeight_; }

    /// The column of sections; inside the scroll area, or straight in the panel for stills.
    QWidget* column() const { return column_; }
    /// nullptr while the renderer draws stills.
    QScrollArea* scrollArea() const { return scroll_; }
    PanelFooter* footer() const { return footer_; }
    /// nullptr while the renderer draws stills.
    PanelAnchor* anchor() const { return anchor_.get(); }
    /// The one-second timeline; it runs while the panel is on screen.
    const QTimer& ticks() const { return ticks_; }
    /// The orange card shown without a snapshot; nullptr otherwise.
    QWidget* noticeCard() const { return notice_; }
    /// The update banner; nullptr when none shows.
    QWidget* updateBanner() const { return update_; }
    NotSetUpView* notSetUpView() const { return notSetUp_; }
    /// The view of a section that shows and is built; nullptr otherwise.
    PanelSectionView* section(PanelSection which) const;

    /// Builds the column again from the model with the clock's `now` (each tick, each change).
    void rebuild();
    /// Measures the column and the footer, caps the scroll area and sizes the panel.
    void measure();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void measureSoon();
    void updateAnchor();
    void placeInColumn(const std::vector<QWidget*>& order);
    QWidget* makeNotice();
    QWidget* makeUpdateBanner();

    PanelServices services_;
    Options options_;
    PanelContent content_;

    QVBoxLayout* stack_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PanelFooter* footer_ = nullptr;
    std::unique_ptr<PanelAnchor> anchor_;
    QTimer ticks_;

    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QWidget* update_ = nullptr;
    QLabel* updateText_ = nullptr;
    NotSetUpView* notSetUp_ = nullptr;
    std::map<PanelSection, PanelSectionView*> sections_;
    std::vector<QWidget*> order_;

    double sectionsHeight_ = 0;
    double footerHeight_ = 0;
    double panelHeight_ = 0;
    double room_ = std::numeric_limits<double>::max();
    double anchoredHeight_ = -1;
    double anchoredRoom_ = -1;
    bool measureQueued_ = false;
};

}  // namespace quindle
