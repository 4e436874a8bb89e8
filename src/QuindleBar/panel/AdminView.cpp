/*
 * Turns a snapshot's admin state into a plain AdminCard value, then draws that value as widgets.
 * Each refresh computes a new card and compares it with the one on show: a change in structure
 * rebuilds the whole box, while a moved countdown or a changed Ask state is written into the
 * existing widgets. The typed reason lives in the view rather than in the field, so it outlasts a
 * rebuild. Button presses go to the model, and their results come back through a later refresh or
 * the password signal.
 */
#include "rules/Week.h"

#include "panel/AdminView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Model.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/SmallRows.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

// Negative durations count as zero.
std::string words(int64_t seconds) { return durationText(std::max<int64_t>(seconds, 0)); }

}  // namespace

// Depends only on its arguments and touches no widget. A state other than the four named ones is
// treated as off, the one kind that offers the reason field.
AdminCard adminCard(const Snapshot& s, Date now, const Calendar& calendar, std::string_view typed, bool busy) {
    const auto& a = s.admin;
    AdminCard c;
    auto hhmm = [&](Date d) { return calendar.format(d, "HH:mm"); };
    if (a.state == "on") {
        c.kind = AdminCard::Kind::on;
        c.tint = ui::Tint::emerald;
        // Without an end time the headline stays empty, and build then leaves the label out
        // altogether.
        if (a.end) c.headline = "On until " + hhmm(*a.end) + ", " + countdown(*a.end, now) + " left.";
        if (!a.reason.empty()) c.lines.push_back(a.reason);
        c.account = a.account;
    } else if (a.state == "pending") {
        c.kind = AdminCard::Kind::pending;
        if (a.opensAt)
            c.headline = "Admin turns on at " + hhmm(*a.opensAt) + ", in " + countdown(*a.opensAt, now) + ".";
    } else if (a.state == "locked") {
        c.kind = AdminCard::Kind::locked;
        c.tint = ui::Tint::orange;
        if (a.lockedUntil) c.headline = "Locked until " + whenText(*a.lockedUntil, calendar, now) + ".";
        c.lines = a.lockReasons;
    } else if (a.state == "notReady") {
        c.kind = AdminCard::Kind::notReady;
        c.lines.push_back("You're still an administrator, so admin rules don't apply yet. " + a.refusal);
    } else {
        c.kind = AdminCard::Kind::off;
        c.prompt = "What's it for? (at least " + std::to_string(a.reasonMin) + " characters)";
        // All three must hold. With a reasonMin of 10, nine counted characters keep Ask disabled;
        // the tenth enables it, provided the window is openable and the model is not busy.
        c.askEnabled = adminReasonLength(typed) >= a.reasonMin && a.openable && !busy;
        if (!a.openable) c.askTooltip = a.refusal;
        c.lines.push_back(a.openable ? "On for " + words(a.minutes) + ", after a " + words(a.pause) + " pause. Available " +
                                           a.days + " " + a.hours + "."
                                     : "Not now. " + a.refusal);
    }
    return c;
}

// The model is held by reference, so it must outlive the view. No card exists until the first
// refresh; only the section title is laid out here.
AdminView::AdminView(Model& m, Calendar calendar, QWidget* parent)
    : PanelSectionView(parent), m_(m), calendar_(std::move(calendar)) {
    setObjectName("admin");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new ui::SectionTitle("Admin", "person.badge.key", this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The password comes back after the confirmation, between two snapshots.
    connect(&m_, &Model::adminPasswordChanged, this, [this] {
        // Before the first refresh there is no snapshot to draw from, so the signal is ignored;
        // that refresh reads the password itself.
        if (snap_) refresh(*snap_, now_);
    });
}

void AdminView::refresh(const Snapshot& s, Date now) {
    // The view's own calls pass *snap_ itself, so s may refer to the stored snapshot. Assigning to
    // a filled optional assigns in place, which keeps that reference valid for the lines below.
    snap_ = s;
    now_ = now;
    AdminCard next = adminCard(s, now, calendar_, reason_, m_.busy());
    // Copies to compare, with the parts that change often levelled out. "On until 15:00, 25 min
    // left." and the same line with 24 min both become "-" and count as equal, while a headline
    // that appears or vanishes still differs and forces a rebuild.
    AdminCard a = next, b = card_;
    // Only the countdown in the headline moves; whether there is one changes what is drawn.
    a.headline = a.headline.empty() ? "" : "-";
    b.headline = b.headline.empty() ? "" : "-";
    // Ask can flip with a single keystroke; counting it as a difference would replace the field
    // while someone types in it.
    a.askEnabled = b.askEnabled = false;
    // The password is not part of AdminCard, so it is compared separately, and only while on, the
    // one kind that shows it. A null box_ means nothing has been built yet.
    const bool rebuild = !box_ || !(a == b) || (card_.kind == AdminCard::Kind::on && shownPassword_ != m_.adminPassword());
    // Must come before build, which reads card_ and not the snapshot.
    card_ = std::move(next);
    if (rebuild) {
        build();
        return;
    }
    // Null when the card has no headline; likewise the ask button is found only in the off card.
    if (headline_) headline_->setText(QString::fromStdString(card_.headline));
    if (QPushButton* ask = button("ask")) ask->setEnabled(card_.askEnabled);
}

// Return reaches this even while the Ask button is disabled, so adminAskWords decides again here.
// When it gives no words, nothing is sent and the typed reason stays.
void AdminView::ask() {
    if (!snap_) return;
    auto words = adminAskWords(snap_->admin, reason_);
    if (!words) return;
    m_.send(std::move(*words));
    // Cleared by hand because QLineEdit::clear does not emit textEdited, the signal that otherwise
    // keeps reason_ in step. The refresh after it then judges Ask by the empty reason.
    reason_.clear();
    if (field_) field_->clear();
    refresh(*snap_, now_);
}

// Searches the current box only, so a replaced box still waiting for deletion is not found. The
// names are those build gives its buttons, such as "ask" or "turnOff".
QPushButton* AdminView::button(const std::string& objectName) const {
    if (!box_) return nullptr;
    return box_->findChild<QPushButton*>(QString::fromStdString(objectName));
}

std::vector<std::string> AdminView::credentials() const {
    std::vector<std::string> out;
    if (!box_) return out;
    // Goes through all widgets in the box and picks the rows by their C++ type, returning the
    // object names set in build.
    for (auto* child : box_->findChildren<QWidget*>())
        if (dynamic_cast<ui::CredentialRow*>(child)) out.push_back(child->objectName().toStdString());
    return out;
}

void AdminView::build() {
    // The reason field a person is typing in keeps the keyboard across the rebuild.
    const bool typing = field_ && field_->hasFocus();
    // Read before field_ is dropped below; afterwards the old position would be out of reach.
    const int cursor = field_ ? field_->cursorPosition() : 0;
    // These point into the old box. Kinds without a headline or field leave them null, which
    // refresh and ask check for.
    headline_ = nullptr;
    lines_.clear();
    field_ = nullptr;
    // Remembered so that refresh can tell when the password on show is out of date.
    shownPassword_ = m_.adminPassword();
    const QPalette pal = palette();
    std::optional<QColor> tint;
    if (card_.tint) tint = ui::tintColour(*card_.tint, pal);
    auto* box = new ui::Card(tint, this);
    box->content()->setSpacing(6);
    const QColor secondary = ui::Look::secondary(pal);
    auto smallButton = [&](const char* name, const QString& title, const std::string& symbol) {
        auto* b = new QPushButton(title, box);
        b->setObjectName(name);
        b->setFont(ui::Look::font(Brand::TextStyle::footnote));
        // Clicking one of these leaves the keyboard where it is, for instance in the reason field.
        b->setFocusPolicy(Qt::NoFocus);
        if (!symbol.empty()) {
            b->setIcon(ui::Symbols::icon(symbol, 14, ui::Look::primary(pal)));
            b->setProperty("symbol", QString::fromStdString(symbol));
        }
        return b;
    };
    auto caption = [&](const std::string& text) {
        auto* l = ui::sectionLabel(text, Brand::TextStyle::caption, QFont::Normal, secondary, box);
        l->setObjectName("line");
        lines_.push_back(l);
        return l;
    };
    auto headline = [&](QFont::Weight weight) {
        headline_ = ui::sectionLabel(card_.headline, Brand::TextStyle::body, weight, ui::Look::primary(pal), box);
        headline_->setObjectName("headline");
        return headline_;
    };
    switch (card_.kind) {
    case AdminCard::Kind::on: {
        if (!card_.headline.empty()) box->content()->addWidget(headline(QFont::DemiBold));
        for (const auto& l : card_.lines) box->content()->addWidget(caption(l));
        auto* account = new ui::CredentialRow("Account", card_.account, m_.steadyClock(), box);
        account->setObjectName("Account");
        box->content()->addWidget(account);
        // An empty password means it has not been revealed. Once the model has it,
        // adminPasswordChanged leads to a refresh, which sees it differ from shownPassword_ and
        // rebuilds with the Password row instead.
        if (m_.adminPassword().empty()) {
            auto* show = smallButton("showPassword", "Show the password", "touchid");
            connect(show, &QPushButton::clicked, this, [this] { m_.revealAdminPassword(); });
            auto* row = new QHBoxLayout;
            row->addWidget(show);
            row->addStretch(1);
            box->content()->addLayout(row);
            box->content()->addWidget(caption("Confirm with Touch ID or your login password to see it."));
        } else {
            auto* password = new ui::CredentialRow("Password", m_.adminPassword(), m_.steadyClock(), box);
            password->setObjectName("Password");
            box->content()->addWidget(password);
        }
        auto* row = new QHBoxLayout;
        auto* terminal = smallButton("terminal", "Open Terminal", "terminal");
        connect(terminal, &QPushButton::clicked, this, [this] { m_.openShell(); });
        auto* off = smallButton("turnOff", "Turn off", "");
        // The same command cancels a pending request below.
        connect(off, &QPushButton::clicked, this, [this] { m_.send({"admin", "done"}); });
        row->addWidget(terminal);
        row->addStretch(1);
        row->addWidget(off);
        box->content()->addLayout(row);
        break;
    }
    case AdminCard::Kind::pending:
        // Cancel shares the headline's row, so a pending state without an opening time shows
        // neither.
        if (!card_.headline.empty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(headline(QFont::Normal), 1);
            auto* cancel = smallButton("cancel", "Cancel", "");
            connect(cancel, &QPushButton::clicked, this, [this] { m_.send({"admin", "done"}); });
            row->addWidget(cancel, 0, Qt::AlignVCenter);
            box->content()->addLayout(row);
        }
        break;
    case AdminCard::Kind::locked:
        if (!card_.headline.empty()) box->content()->addWidget(headline(QFont::DemiBold));
        for (const auto& l : card_.lines) box->content()->addWidget(caption(l));
        break;
    case AdminCard::Kind::notReady:
        for (const auto& l : card_.lines) box->content()->addWidget(caption(l));
        break;
    case AdminCard::Kind::off: {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        field_ = new QLineEdit(box);
        field_->setObjectName("reason");
        field_->setFont(ui::Look::font(Brand::TextStyle::footnote));
        field_->setPlaceholderText(QString::fromStdString(card_.prompt));
        // Its prompt is all that says what it takes, to a screen reader too.
        field_->setAccessibleName(field_->placeholderText());
        // Puts back what was typed before the rebuild. setText does not emit textEdited, so this
        // never loops into refresh.
        field_->setText(QString::fromStdString(reason_));
        connect(field_, &QLineEdit::textEdited, this, [this](const QString& typed) {
            reason_ = typed.toStdString();
            // Brings Ask up to date with each edit, normally without a rebuild, so the field stays
            // in place.
            if (snap_) refresh(*snap_, now_);
        });
        connect(field_, &QLineEdit::returnPressed, this, [this] { ask(); });
        row->addWidget(field_, 1);
        auto* askButton = smallButton("ask", "Ask", "");
        ui::Look::makeAccent(askButton, Brand::cobalt);
        askButton->setEnabled(card_.askEnabled);
        askButton->setToolTip(QString::fromStdString(card_.askTooltip));
        connect(askButton, &QPushButton::clicked, this, [this] { ask(); });
        row->addWidget(askButton);
        box->content()->addLayout(row);
        for (const auto& l : card_.lines) box->content()->addWidget(caption(l));
        break;
    }
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    if (box_) {
        // A rebuild can start inside a signal from a widget in the old box, such as Return in its
        // field. Deleting that widget at once would destroy it while its signal is still running,
        // so the box is hidden now and deleted from the event loop.
        box_->hide();
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(box_, box);
        box_->deleteLater();
    } else {
        layout()->addWidget(box);
    }
    box_ = box;
    // Done once the new box is in the layout. setText left the cursor at the end, so the old
    // position is set again for someone editing mid-text.
    if (typing && field_) {
        field_->setFocus();
        field_->setCursorPosition(cursor);
    }
}

}  // namespace quindle
