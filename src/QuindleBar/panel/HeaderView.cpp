/*
 * Works out the one state that governs the headline and shows it as a picture, two lines of text
 * and at most one control. The free functions are pure: they turn a snapshot and a time into a
 * `HeaderState`, a `HeaderControl` or the menu entries, and the widget only displays the results.
 * `refresh` drives everything, comparing the new state with the stored one so that unchanged
 * labels and pictures are left alone. Clicks travel the other way, as lists of words sent through
 * the model, and a freeze is sent only after its alert has been answered.
 */
#include "rules/Week.h"

#include "panel/HeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ground/Model.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

using Brand::TextStyle;

std::string hhmm(Date d, const Calendar& calendar) { return calendar.format(d, "HH:mm"); }

// A count of 0 or below reads as the last one; 1 gives "1 more grace period after this." and 2
// gives "2 more grace periods after this."
std::string graceLine(int64_t left) {
    if (left < 1) return "This is your last grace period.";
    return std::to_string(left) + " more grace period" + (left == 1 ? "" : "s") + " after this.";
}

// Names at most the first four entries, in the order given, so two of them might read "So far:
// Mail 3, Chat 1."
std::string focusLine(const std::vector<Snapshot::Stats::NameCount>& apps) {
    if (apps.empty()) return "Every set is closed for now.";
    std::string line = "So far: ";
    for (size_t i = 0; i < apps.size() && i < 4; ++i) {
        if (i > 0) line += ", ";
        line += apps[i].name + " " + std::to_string(apps[i].count);
    }
    return line + ".";
}

constexpr int pictureSide = 34;

}  // namespace

// The order of the tests is the order of precedence: a break hides a freeze, a freeze hides focus,
// and so on down to the cooldown. A state that needs two fields, such as an open set and its end,
// is passed over when either is missing, which also keeps each dereference valid.
HeaderState headerState(const Snapshot& s, Date now, const Calendar& calendar) {
    const auto& b = s.breaks;
    // The only end time compared with `now`: a grace period that has run out falls through to the
    // locked break below. The other states hold for as long as the snapshot carries their fields.
    if (b.enforcing && b.graceUntil && *b.graceUntil > now)
        return {"cup.and.saucer.fill", "Screen locks again in " + countdown(*b.graceUntil, now) + ".", ui::Tint::orange,
                graceLine(b.graceLeft)};
    if (b.enforcing)
        return {"cup.and.saucer.fill", "Break, " + durationText(std::max<int64_t>(b.remaining, 0)) + " to go.",
                ui::Tint::orange, "Your screen stays locked until the break is over."};
    if (s.frozenUntil)
        return {"snowflake", "Frozen until " + whenText(*s.frozenUntil, calendar, now) + ".", ui::Tint::cobalt,
                "Nothing opens until then. Nobody can undo it."};
    if (s.focusUntil)
        return {"scope",
                "Focus until " + hhmm(*s.focusUntil, calendar) + ", " + countdown(*s.focusUntil, now) + " left.",
                ui::Tint::cobalt, focusLine(s.focusApps)};
    if (s.openSet && s.openEnd)
        return {"lock.open.fill", *s.openSet + " is open, " + countdown(*s.openEnd, now) + " left.", ui::Tint::emerald,
                "Closes at " + hhmm(*s.openEnd, calendar) + "."};
    if (s.pendingSet && s.opensAt)
        return {"hourglass", *s.pendingSet + " opens in " + countdown(*s.opensAt, now) + ".", ui::Tint::cobalt,
                "At " + hhmm(*s.opensAt, calendar) + ". You can cancel until then."};
    // The closed state is tested before the cooldown, so the last return can rely on
    // `cooldownUntil` being there. Negative totals are shown as zero.
    if (!s.cooldownUntil) {
        std::string daily = s.dailyTotal ? "Today: " + durationText(std::max<int64_t>(s.totalUsed, 0)) + " of " +
                                               durationText(std::max<int64_t>(*s.dailyTotal, 0)) + " across all sets."
                                         : "Open a set below during its hours.";
        return {"lock.fill", "Every set is closed.", ui::Tint::primary, std::move(daily)};
    }
    return {"hourglass", "Cooling down, " + countdown(*s.cooldownUntil, now) + " left.", ui::Tint::secondary,
            "Every set stays closed until " + hhmm(*s.cooldownUntil, calendar) + "."};
}

// Focus is tested first here, unlike in `headerState`. With focus and a break both running, the
// headline tells of the break while the control is still "End".
HeaderControl headerControl(const Snapshot& s) {
    if (s.focusUntil) return HeaderControl::end;
    if (s.frozenUntil || s.breaks.enforcing) return HeaderControl::none;
    return HeaderControl::menu;
}

// The freeze entry has no words on purpose: `showControl` takes empty words as the sign to ask
// first instead of sending. It has to stay last to keep the separator in front of it.
std::vector<HeaderMenuEntry> headerMenu() {
    return {{"Focus for 90 minutes", {"focus", "90m"}},
            {"Focus for 3 hours", {"focus", "3h"}},
            {"Freeze until morning...", {}}};
}

std::vector<std::string> endFocusWords() { return {"focus", "end"}; }

// The action's title is also the answer that `askFreeze` compares with, so the two must change
// together.
ui::Alert freezeConfirmation() {
    return {.title = "Freeze every set until 07:00? Nobody can undo it, not even your Zorivode.",
            .actions = {{"Freeze", true}}};
}

// Builds the fixed frame only. The texts, the picture and the control stay empty until the first
// `refresh`.
HeaderView::HeaderView(Model& m, Calendar calendar, QWidget* parent)
    : PanelSectionView(parent), m_(m), calendar_(std::move(calendar)) {
    setObjectName("headline");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    picture_ = new QLabel(this);
    picture_->setObjectName("picture");
    picture_->setFixedSize(pictureSide, pictureSide);
    row->addWidget(picture_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    text_ = ui::sectionLabel("", TextStyle::title3, QFont::DemiBold, ui::Look::primary(palette()), this);
    text_->setObjectName("text");
    sub_ = ui::sectionLabel("", TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), this);
    sub_->setObjectName("sub");
    column->addWidget(text_);
    column->addWidget(sub_);
    row->addLayout(column, 1);

    // The control gets a box of its own, so `showControl` can swap it without disturbing the rest
    // of the row.
    controlBox_ = new QWidget(this);
    auto* controls = new QHBoxLayout(controlBox_);
    controls->setContentsMargins(0, 0, 0, 0);
    row->addWidget(controlBox_, 0, Qt::AlignTop);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Draws the application's icon if it loads, and then sets `iconLoaded_` so that `refresh` stops
// calling here. Otherwise it draws from `state_`, which must already hold the new state.
void HeaderView::paintPicture() {
    const double ratio = 2.0;
    if (auto icon = Brand::image("quindle-icon-256.png")) {
        // The image has 68 by 68 pixels for a side of 34. Setting the device pixel ratio lets the
        // drawing below keep to coordinates from 0 to 34.
        QImage shown(int(pictureSide * ratio), int(pictureSide * ratio), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        shown.setDevicePixelRatio(ratio);
        QPainter p(&shown);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, pictureSide, pictureSide), 8, 8);
        p.setClipPath(clip);
        p.drawImage(QRectF(0, 0, pictureSide, pictureSide), *icon);
        // The painter must let go of the image before it is converted.
        p.end();
        picture_->setPixmap(QPixmap::fromImage(shown));
        // An invalid variant removes the property, which an earlier fallback drawing may have set.
        picture_->setProperty("symbol", QVariant());
        iconLoaded_ = true;
        return;
    }
    // Without the icon, the state's symbol in its tint.
    const QColor ink = ui::tintInk(state_.tint, palette(), ui::Look::surface(palette()));
    picture_->setPixmap(ui::Symbols::icon(state_.symbol, 22, ink).pixmap(pictureSide, pictureSide));
    picture_->setProperty("symbol", QString::fromStdString(state_.symbol));
}

void HeaderView::refresh(const Snapshot& s, Date now) {
    const HeaderState next = headerState(s, now, calendar_);
    // A null pixmap marks a picture that has not been drawn yet, and forces a full update whatever
    // the state.
    if (next != state_ || picture_->pixmap().isNull()) {
        // Must be worked out before `state_` is overwritten on the next line.
        const bool tintChanged = next.tint != state_.tint || next.symbol != state_.symbol;
        state_ = next;
        text_->setText(QString::fromStdString(state_.text));
        sub_->setText(QString::fromStdString(state_.sub));
        QPalette p = text_->palette();
        p.setColor(QPalette::WindowText, ui::tintInk(state_.tint, palette(), ui::Look::surface(palette())));
        text_->setPalette(p);
        // A countdown changes the text often but not the symbol or tint, so the fallback picture
        // is not redrawn for it.
        if (!iconLoaded_ && (tintChanged || picture_->pixmap().isNull())) paintPicture();
    }
    // Called even when the headline is unchanged, because the control depends on other fields: if
    // focus ends during a break, the break's text can stay while "End" has to go.
    showControl(headerControl(s));
}

void HeaderView::showControl(HeaderControl control) {
    // `control_` is empty before the first call, so the first one passes whatever control it asks
    // for.
    if (control_ == control) return;
    control_ = control;
    // The old control goes once the event loop is back: a click of its own may be what led here.
    for (QWidget* old : {static_cast<QWidget*>(end_), static_cast<QWidget*>(moon_)}) {
        if (!old) continue;
        // Hidden and taken out of the layout at once, because the deletion itself waits and the
        // new control is added in the meantime.
        old->hide();
        controlBox_->layout()->removeWidget(old);
        old->deleteLater();
    }
    // Cleared now, so the accessors give nullptr rather than a widget that is about to be deleted.
    end_ = nullptr;
    moon_ = nullptr;
    // The menu is a child of the moon button and is deleted with it.
    menu_ = nullptr;
    switch (control) {
    case HeaderControl::none: break;
    case HeaderControl::end: {
        end_ = new QPushButton("End", controlBox_);
        end_->setObjectName("end");
        end_->setFont(ui::Look::font(TextStyle::footnote));
        end_->setFocusPolicy(Qt::NoFocus);
        connect(end_, &QPushButton::clicked, this, [this] { m_.send(endFocusWords()); });
        controlBox_->layout()->addWidget(end_);
        break;
    }
    case HeaderControl::menu: {
        moon_ = new QToolButton(controlBox_);
        moon_->setObjectName("moon");
        moon_->setAutoRaise(true);
        moon_->setPopupMode(QToolButton::InstantPopup);
        moon_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Borderless, and no menu arrow beside the moon.
        moon_->setStyleSheet("QToolButton { border: none; padding: 2px; } QToolButton::menu-indicator { image: none; width: 0; }");
        moon_->setIcon(ui::Symbols::icon("moon.fill", 16, ui::Look::secondary(palette())));
        moon_->setIconSize(QSize(16, 16));
        moon_->setProperty("symbol", "moon.fill");
        moon_->setToolTip(QString::fromUtf8(headerMenuTip.data(), int(headerMenuTip.size())));
        moon_->setAccessibleName(moon_->toolTip());
        // As every button of the panel, the moon is pressed, not tabbed to: its style sheet draws
        // no ring to show it by.
        moon_->setFocusPolicy(Qt::NoFocus);
        menu_ = new QMenu(moon_);
        menu_->setObjectName("moonMenu");
        menu_->setFont(ui::Look::font(TextStyle::body));
        const auto entries = headerMenu();
        for (size_t i = 0; i < entries.size(); ++i) {
            const HeaderMenuEntry& entry = entries[i];
            // With three entries the separator goes in at index 2, before the freeze.
            if (i + 1 == entries.size()) menu_->addSeparator();
            QAction* action = menu_->addAction(QString::fromStdString(entry.title));
            if (entry.words.empty()) {
                connect(action, &QAction::triggered, this, [this] { askFreeze(); });
            } else {
                // The words are captured by value, since `entries` is gone by the time the action
                // is triggered.
                connect(action, &QAction::triggered, this, [this, words = entry.words] { m_.send(words); });
            }
        }
        moon_->setMenu(menu_);
        controlBox_->layout()->addWidget(moon_);
        break;
    }
    }
}

void HeaderView::askFreeze() {
    ui::showAlert(freezeConfirmation(), this, [this](const std::optional<std::string>& chosen) {
        // An empty optional never equals "Freeze", so without that very answer nothing is sent.
        if (chosen == "Freeze") m_.send({"freeze"});
    });
}

}  // namespace quindle
