#pragma once
// The part of a long list that the keyboard and assistive technology reach, whatever is drawn: it
// takes focus, holds which member is current (the member itself, or its remove button), and moves
// through every member by keys, scrolling its owner to keep that member in view; it tells
// assistive technology of the list, its length and every member as items of its own, drawn or
// not, and draws the focus ring over the member's widgets. Its owner draws only the members in
// view and answers for all of them by index.
//
//   class Chips : public MemberList {
//       size_t count() const override { return sites_.size(); }
//       QRect at(size_t i) const override { ... }   // in the content, as if nothing were scrolled
//       ...
//   };
//
// Keys: Tab and Shift-Tab step through every member and its remove button in turn, then leave
// the list; the arrow keys, Page Up and Page Down, Home and End move from member to member;
// Delete, Backspace, and Space or Return on a remove button remove the current member.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <QPainterPath>
#include <QWidget>

namespace quindle::ui {

class MemberList : public QWidget {
public:
    /// Where the keyboard is within the list.
    struct Stop {
        size_t index = 0;
        bool remove = false;  ///< on the member's remove button rather than the member
        bool operator==(const Stop&) const = default;
    };

    /// The member a key leads to from `current` among `count` members laid out by `at` (lines
    /// from top to bottom, members of a line from left to right) in a view `room` high; none
    /// for a key the list leaves to others.
    static std::optional<size_t> moved(int key, size_t current, size_t count, const std::function<QRect(size_t)>& at,
                                       int room);
    /// The Tab stop after (or before) `stop`; none past the list's ends.
    static std::optional<Stop> stepped(Stop stop, bool forward, size_t count,
                                       const std::function<bool(size_t)>& removable);

    explicit MemberList(QWidget* parent = nullptr);

    /// How many members there are.
    virtual size_t count() const = 0;
    /// Where member `i` lies in the content, as if it were not scrolled.
    virtual QRect at(size_t i) const = 0;
    /// What stays the same of member `i` when the list changes around it.
    virtual std::string key(size_t i) const = 0;
    /// What assistive technology reads of member `i`: its whole name and the line under it.
    virtual QString name(size_t i) const = 0;
    virtual QString description(size_t) const { return {}; }
    /// Whether member `i` has a remove action now, its name, and the action.
    virtual bool removable(size_t i) const = 0;
    virtual QString removeName(size_t i) const = 0;
    virtual void remove(size_t i) = 0;
    /// Scrolls so that member `i` is in view.
    virtual void reveal(size_t i) = 0;
    /// How far the content is scrolled, and how high the view is.
    virtual int offset() const = 0;
    virtual int room() const = 0;
    /// Where the focus ring goes around member `i` or its remove button, in the content, and the
    /// corner radius of what it surrounds.
    virtual QRectF ringAround(size_t i, bool remove, double& radius) const = 0;
    /// What the ring around member `i` (or its remove button) leaves whole, in the content: a
    /// button that stands over the member's edge. Nothing by default.
    virtual QPainterPath ringSpares(size_t, bool) const { return {}; }

    /// The keyboard's place; kept while the list does not hold focus.
    Stop current() const { return current_; }
    /// Makes `stop` current, scrolls it into view (here and in the page around) and tells
    /// assistive technology.
    void setCurrent(Stop stop);
    /// Whether the focus ring is drawn around `index` (or its remove button) now.
    bool ringOn(size_t index, bool remove) const;
    /// Makes `stop` current and draws its ring as if the list held the focus: for the stills,
    /// whose windows never take it.
    void showRing(Stop stop);
    /// The owner's list changed: the current member is found again by its key (else the one now
    /// at its place), and assistive technology learns of the change.
    void membersChanged();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// Keeps the ring above widgets the owner has just made.
    void raiseRing();

private:
    class Ring;
    void announce() const;

    Stop current_;
    std::string currentKey_;
    Ring* ring_ = nullptr;
    bool ringShown_ = false;
};

}  // namespace quindle::ui
