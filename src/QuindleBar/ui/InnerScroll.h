#pragma once
// What a view of a long list needs to make widgets only for what shows: a scroller of its own at
// its right edge, for content taller than the room the view is given, and the widgets made for
// the items in view, kept from pass to pass by what they show. The members strip and the sites
// editor both place their items with it.
//
//   scroll_ = new InnerScroll(this, [this] { place(); });     // place() runs again on a scroll
//   const int offset = scroll_->fit(whole > room, whole, width(), room, step);
//   kept_.begin();
//   Tile* tile = kept_.take(key);                              // the one that showed the same
//   if (!tile) tile = make(...);
//   kept_.keep(key, tile);
//   kept_.end();                                               // the rest go

#include <functional>
#include <map>
#include <string>

#include <QWidget>

class QScrollArea;
class QScrollBar;
class QWheelEvent;

namespace quindle::ui {

class InnerScroll {
public:
    /// A hidden scroller in `owner`; `moved` runs whenever the user scrolls it.
    InnerScroll(QWidget* owner, std::function<void()> moved);

    QScrollBar* bar() const { return bar_; }
    /// The room the scroller takes beside the content while it shows.
    int width() const;
    /// Shows the scroller at the right edge of a view `viewWidth` wide and `room` high while
    /// `scrolls`, for content `whole` high, stepping by `step`; hides it otherwise. Returns how
    /// far the content is scrolled (0 without a scroller).
    int fit(bool scrolls, int whole, int viewWidth, int room, int step);
    /// Hands a wheel to the scroller while it shows; false when it does not (the view leaves the
    /// wheel to the page around it).
    bool wheel(QWheelEvent* event);
    /// Scrolls the least that brings the band from `top` to `bottom` into a view `room` high.
    void reveal(int top, int bottom, int room);

private:
    QWidget* owner_;
    QScrollBar* bar_;
};

/// Scrolls every page around `widget` (each scroll area that holds it) the least that brings
/// `band`, in the widget's own coordinates, into view, with `margin` around it.
void revealInPages(QWidget* widget, const QRect& band, int margin);

/// Scrolls `area`'s page the least that shows whatever the keyboard's Tab or Shift-Tab reaches
/// in it, from wherever it came (from beside the page too, where the area itself takes no part
/// in the move), with `margin` around it. It acts once the widget has had its focus event, so a
/// widget that scrolls itself as it is reached (the members strip's Add tile) shows where that put
/// it; one taller than the view that shows in part is left to show its own part. A focused widget
/// in view stays in view when what is above it in the page changes, or when `cover` shows, until
/// the user scrolls it away. `cover`, when given, floats over the foot of the area while it shows
/// (a bar of buttons): what lies under it, and below it, is out of view.
void keepTabStopsInView(QScrollArea* area, int margin = 8, QWidget* cover = nullptr);

/// The widgets of the items in view, by what each shows. A key met twice in one pass (the same
/// member twice in a list) still gets a widget of its own.
template <class Widget>
class KeptWidgets {
public:
    /// Starts a pass: every widget kept so far may be taken again.
    void begin() {
        old_ = std::move(kept_);
        kept_.clear();
    }
    /// The widget that showed `key` in the last pass, if any; it is the caller's to keep again.
    /// `key` becomes unique within this pass.
    Widget* take(std::string& key) {
        while (kept_.count(key)) key += '\x1f';
        auto it = old_.find(key);
        if (it == old_.end()) return nullptr;
        Widget* widget = it->second;
        old_.erase(it);
        return widget;
    }
    void keep(std::string key, Widget* widget) { kept_.emplace(std::move(key), widget); }
    /// Ends a pass: the widgets not kept again go.
    void end() {
        for (auto& [key, widget] : old_) {
            widget->hide();
            widget->deleteLater();
        }
        old_.clear();
    }

private:
    std::map<std::string, Widget*> kept_, old_;
};

}  // namespace quindle::ui
