/*
 * Shows one week's opening hours and turns mouse, key and accessibility input into changes of the
 * model, holding no hours of its own. Input from the grid, day columns, arrows and checkboxes
 * reaches a small editor method, which passes it to `model_` and then, except at the end of a
 * drag, calls `refresh()`. That reads the model again and updates the widgets, finishing with
 * `follow()`, which carries out a scroll the model has asked for. The constructor must build all
 * the parts before its closing `refresh()`, since that touches nearly all of them. New weeks leave
 * through the callback given to the model.
 */
#include "ui/WeekHoursEditor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Flow.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

using Brand::TextStyle;
// The painting, the accessibility rows and the scrolling all multiply by this one height, so they
// stay aligned with each other.
constexpr double row = WeekHoursModel::rowHeight;
constexpr int slotTotal = WeekHoursModel::slotCount;

// Plain text format keeps a title or hint containing markup characters from being read as rich
// text. Labels wrap unless the caller turns that off. The secondary colour is worked out once,
// from the palette at creation.
QLabel* text(const std::string& s, const QFont& font, QWidget* parent, bool secondary) {
    auto* label = new QLabel(QString::fromStdString(s), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Look::secondary(p));
        label->setPalette(p);
    }
    return label;
}

/// The keyboard's cursor on one slot row: a rounded outline of radius 5, stroked 2 wide inside its
/// edge in the accent colour, as the grid's own mark rather than the kit's focus ring. On an open
/// slot, whose block is the accent's own blue, a white line inside the stroke keeps it in sight.
void paintCursor(QPainter& p, const QRectF& slot, bool open, const QPalette& palette) {
    constexpr double stroke = 2, radius = 5;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the stroke: with a stroke of 2 it
    // runs 1 inside the slot with radius 4, and the outer edge lands on the slot's edge with
    // radius 5.
    const double in = stroke / 2;
    p.setPen(QPen(palette.color(QPalette::Highlight), stroke));
    p.drawRoundedRect(slot.adjusted(in, in, -in, -in), radius - in, radius - in);
    if (open) {
        const double line = stroke + 0.5;
        p.setPen(QPen(Qt::white, 1));
        p.drawRoundedRect(slot.adjusted(line, line, -line, -line), radius - line, radius - line);
    }
    p.restore();
}

/// One day of the overview: its short name over a track with the day's ranges as bars; the day
/// shown is outlined. Checked while it is the day shown, so tools read it as selected.
class DayColumn : public QAbstractButton {
public:
    // The column reads the week through the reference at each paint, so a change needs only
    // `update()`. The editor deletes its child widgets after its own members are gone, so a column
    // must not use the model while it is being destroyed.
    DayColumn(int day, const WeekHoursModel& model, QWidget* parent) : QAbstractButton(parent), day_(day), model_(model) {
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QString::fromStdString(WeekHoursModel::dayName(day)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(WeekHoursEditor::columnsHeight);
    }
    /// The track under the day's name, with the inset of the day shown.
    QRectF track() const {
        // Measured with the same font that `paintEvent()` draws the name in; the two must change
        // together or the name runs into the track.
        const double top = QFontMetricsF(Look::sized(12, QFont::Bold)).height() + 4;
        QRectF t(0, top, width(), height() - top);
        return isChecked() ? t.adjusted(3, 3, -3, -3) : t;
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool current = isChecked();
        p.setFont(Look::sized(12, QFont::Bold));
        p.setPen(current ? Look::primary(palette()) : Look::secondary(palette()));
        const QString name = QString::fromStdString(Weekday::names[static_cast<size_t>(day_)]);
        p.drawText(QRectF(0, 0, width(), QFontMetricsF(p.font()).height()), Qt::AlignHCenter | Qt::AlignTop, name);
        const QRectF t = track();
        Look::paintBox(p, t, 6, Look::primary(palette(), 0.07));
        // Columns count days from 0 while the week is indexed from 1, so column 0 reads entry 1
        // and column 6 entry 7. The bars are computed for the height of the track as drawn, so
        // they shrink with it when the day is shown, and their tops count from the track's top.
        for (const auto& bar : dayBars(model_.week()[day_ + 1], t.height(), 2))
            Look::paintBox(p, QRectF(t.left(), t.top() + bar.top, t.width(), bar.height), 3, Brand::cobalt);
        if (current) {
            // Undoes the inset of `track()`. The pen, 2 wide and centred 1 inside, covers 0 to 2
            // from the full track's edge; the fill begins at 3, which leaves a gap of 1.
            const QRectF outline = t.adjusted(-3, -3, 3, 3);
            p.setPen(QPen(Look::primary(palette()), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(outline.adjusted(1, 1, -1, -1), 7, 7);
        }
    }

private:
    int day_;
    const WeekHoursModel& model_;
};

/// The previous-day and next-day buttons: a bold chevron in a 28 point square.
class Arrow : public QAbstractButton {
public:
    Arrow(std::string symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab only, so clicking an arrow does not take the keyboard from the grid.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, rect(), 7, Look::primary(palette(), isDown() ? 0.18 : 0.10));
        // The symbol is centred: 8 + 12 + 8 makes the button's 28.
        Symbols::paint(p, symbol_, QRectF(8, 8, 12, 12), Look::primary(palette()));
        if (hasFocus()) Look::paintFocusRingWithin(p, QRectF(rect()), 7, palette());
    }

private:
    std::string symbol_;
};

/// One slot row for accessibility tools: a toggle named by its time whose value is "Open" or
/// "Closed" and whose action flips it. It takes no mouse; the grid under it does.
class SlotRow : public QWidget {
public:
    // The row stores only its slot number and reads the open state from the model when asked, so
    // it needs no update when the hours change.
    SlotRow(int slot, WeekHoursEditor* editor, QWidget* parent) : QWidget(parent), slot_(slot), editor_(editor) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString::fromStdString(WeekHoursModel::slotLabel(slot)));
    }
    int slot() const { return slot_; }
    bool open() const { return editor_->model().flags()[static_cast<size_t>(slot_)]; }
    void flip() { editor_->flip(slot_); }

private:
    int slot_;
    WeekHoursEditor* editor_;
};

// Reports a slot row as a checkbox. State and value are read from the row at each query, and an
// action takes the same route through the editor as other input, so the picture and the model stay
// in step.
class SlotAccessible : public QAccessibleWidget {
public:
    explicit SlotAccessible(SlotRow* row) : QAccessibleWidget(row, QAccessible::CheckBox), row_(row) {}
    // Other kinds of text, the name set by the row among them, come from the base class.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return row_->open() ? "Open" : "Closed";
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row_->open();
        return s;
    }
    // Both names are offered, and `doAction()` treats them alike, so a tool may either toggle or
    // press the row. Other action names do nothing.
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) row_->flip();
    }

private:
    SlotRow* row_;
};

// Qt calls this for objects of many kinds, so a null result leaves the others to their usual
// interfaces. The row is found by cast, not by the class name passed in, because `SlotRow` has no
// `Q_OBJECT` and reports itself as a plain `QWidget`. Qt takes ownership of the interface
// returned.
QAccessibleInterface* slotAccessible(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<SlotRow*>(object)) return new SlotAccessible(row);
    return nullptr;
}

/// The 48 rows: hour labels on the leading side, the painting area beside them with the day's
/// blocks and, while the grid has the keyboard, the cursor. It takes the drag and the keys.
class Grid : public QWidget {
public:
    Grid(WeekHoursEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
        // The whole day's height; the scroll area shows a part of it and gets its range from this.
        setFixedHeight(static_cast<int>(slotTotal * row));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Painting, the test of a press and the accessibility rows share this rectangle. A grid 300
    // wide gives 300 - 52 - 8 = 240 for the slots.
    QRectF area() const {
        return QRectF(WeekHoursEditor::labelsWidth, 0, width() - WeekHoursEditor::labelsWidth - 8, height());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Only the press is tested against the label column. Once a drag has begun, its moves
        // count wherever the pointer goes.
        if (event->button() != Qt::LeftButton || event->position().x() < area().left()) return;
        pressed_ = true;
        editor_->dragTo(event->position().y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Qt keeps sending moves while the button is held, even outside the widget, so the y
        // passed on can be negative or beyond the last row.
        if (pressed_) editor_->dragTo(event->position().y());
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // A release whose press was not accepted, such as one on the labels, must not end a drag
        // that never began.
        if (!pressed_) return;
        pressed_ = false;
        editor_->endDrag();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the editor does not know go to the base class, which lets them travel on to the
        // parent widget.
        if (!editor_->key(event->key())) QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* e) override {
        // The cursor outline is drawn only while the grid has focus, so both focus events need a
        // repaint.
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }
    // The order matters: blocks cover the faint row lines, their own lines and text go over them,
    // and the cursor comes last so that no block hides it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& model = editor_->model();
        const QRectF a = area();
        // Hour labels at the top trailing corner of every other cell.
        p.setFont(Look::sized(11));
        p.setPen(Look::secondary(palette()));
        for (int i = 0; i < slotTotal; i += 2)
            p.drawText(QRectF(0, i * row + 1, WeekHoursEditor::labelsWidth - 8, row), Qt::AlignRight | Qt::AlignTop,
                       QString::fromStdString(WeekHoursModel::slotLabel(i)));
        for (int i = 0; i < slotTotal; ++i) p.fillRect(QRectF(a.left(), i * row, a.width(), 1), Look::primary(palette(), 0.07));
        p.setFont(Look::sized(12, QFont::DemiBold));
        for (const auto& run : model.blocks()) {
            // The block starts 1 below its first row's top, which leaves that row's line visible,
            // and ends exactly where the row after it begins. A run with start 18 and count 4
            // spans from 18 * row + 1 to 22 * row.
            const QRectF block(a.left(), run.start * row + 1, a.width(), run.count * row - 1);
            Look::paintBox(p, block, 5, Brand::cobalt);
            // Lines between the rows inside a block, starting at 1 because the top edge needs
            // none; a run of one slot gets none.
            for (int64_t i = 1; i < run.count; ++i)
                p.fillRect(QRectF(a.left(), (run.start + i) * row, a.width(), 1), Look::withOpacity(Qt::white, 0.12));
            p.setPen(Qt::white);
            p.drawText(QRectF(a.left() + 10, run.start * row, a.width() - 20, row), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(WeekHoursModel::blockText(run)));
        }
        if (hasFocus()) {
            const int at = model.cursor();
            paintCursor(p, QRectF(a.left(), at * row, a.width(), row), model.flags()[static_cast<size_t>(at)], palette());
        }
    }
    // The accessibility rows are in no layout, so they are placed here by hand. Tools take an
    // element's position from its widget's geometry, which must therefore match the painted row.
    void resizeEvent(QResizeEvent*) override {
        const QRectF a = area();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* slot = dynamic_cast<SlotRow*>(child))
                slot->setGeometry(QRectF(a.left(), slot->slot() * row, a.width(), row).toRect());
    }

private:
    WeekHoursEditor* editor_;
    bool pressed_ = false;
};

/// The rounded faint ground of the grid's scroll area.
class RowsFrame : public QScrollArea {
public:
    explicit RowsFrame(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // The grid takes the viewport's width but keeps its own fixed height, so only the vertical
        // direction scrolls.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(static_cast<int>(WeekHoursModel::areaHeight));
        viewport()->setAutoFillBackground(false);
        setStyleSheet("QScrollArea { background: transparent; }");
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // A scroll area's paint event belongs to its viewport, so the painter must be opened there
        // and not on the frame. The ground is drawn to the viewport's rectangle and stays still
        // while the rows move over it.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, QRectF(viewport()->rect()), 8, Look::primary(palette(), 0.05));
        QScrollArea::paintEvent(event);
    }
};

/// The day pane's column, with its 1 point line along the leading edge.
class Pane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 1, height()), Look::primary(palette(), 0.10));
    }
};

}  // namespace

// Builds the fixed parts once. Texts that depend on the model start empty, and the summary lines
// and checkboxes are made by the closing `refresh()`.
WeekHoursEditor::WeekHoursEditor(Week week, Week saved, std::string title, std::optional<std::string> hint,
                                 bool heading, std::function<void(const Week&)> assign, QWidget* parent)
    : QWidget(parent), model_(std::move(week), std::move(saved), [this](const Week& w) {
          // Goes through the member, which is initialised after `model_`, and looks at it only
          // when called, so an empty `assign` is allowed.
          if (assign_) assign_(w);
      }),
      assign_(std::move(assign)) {
    // A static local, so the factory is installed once per process, with the first editor.
    static const bool factory = [] {
        QAccessible::installFactory(slotAccessible);
        return true;
    }();
    (void)factory;

    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);
    body->setAlignment(Qt::AlignTop);

    // The overview.
    auto* overview = new QWidget(this);
    overview->setFixedWidth(overviewWidth);
    auto* left = new QVBoxLayout(overview);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(10);
    if (heading) left->addWidget(text(title, Look::font(TextStyle::headline), overview, false));
    left->addWidget(text("Click a day to change its hours.", Look::font(TextStyle::callout), overview, true));
    auto* days = new QHBoxLayout;
    days->setSpacing(5);
    for (int d = 0; d < 7; ++d) {
        auto* column = new DayColumn(d, model_, overview);
        // `clicked` is sent only for a user's click or a call of `click()`, not for
        // `setChecked()`, so `refresh()` can set the checked state without coming back here. The
        // position in `columns_` is the day, which `column()` and `refresh()` rely on.
        connect(column, &QAbstractButton::clicked, this, [this, d] { go(d); });
        columns_.push_back(column);
        days->addWidget(column);
    }
    left->addLayout(days);
    summaryColumn_ = new QVBoxLayout;
    summaryColumn_->setSpacing(2);
    left->addLayout(summaryColumn_);
    if (hint) left->addWidget(text(*hint, Look::font(TextStyle::caption), overview, true));
    left->addStretch(1);
    body->addWidget(overview, 0, Qt::AlignTop);

    // The day pane.
    auto* pane = new Pane(this);
    pane->setMinimumWidth(paneMinimum);
    auto* right = new QVBoxLayout(pane);
    right->setContentsMargins(18, 0, 0, 0);
    right->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    previous_ = new Arrow("chevron.left", pane);
    next_ = new Arrow("chevron.right", pane);
    // From day 0 this passes -1, and the next arrow passes 7 from day 6; the range is left to the
    // model's `go()`.
    connect(previous_, &QAbstractButton::clicked, this, [this] { go(model_.day() - 1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { go(model_.day() + 1); });
    dayTitle_ = text("", Look::sized(16, QFont::Bold), pane, false);
    dayTitle_->setWordWrap(false);
    dayHours_ = text("", Look::font(TextStyle::body), pane, true);
    dayHours_->setContentsMargins(6, 0, 0, 0);
    header->addWidget(previous_);
    header->addWidget(dayTitle_);
    header->addWidget(next_);
    header->addWidget(dayHours_, 1);
    right->addLayout(header);

    scroll_ = new RowsFrame(pane);
    grid_ = new Grid(this, scroll_);
    // Created in slot order, because `slotRow()` uses the slot as the index.
    for (int i = 0; i < slotTotal; ++i) slotRows_.push_back(new SlotRow(i, this, grid_));
    scroll_->setWidget(grid_);
    // Must come after `setWidget()`, which turns the fill on for the widget it is given.
    grid_->setAutoFillBackground(false);  // the frame's faint ground shows through
    right->addWidget(scroll_);
    right->addWidget(text("Drag across the hours to open or close them. Scroll for the rest of the day.",
                          Look::font(TextStyle::caption), pane, true));

    checks_ = new QWidget(pane);
    auto* flow = new Flow(12, checks_);
    applyTitle_ = text("", Look::font(TextStyle::body), checks_, false);
    applyTitle_->setWordWrap(false);
    // As high as a checkbox, so that the title stands on the boxes' line.
    applyTitle_->setMinimumHeight(QCheckBox("Mon").sizeHint().height());
    applyTitle_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The title goes in first; `rebuildChecks()` appends the boxes after it.
    flow->addWidget(applyTitle_);
    right->addWidget(checks_);

    noteRow_ = new QWidget(pane);
    auto* noteLine = new QHBoxLayout(noteRow_);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(6);
    auto* triangle = new QLabel(noteRow_);
    triangle->setPixmap(Symbols::icon("exclamationmark.triangle", 12, Look::orange).pixmap(12, 12));
    triangle->setAlignment(Qt::AlignTop);
    note_ = text("", Look::font(TextStyle::callout), noteRow_, false);
    QPalette orange = note_->palette();
    // The orange is adjusted against the surface colour behind the note so that the text can be
    // read.
    orange.setColor(QPalette::WindowText, Look::readable(Look::orange, Look::surface(orange)));
    note_->setPalette(orange);
    noteLine->addWidget(triangle, 0, Qt::AlignTop);
    noteLine->addWidget(note_, 1);
    right->addWidget(noteRow_);
    right->addStretch(1);
    body->addWidget(pane, 1);

    refresh();
}

// The pointer is good only until another day is shown, since `rebuildChecks()` then deletes the
// boxes.
QCheckBox* WeekHoursEditor::checkbox(int day) const {
    for (const auto& [d, box] : boxes_)
        if (d == day) return box;
    return nullptr;
}

// The host also calls this for the editor's own writes, so it may run inside `assign`, nested in a
// call such as `dragTo()` that has yet to do its own refresh. `refresh()` must therefore stand
// being run twice.
void WeekHoursEditor::setWeek(const Week& week) {
    model_.bound(week);
    refresh();
}

void WeekHoursEditor::setSaved(const Week& saved) {
    model_.setSaved(saved);
    refresh();
}

// The y is in the grid's coordinates, counted from the top of the whole day, so the scroll
// position needs no adding.
void WeekHoursEditor::dragTo(double y) {
    model_.dragTo(y);
    refresh();
}

// Needs no refresh, as each `dragTo()` before it has already redrawn the grid.
void WeekHoursEditor::endDrag() { model_.endDrag(); }

void WeekHoursEditor::flip(int slot) {
    model_.flip(slot);
    refresh();
}

// The result tells the grid whether the key was used; on false it hands the event on.
bool WeekHoursEditor::key(int qtKey) {
    static const std::pair<int, WeekHoursModel::Key> keys[] = {
        {Qt::Key_Up, WeekHoursModel::Key::up},       {Qt::Key_Down, WeekHoursModel::Key::down},
        {Qt::Key_Left, WeekHoursModel::Key::left},   {Qt::Key_Right, WeekHoursModel::Key::right},
        {Qt::Key_Space, WeekHoursModel::Key::space},
    };
    for (const auto& [qt, k] : keys) {
        if (qt != qtKey) continue;
        model_.key(k);
        refresh();
        return true;
    }
    return false;
}

void WeekHoursEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing scrolls to the place the model picks. Later ones leave the user's
    // scroll position alone. The request is carried out by the `refresh()` below.
    if (shown_) return;
    shown_ = true;
    model_.scrollToFirst();
    refresh();
}

void WeekHoursEditor::go(int day) {
    model_.go(day);
    refresh();
}

// The box has already toggled itself by the time this runs; `refresh()` then sets it to what the
// model says, so the model has the last word.
void WeekHoursEditor::tick(int day) {
    model_.tick(day);
    refresh();
}

void WeekHoursEditor::rebuildChecks() {
    // Deleting a box also removes it from the layout, which leaves the title alone in the flow for
    // the new boxes to follow.
    for (auto& [d, box] : boxes_) delete box;
    boxes_.clear();
    auto* flow = static_cast<Flow*>(checks_->layout());
    for (int d : model_.otherDays()) {
        auto* box = new QCheckBox(QString::fromStdString(Weekday::names[static_cast<size_t>(d)]), checks_);
        box->setFont(Look::font(TextStyle::body));
        box->setAccessibleName(QString::fromStdString(WeekHoursModel::dayName(d)));
        connect(box, &QCheckBox::clicked, this, [this, d] { tick(d); });
        flow->addWidget(box);
        boxes_.emplace_back(d, box);
    }
    // Remembers which day the boxes belong to. It starts at -1, which matches no day, so the first
    // `refresh()` builds them.
    checksDay_ = model_.day();
}

// Brings all widgets in line with the model, whatever changed. It sends nothing back, because
// setting texts and checks does not emit `clicked`.
void WeekHoursEditor::refresh() {
    const int day = model_.day();
    for (int d = 0; d < 7; ++d) {
        auto* column = columns_[static_cast<size_t>(d)];
        // A click on the day already shown makes its button uncheck itself; this checks it again.
        column->setChecked(d == day);
        column->setAccessibleName(QString::fromStdString(model_.columnLabel(d)));
        column->update();
    }
    // The summary, one label per line of the week in words.
    const auto lines = WeekWords::lines(model_.week());
    // Labels are reused and only the difference is made or deleted: going from 3 lines to 5 adds
    // two, from 5 to 2 deletes the last three.
    while (summary_.size() > lines.size()) {
        delete summary_.back();
        summary_.pop_back();
    }
    while (summary_.size() < lines.size()) {
        summary_.push_back(text("", Look::font(TextStyle::callout), columns_.front()->parentWidget(), false));
        summaryColumn_->addWidget(summary_.back());
    }
    for (size_t i = 0; i < lines.size(); ++i) summary_[i]->setText(QString::fromStdString(lines[i]));

    dayTitle_->setText(QString::fromStdString(WeekHoursModel::dayName(day)));
    dayHours_->setText(QString::fromStdString(model_.dayHours()));
    previous_->setToolTip(QString::fromStdString(model_.previousLabel()));
    previous_->setAccessibleName(previous_->toolTip());
    next_->setToolTip(QString::fromStdString(model_.nextLabel()));
    next_->setAccessibleName(next_->toolTip());
    grid_->setAccessibleName(QString::fromStdString(model_.gridLabel()));
    grid_->update();

    // Rebuilt only when the day changes. A drag refreshes on every move, and replacing the boxes
    // each time would waste work and drop their focus.
    if (checksDay_ != day) rebuildChecks();
    applyTitle_->setText(QString::fromStdString(model_.applyTitle()));
    for (auto& [d, box] : boxes_) box->setChecked(model_.ticked(d));
    const auto note = model_.note();
    note_->setText(QString::fromStdString(note.value_or("")));
    noteRow_->setVisible(note.has_value());
    follow();
}

// Does nothing unless the model has a scroll waiting. A `top` request jumps so that the cell is at
// the top; otherwise the view moves just far enough to show the whole cell.
void WeekHoursEditor::follow() {
    const auto scroll = model_.takeScroll();
    if (!scroll) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (scroll->top) {
        // After the current update, once the rows are laid out.
        const int cell = scroll->cell;
        // The editor is the timer's context, so the call is dropped if the editor is destroyed
        // first. The scroll bar limits the value to its range, so a cell near the end of the day
        // simply scrolls to the bottom.
        QTimer::singleShot(0, this, [this, cell] { scroll_->verticalScrollBar()->setValue(static_cast<int>(cell * row)); });
        return;
    }
    const int top = static_cast<int>(scroll->cell * row), bottom = static_cast<int>((scroll->cell + 1) * row);
    const int seen = scroll_->viewport()->height();
    // If rows were 20 high, with 200 in view and the bar at 100, cell 3 (60 to 80) would give 60,
    // cell 16 (320 to 340) would give 340 - 200 = 140, and cell 8 (160 to 180) would leave the bar
    // where it is.
    int target = bar->value();
    if (top < target) target = top;
    if (bottom > target + seen) target = bottom - seen;
    if (target == bar->value()) return;
    // With no start value set, the animation begins at the bar's present position. Qt stops an
    // animation already running on the same property when a new one starts, so held-down arrow
    // keys do not make two of them compete. Each one deletes itself when it stops.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quindle::ui
