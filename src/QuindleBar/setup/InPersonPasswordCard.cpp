/*
 * Keeps a password sheet in step with the model while the card is on screen. The button and the
 * sheet's callbacks only write to the model; the model's signals then run `refreshSheet`, which
 * opens, updates or drops the sheet. The model's showing flag alone decides whether a sheet
 * exists, so a change to when it closes belongs in the model's state.
 */
#include "setup/InPersonPasswordCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "ui/Look.h"

namespace quindle {

// Lowering the showing flag comes last, so the password and the typed text are settled before the
// sheet is told to go. With `shown` false both stay in the model.
void InPersonPasswordCard::later(SetupModel& m, bool shown) {
    m.setInPersonProblem("");
    if (shown) {
        SetupSecrets secrets = m.secrets();
        secrets.clearInPerson();
        m.setSecrets(secrets);
        // Typed against a password that no longer exists, it is of no use to anyone.
        m.setInPersonTyped("");
    }
    m.setInPersonShowing(false);
}

InPersonPasswordCard::InPersonPasswordCard(SetupModel& model, QWidget* parent)
    : ui::Card(ui::Look::orange, parent), model_(model) {
    setObjectName("inPersonCard");
    content()->setAlignment(Qt::AlignTop);
    using Style = Brand::TextStyle;
    content()->addWidget(ui::Look::text(title, ui::Look::font(Style::subheadline, QFont::DemiBold),
                                        palette().color(QPalette::WindowText), this, true));
    content()->addWidget(
        ui::Look::text(note, ui::Look::font(Style::caption), ui::Look::secondary(palette()), this, true));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    button_ = new QPushButton(buttonTitle, this);
    button_->setObjectName("showNewPassword");
    button_->setAutoDefault(false);
    // The small size, as the card's text is.
    button_->setFont(ui::Look::sized(11));
    ui::Look::makeAccent(button_, Brand::cobalt);
    button_->setEnabled(!model_.busy());
    connect(button_, &QPushButton::clicked, this, [this] { model_.showNewPasswordToGuardian(); });
    row->addWidget(button_);
    content()->addLayout(row);

    connect(&model_, &SetupModel::busyChanged, this, [this] {
        button_->setEnabled(!model_.busy());
        refreshSheet();
    });
    for (auto signal : {&SetupModel::inPersonShowingChanged, &SetupModel::inPersonTypedChanged,
                        &SetupModel::inPersonProblemChanged, &SetupModel::secretsChanged})
        connect(&model_, signal, this, [this] { refreshSheet(); });
    // Signals tell only of changes, so a model that is already showing needs this first call.
    refreshSheet();
}

// The sheet's parent is the window, not this card, and its callbacks hold `this`; left alive, it
// would call into a dead card.
InPersonPasswordCard::~InPersonPasswordCard() { delete sheet_.data(); }

void InPersonPasswordCard::refreshSheet() {
    if (!model_.inPersonShowing()) {
        if (sheet_) {
            sheet_->hide();
            // This can run inside the sheet's own `onLater`, so deleting at once would destroy the
            // object whose callback is still running. Clearing the pointer lets the next showing
            // build a fresh sheet.
            sheet_->deleteLater();
            sheet_ = nullptr;
        }
        return;
    }
    ui::GuardianPasswordSheet::Values values{model_.inPersonSecret(), model_.inPersonTyped(), model_.inPersonProblem(),
                                         model_.busy()};
    if (!sheet_) {
        sheet_ = new ui::GuardianPasswordSheet(std::move(values), model_.renderModes().expandAll, window());
        sheet_->onTyped = [this](std::string text) { model_.setInPersonTyped(text); };
        sheet_->onConfirm = [this] { model_.confirmGuardianHere(); };
        // Escape and the close box are Later too: the model says when the sheet goes.
        sheet_->onLater = [this](bool shown) { later(model_, shown); };
        sheet_->open();
        return;
    }
    sheet_->setValues(std::move(values));
}

}  // namespace quindle
