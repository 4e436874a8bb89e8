/*
 * Turns a list that is known only through virtual methods and indices into something the keyboard,
 * the mouse and assistive technology can walk. Keys, Tab steps and clicks are worked out by
 * `moved`, `stepped` and `Lines::under`, and their results go to `setCurrent`, which stores the
 * stop with its member's key, scrolls, repaints the ring and announces the new place. The
 * accessible classes hold no copy of a member, just the list and an index, and ask the list again
 * when queried. `at` answers in content coordinates, so code that meets the widget or the screen
 * has to apply `offset`. Once the owner's data has changed, `membersChanged` brings the stored
 * stop back in step with it.
 */
#include "ui/MemberList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ui/InnerScroll.h"
#include "ui/Look.h"

namespace quindle::ui {

namespace {

/// The lines of a list laid out by `at`: members of one line share their top, lines run down.
struct Lines {
    size_t count;
    // Held by reference: the function has to outlive this object, which is why callers keep it in
    // a local of their own.
    const std::function<QRect(size_t)>& at;

    /// The first member whose top is below `y`.
    size_t firstBelow(int y) const {
        // Binary search, so a list of thousands asks for few rectangles; it relies on tops never
        // decreasing with the index. With tops 0, 0, 90, 90 and y = 0 it returns 2, and with y =
        // 90 it returns 4, the count, meaning there is none.
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (at(mid).top() <= y) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    /// The first member whose top is at `y` or below.
    size_t firstFrom(int y) const { return y == INT_MIN ? 0 : firstBelow(y - 1); }
    /// The first member of the line of `i`.
    size_t start(size_t i) const { return firstFrom(at(i).top()); }
    /// The member of the line from `first` nearest across to `x`.
    size_t nearest(size_t first, int x) const {
        const int top = at(first).top();
        size_t best = first;
        int distance = std::abs(at(first).center().x() - x);
        // Stops at the first member with another top, so just this line is measured. The strict
        // comparison below lets the earlier member win a tie.
        for (size_t j = first + 1; j < count && at(j).top() == top; ++j) {
            const int d = std::abs(at(j).center().x() - x);
            if (d < distance) {
                best = j;
                distance = d;
            }
        }
        return best;
    }
    /// The member under `point`, if any.
    std::optional<size_t> under(QPoint point) const {
        // Members from `below` on start under the point. Of the rest, just the last line is
        // searched, so a point in the gap between lines or beside the members finds nothing.
        const size_t below = firstBelow(point.y());
        if (below == 0) return std::nullopt;
        for (size_t j = start(below - 1); j < below; ++j)
            if (at(j).contains(point)) return j;
        return std::nullopt;
    }
};

class ItemAccessible;

/// The list as assistive technology sees it: a list of every member, each an item of its own.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(MemberList* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ListAccessible() override;

    MemberList* list() const { return static_cast<MemberList*>(widget()); }
    int childCount() const override { return static_cast<int>(list()->count()); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    // Registered ids by index, filled as children are first asked for. An entry belongs to a place
    // and not to a member: after a change the same item speaks for whatever now stands at its
    // index.
    mutable std::map<int, QAccessible::Id> items_;
};

/// A member's remove button, drawn or not.
class RemoveAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RemoveAccessible(MemberList* list, int index) : list_(list), index_(index) {}
    bool isValid() const override {
        // Asked anew each time, since the list may have shrunk, gone, or made the member
        // unremovable since this interface was handed out.
        return list_ && static_cast<size_t>(index_) < list_->count() && list_->removable(static_cast<size_t>(index_));
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? list_->removeName(static_cast<size_t>(index_)) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.focused = list_ && list_->ringOn(static_cast<size_t>(index_), true);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Validity is checked again here because a client may act on a button it fetched before
        // the list changed.
        if (name == pressAction() && isValid()) list_->remove(static_cast<size_t>(index_));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<MemberList> list_;
    int index_;
};

/// One member, drawn or not: its name, the line under it, and its remove button.
class ItemAccessible : public QAccessibleInterface {
public:
    ItemAccessible(MemberList* list, int index) : list_(list), index_(index) {}
    ~ItemAccessible() override {
        // The button's interface has no QObject whose end would clean it up, so the item that
        // registered it deletes it, if it is still registered.
        if (removeId_ && QAccessible::accessibleInterface(removeId_)) QAccessible::deleteAccessibleInterface(removeId_);
    }
    const MemberList* list() const { return list_; }
    int index() const { return index_; }

    bool isValid() const override { return list_ && static_cast<size_t>(index_) < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    int childCount() const override { return isValid() && list_->removable(at()) ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || childCount() == 0) return nullptr;
        // Made on first request and then reused, so that a client sees the same button each time;
        // it is made again if its id is no longer registered.
        if (!removeId_ || !QAccessible::accessibleInterface(removeId_))
            removeId_ = QAccessible::registerAccessibleInterface(new RemoveAccessible(list_, index_));
        return QAccessible::accessibleInterface(removeId_);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && removeId_ && child == QAccessible::accessibleInterface(removeId_) ? 0 : -1;
    }
    QAccessibleInterface* focusChild() const override {
        return list_ && list_->ringOn(at(), true) ? child(0) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return list_->name(at());
        if (t == QAccessible::Description) return list_->description(at());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // From content to widget coordinates: a member at 300 in content scrolled by 250 lies at
        // 50. One wholly outside the view gets an empty rectangle, which `state` reads as
        // offscreen.
        const QRect r = list_->at(at()).translated(0, -list_->offset());
        if (!r.intersects(QRect(0, 0, list_->width(), list_->room()))) return {};
        return {list_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focused = list_->ringOn(at(), false);
        s.selected = list_->current().index == at();
        s.offscreen = s.invisible = rect().isNull();
        return s;
    }

private:
    size_t at() const { return static_cast<size_t>(index_); }
    QPointer<MemberList> list_;
    int index_;
    mutable QAccessible::Id removeId_ = 0;
};

QAccessibleInterface* RemoveAccessible::parent() const {
    if (!list_) return nullptr;
    // Goes through the list's own `child`, so the parent is the registered item and not a second
    // one for the same index.
    QAccessibleInterface* owner = QAccessible::queryAccessibleInterface(list_.data());
    return owner ? owner->child(index_) : nullptr;
}

ListAccessible::~ListAccessible() {
    // The items have no QObject either, so they are deleted here, and each takes its remove button
    // with it. An id that is no longer registered is passed over.
    for (const auto& [index, id] : items_)
        if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* ListAccessible::child(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= list()->count()) return nullptr;
    auto it = items_.find(index);
    // A known id counts only while its interface is still registered; otherwise a new item
    // replaces the entry.
    if (it != items_.end())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
    auto* item = new ItemAccessible(list(), index);
    items_[index] = QAccessible::registerAccessibleInterface(item);
    return item;
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* item = dynamic_cast<const ItemAccessible*>(child);
    return item && item->list() == list() ? item->index() : -1;
}

// Reports the item, or its remove button when the stop is on that, and nothing while the list
// lacks focus. `announce` depends on this to find what to name.
QAccessibleInterface* ListAccessible::focusChild() const {
    MemberList* l = list();
    if (!l->hasFocus() || l->count() == 0) return nullptr;
    QAccessibleInterface* item = child(static_cast<int>(l->current().index));
    return item && l->current().remove ? item->child(0) : item;
}

QAccessibleInterface* ListAccessible::childAt(int x, int y) const {
    MemberList* l = list();
    const QPoint local = l->mapFromGlobal(QPoint(x, y));
    if (!l->rect().contains(local)) return nullptr;
    const std::function<QRect(size_t)> at = [l](size_t i) { return l->at(i); };
    // The screen point is already in widget coordinates here; adding the offset takes it into the
    // content, where `at` answers.
    const std::optional<size_t> i = Lines{l->count(), at}.under(local + QPoint(0, l->offset()));
    return i ? child(static_cast<int>(*i)) : nullptr;
}

// Goes by the object's type and ignores the class name passed in, so every subclass of MemberList
// is served. Returning null leaves other objects to other factories.
QAccessibleInterface* listAccessible(const QString&, QObject* object) {
    if (auto* list = dynamic_cast<MemberList*>(object)) return new ListAccessible(list);
    return nullptr;
}

}  // namespace

/// Draws the focus ring above the members' widgets, which would cover a ring of the list's own.
class MemberList::Ring : public QWidget {
public:
    explicit Ring(MemberList* list) : QWidget(list), list_(list) {
        // The ring covers the whole list, so without this it would take the clicks meant for the
        // members beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Stop stop = list_->current();
        if (!list_->ringOn(stop.index, stop.remove)) return;
        double radius = 0;
        const QRectF around = list_->ringAround(stop.index, stop.remove, radius).translated(0, -list_->offset());
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, width(), list_->room()));
        const QPainterPath spared = list_->ringSpares(stop.index, stop.remove);
        // Cuts the spared shape out of the clip, so the ring is not painted over a button it
        // crosses. Both shapes are moved from content to widget coordinates first.
        if (!spared.isEmpty()) clip = clip.subtracted(spared.translated(0, -list_->offset()));
        QPainter p(this);
        p.setClipPath(clip);
        Look::paintFocusRing(p, around, radius, palette());
    }

private:
    MemberList* list_;
};

// At an edge this returns the current member or an end of the list and not nothing, so the key
// still counts as handled. Up, Down and the page keys choose the member nearest to the centre of
// the current one.
std::optional<size_t> MemberList::moved(int key, size_t current, size_t count, const std::function<QRect(size_t)>& at,
                                        int room) {
    if (count == 0) return std::nullopt;
    current = std::min(current, count - 1);
    const Lines lines{count, at};
    const QRect here = at(current);
    const int x = here.center().x();
    // A page is the room less the member's own line, so that it stays in sight.
    const int page = std::max(room - here.height(), 1);
    switch (key) {
    case Qt::Key_Left: return current > 0 ? current - 1 : 0;
    case Qt::Key_Right: return std::min(current + 1, count - 1);
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return count - 1;
    case Qt::Key_Down: {
        const size_t next = lines.firstBelow(here.top());
        return next < count ? lines.nearest(next, x) : current;
    }
    case Qt::Key_Up: {
        const size_t first = lines.start(current);
        return first > 0 ? lines.nearest(lines.start(first - 1), x) : current;
    }
    case Qt::Key_PageDown: {
        const size_t next = lines.firstBelow(here.top());
        if (next >= count) return count - 1;
        // With room 300 and a member 80 high, the page is 220. From top 0, with lines every 90,
        // the first top past 220 is 270, so the line at 180 is taken. Where a page is shorter than
        // a line, `past` equals `next` and the move is still one line.
        const size_t past = lines.firstBelow(here.top() + page);
        return lines.nearest(past > next ? lines.start(past - 1) : next, x);
    }
    case Qt::Key_PageUp: {
        const size_t first = lines.start(current);
        if (first == 0) return 0;
        // The mirror of Page Down: from top 360 with a page of 220 the first line at or below 140
        // is the one at 180. If that is no earlier than the current line, it goes up one line
        // instead.
        const size_t from = lines.firstFrom(here.top() - page);
        return lines.nearest(from < first ? from : lines.start(first - 1), x);
    }
    default: return std::nullopt;
    }
}

// The order is member, its remove button, next member, skipping buttons that are not removable.
// Forward from member 1 gives its button, then member 2; backward from member 2 gives the button
// of member 1 first.
std::optional<MemberList::Stop> MemberList::stepped(Stop stop, bool forward, size_t count,
                                                    const std::function<bool(size_t)>& removable) {
    if (count == 0) return std::nullopt;
    if (forward) {
        if (!stop.remove && removable(stop.index)) return Stop{stop.index, true};
        if (stop.index + 1 < count) return Stop{stop.index + 1, false};
        return std::nullopt;
    }
    if (stop.remove) return Stop{stop.index, false};
    if (stop.index == 0) return std::nullopt;
    return Stop{stop.index - 1, removable(stop.index - 1)};
}

MemberList::MemberList(QWidget* parent) : QWidget(parent) {
    // The factory is process-wide, so the static installs it once, with the first list made.
    static const bool installed = [] {
        QAccessible::installFactory(listAccessible);
        return true;
    }();
    static_cast<void>(installed);
    setFocusPolicy(Qt::StrongFocus);
    ring_ = new Ring(this);
}

void MemberList::setCurrent(Stop stop) {
    const size_t n = count();
    if (n == 0) return;
    stop.index = std::min(stop.index, n - 1);
    // A stop on a missing button falls back to the member itself; `focusInEvent` relies on this
    // when it asks for the last button without checking.
    stop.remove = stop.remove && removable(stop.index);
    current_ = stop;
    currentKey_ = key(stop.index);
    // Must come before the next step, which reads `offset` and would otherwise pass on the
    // position from before the scroll.
    reveal(stop.index);
    // The page around the list scrolls too, where the list is taller than its part in view.
    revealInPages(this, at(stop.index).translated(0, -offset()), 8);
    ring_->update();
    announce();
}

bool MemberList::ringOn(size_t index, bool remove) const {
    return (hasFocus() || ringShown_) && index < count() && current_.index == index && current_.remove == remove;
}

void MemberList::showRing(Stop stop) {
    // Losing focus does not clear this, so the ring stays drawn from here on.
    ringShown_ = true;
    setCurrent(stop);
}

void MemberList::membersChanged() {
    const size_t n = count();
    // An empty list drops out of the Tab order, as it has no member to stand on.
    setFocusPolicy(n > 0 ? Qt::StrongFocus : Qt::NoFocus);
    if (!currentKey_.empty()) {
        size_t found = n;
        for (size_t i = 0; i < n && found == n; ++i)
            if (key(i) == currentKey_) found = i;
        // If the key is gone, the index stays and is clamped: removing the last of five members
        // leaves index 3 current. With duplicate keys the first match wins.
        if (found < n) current_.index = found;
        else current_.index = n > 0 ? std::min(current_.index, n - 1) : 0;
        current_.remove = current_.remove && n > 0 && removable(current_.index);
        // The member now current gives the new key, so the next change follows that one. An
        // emptied list forgets its key.
        currentKey_ = n > 0 ? key(current_.index) : std::string();
    }
    ring_->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void MemberList::announce() const {
    if (!QAccessible::isActive() || !hasFocus()) return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(const_cast<MemberList*>(this));
    QAccessibleInterface* focused = list ? list->focusChild() : nullptr;
    if (!focused) return;
    QAccessibleEvent event(focused, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

bool MemberList::focusNextPrevChild(bool next) {
    // QWidget passes a child's Tab request up to its parent, so this can run without the list
    // holding focus; then the usual focus chain decides. It also decides once `stepped` finds no
    // further stop.
    if (hasFocus()) {
        const auto removable = [this](size_t i) { return this->removable(i); };
        if (const std::optional<Stop> stop = stepped(current_, next, count(), removable)) {
            setCurrent(*stop);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void MemberList::keyPressEvent(QKeyEvent* event) {
    const size_t n = count();
    // Combinations with these modifiers are left to the parent, while Shift is not among them and
    // does not change what a key does.
    if (n == 0 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return QWidget::keyPressEvent(event);
    const size_t i = std::min(current_.index, n - 1);
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The key is accepted even when the member cannot be removed, so it does not travel on to
        // a parent that might act on it.
        if (removable(i)) remove(i);
        return event->accept();
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On the member itself, Space and Return are not handled here and go to the base class.
        if (!current_.remove) break;
        if (removable(i)) remove(i);
        return event->accept();
    default: {
        const std::function<QRect(size_t)> where = [this](size_t j) { return at(j); };
        if (const std::optional<size_t> to = moved(event->key(), i, n, where, room())) {
            setCurrent({*to, false});
            return event->accept();
        }
    }
    }
    QWidget::keyPressEvent(event);
}

void MemberList::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const size_t n = count();
    if (n == 0) return;
    // Tabbing in starts at the end the keyboard comes from; otherwise (a click, the window
    // coming back) the list stays where it is scrolled and the member it had stays current.
    if (event->reason() == Qt::TabFocusReason) return setCurrent({0, false});
    if (event->reason() == Qt::BacktabFocusReason) return setCurrent({n - 1, true});
    // Remembers a key even though nothing moved, so that `membersChanged` can follow this member
    // from now on.
    if (currentKey_.empty()) currentKey_ = key(std::min(current_.index, n - 1));
    ring_->update();
    announce();
}

void MemberList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    ring_->update();
}

void MemberList::mousePressEvent(QMouseEvent* event) {
    const std::function<QRect(size_t)> where = [this](size_t j) { return at(j); };
    // A press in a gap leaves the current member as it was. A press on a member selects the
    // member, never its remove button.
    if (const std::optional<size_t> i = Lines{count(), where}.under(event->position().toPoint() + QPoint(0, offset())))
        setCurrent({*i, false});
    QWidget::mousePressEvent(event);
}

void MemberList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The ring is as large as the list, since it paints in the list's own coordinates.
    ring_->setGeometry(rect());
}

// Widgets made later stack above their older siblings, so the owner has to call this after adding
// some.
void MemberList::raiseRing() { ring_->raise(); }

}  // namespace quindle::ui
