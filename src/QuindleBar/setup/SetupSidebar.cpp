/*
 * Draws a SetupLayout::Sidebar. The constructor builds the lasting frame once, and rebuild fills
 * its row area and lock slot from state_ each time setState brings a different state. Clicks leave
 * through the two Actions callbacks, and either may be empty. A rebuild deletes the old slots and
 * the old badge, so a pointer taken from rowButton, row or lock holds only until the next changed
 * state.
 */
#include "setup/SetupSidebar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "setup/LockState.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/Sidebar.h"

namespace quindle {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SetupSidebar::SetupSidebar(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("setupSidebar");
    setFixedWidth(width);
    list_ = new QVBoxLayout(this);
    list_->setContentsMargins(padding, padding, padding, padding);
    list_->setSpacing(2);
    list_->addWidget(new ui::SidebarHeader(SetupLayout::sidebarSubtitle, this));
    // The rows have a holder of their own, so rebuild can simply append them without counting past
    // the header or the stretch.
    rows_ = new QWidget(this);
    auto* rowList = new QVBoxLayout(rows_);
    rowList->setContentsMargins(0, 0, 0, 0);
    rowList->setSpacing(2);
    list_->addWidget(rows_);
    list_->addStretch(1);
    lockSlot_ = new QWidget(this);
    auto* lockRow = new QHBoxLayout(lockSlot_);
    // The badge has 4 points of room below it.
    lockRow->setContentsMargins(0, 0, 0, 4);
    lockRow->addStretch(1);
    list_->addWidget(lockSlot_);
    auto* version = new QLabel(QString::fromStdString(SetupLayout::versionLine()), this);
    version->setObjectName("version");
    version->setFont(ui::Look::font(Brand::TextStyle::caption2));
    ui::tint(version, ui::Look::secondary(palette()));
    list_->addWidget(version);
    rebuild();
}

void SetupSidebar::setState(const SetupLayout::Sidebar& state) {
    // An equal state keeps the present widgets, and with them the keyboard focus a rebuild would
    // drop.
    if (built_ && state == state_) return;
    state_ = state;
    rebuild();
}

void SetupSidebar::rebuild() {
    built_ = true;
    // Each row is a child of its slot and goes with it, so drawn_ needs only clearing.
    for (auto& [step, button] : buttons_) delete button;
    buttons_.clear();
    drawn_.clear();
    for (const auto& r : state_.rows) {
        auto* button = new ui::SidebarSlot(rows_);
        button->setObjectName(qs(setupStepName(r.step)));
        // Copied, because r refers into state_.rows, which the next changed state replaces while
        // the click handler still needs the step.
        const SetupStep step = r.step;
        if (state_.rowsReact)
            connect(button, &QAbstractButton::clicked, this, [this, step] {
                if (actions_.go) actions_.go(step);
            });
        auto* row = new ui::SidebarRow(std::string(setupStepSymbol(step)), std::string(setupStepTitle(step)),
                                       std::string(setupStepCaption(step)), r.selected, r.done, 0, Brand::cobalt, button);
        // The row covers its slot; with the mouse passing through it, the click reaches the button
        // underneath.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (QLabel* caption = row->captionLabel()) {
            // The room beside the icon square: the row's padding, the square and its gap off.
            const QMargins margins = row->layout()->contentsMargins();
            // Worked out from the constants because a new row has no laid-out width yet: 236 - 2 *
            // 14 - 24 leaves 184, less the row's own margins and gap.
            int room = width - 2 * padding - margins.left() - margins.right() - 24 - row->layout()->spacing();
            // And the done mark at the trailing edge, with its gap.
            if (QWidget* mark = row->doneMark()) room -= mark->sizeHint().width() + row->layout()->spacing();
            // A caption that fits keeps its single line; only a longer one is wrapped and held to
            // the room.
            if (caption->fontMetrics().horizontalAdvance(caption->text()) > room) {
                caption->setWordWrap(true);
                caption->setFixedWidth(room);
            }
        }
        button->layout()->addWidget(row);
        rows_->layout()->addWidget(button);
        buttons_[step] = button;
        drawn_[step] = row;
    }

    delete lock_;
    lock_ = nullptr;
    if (state_.lock != SetupLayout::Lock::none) {
        const bool unlocked = state_.lock == SetupLayout::Lock::unlocked;
        lock_ = new LockState(unlocked, lockSlot_);
        if (!unlocked) {
            lock_->setToolTip(SetupLayout::lockTooltip);
            lock_->setEnabled(state_.lockEnabled);
            connect(lock_, &QAbstractButton::clicked, this, [this] {
                if (actions_.unlock) actions_.unlock();
            });
        }
        // Index 0 puts the badge ahead of the stretch the constructor added, which keeps it at the
        // leading edge.
        static_cast<QHBoxLayout*>(lockSlot_->layout())->insertWidget(0, lock_);
    }
    // Hiding the slot also takes away its bottom margin, so no empty strip stays when there is no
    // lock.
    lockSlot_->setVisible(lock_ != nullptr);
}

QAbstractButton* SetupSidebar::rowButton(SetupStep step) const {
    auto it = buttons_.find(step);
    return it == buttons_.end() ? nullptr : it->second;
}

ui::SidebarRow* SetupSidebar::row(SetupStep step) const {
    auto it = drawn_.find(step);
    return it == drawn_.end() ? nullptr : it->second;
}

void SetupSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::Look::primary(palette(), 0.04));
}

}  // namespace quindle
