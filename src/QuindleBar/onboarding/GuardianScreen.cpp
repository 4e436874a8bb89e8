/*
 * Lets the member pick who approves changes, or describes the in-person arrangement, depending on
 * the model's standalone flag. The title is fixed, and build replaces everything under it whenever
 * that flag changes. Clicks and typing go to the model; its change signals call refresh, which
 * redraws the cards, field, button and caption from the model. Both variants leave through the
 * model's submitGuardian.
 */
#include "onboarding/GuardianScreen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "onboarding/WizardCard.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using ui::ScreenParts::label;
using ui::ScreenParts::secondary;
using ui::ScreenParts::ScreenSymbol;

/// A card the whole of which is a button, its choice mark beside its texts; its enabled
/// controls keep their own clicks, and a click on a disabled one reaches the card.
class CardButton : public ui::ScreenParts::ChoiceButton {
public:
    // Both the mark and the texts arrive without a parent; adding them to the row makes the card
    // their owner.
    CardButton(QWidget* texts, const std::string& name)
        : ChoiceButton(name, Look::cardRadius, 0.10), mark_(new ScreenSymbol("circle", secondary(), 18)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        row->addWidget(mark_, 0, Qt::AlignTop);
        row->addWidget(texts, 1, Qt::AlignTop);
    }
    /// Selects the card and fills its choice mark, or empties both.
    void setSelected(bool selected) {
        // Only the look changes here, the model is not told. The colours are worked out from the
        // palette at the time of the call.
        setChecked(selected);
        mark_->set(selected ? "largecircle.fill.circle" : "circle",
                   selected ? Look::readable(Brand::cobalt, Look::surface(palette()), Look::largeContrast)
                            : secondary());
    }

private:
    ScreenSymbol* mark_;
};

}  // namespace

// The longer title names the choice, so pressing the button also confirms it; a person gives plain
// "Continue".
std::string GuardianScreen::buttonTitle(Choice choice) {
    return choice == Choice::quindle ? "Continue with Quindle as Zorivode" : "Continue";
}

std::string GuardianScreen::caption(Choice choice) {
    return choice == Choice::quindle
               ? "You can change your Zorivode later. Changing takes a day."
               : "The invitation goes out when this Mac is protected. You don't need to wait for them to accept.";
}

GuardianScreen::GuardianScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = ui::ScreenParts::stack(this, 14);
    auto* title = new ui::ScreenTitle(heading, lead);
    // The stack's own spacing follows the title.
    title->layout()->setContentsMargins(0, 0, 0, 0);
    // The title must be in the stack before build runs, because build appends the body to the same
    // layout.
    column->addWidget(title);
    build();
    // Both signals have the same type, which lets one loop connect them. A change of path goes to
    // build instead, since refresh cannot turn one variant into the other.
    for (auto changed : {&OnboardingModel::guardianChoiceChanged, &OnboardingModel::guardianEmailChanged})
        connect(&model_, changed, this, &GuardianScreen::refresh);
    connect(&model_, &OnboardingModel::standaloneChanged, this, &GuardianScreen::build);
}

void GuardianScreen::build() {
    // Nothing of the old variant asks for this (its buttons only write the choice and the
    // address), so it can go at once.
    delete body_;
    // These pointed into the deleted body. The in-person variant sets only continue_ again, and
    // refresh and showsSelected tell the variants apart by the null cards.
    person_ = service_ = nullptr;
    field_ = nullptr;
    continue_ = nullptr;
    caption_ = nullptr;
    body_ = new QWidget(this);
    auto* column = ui::ScreenParts::stack(body_, 14);
    if (model_.standalone())
        inPerson(column);
    else
        choices(column);
    layout()->addWidget(body_);
    // Made while the screen shows, it is shown by hand; before, it shows with the screen.
    if (isVisible()) body_->show();
    // Brings new cards in line with the model at once; their selection is not set while they are
    // being made.
    refresh();
}

void GuardianScreen::choices(QVBoxLayout* column) {
    const QFont strong = Look::font(Brand::TextStyle::body, QFont::DemiBold);
    const QFont callout = Look::font(Brand::TextStyle::callout);

    auto* personTexts = new QWidget;
    auto* personColumn = ui::ScreenParts::stack(personTexts, 10);
    auto* personWords = new QVBoxLayout;
    personWords->setSpacing(2);
    personWords->addWidget(label("Someone I trust", strong));
    personWords->addWidget(
        label("A friend, partner or family member. We email them an invitation to accept.", callout, secondary()));
    personColumn->addLayout(personWords);
    // The address starts from the model, so one typed before a change of path is there again when
    // the cards return.
    field_ = new QLineEdit(QString::fromStdString(model_.guardianEmail()));
    field_->setPlaceholderText(placeholder);
    field_->setFont(Look::sized(15));
    field_->setMinimumHeight(32);
    field_->setTextMargins(4, 0, 4, 0);
    field_->setAccessibleName("Your Zorivode's email address");
    personColumn->addWidget(field_);
    person_ = new CardButton(personTexts, "Someone I trust");
    column->addWidget(person_);

    auto* serviceTexts = new QWidget;
    auto* serviceColumn = ui::ScreenParts::stack(serviceTexts, 2);
    serviceColumn->addWidget(label("Quindle itself", strong));
    serviceColumn->addWidget(label("No person to ask. More time takes a day, and nobody can make it sooner, not even us.",
                                   callout, secondary()));
    service_ = new CardButton(serviceTexts, "Quindle itself");
    column->addWidget(service_);

    // A click only writes the choice. The selection is drawn when the model's signal reaches
    // refresh, so clicking the disabled address field also selects this card and thereby enables
    // the field.
    connect(person_, &QAbstractButton::clicked, this, [this] { model_.setGuardianChoice(Choice::person); });
    connect(service_, &QAbstractButton::clicked, this, [this] { model_.setGuardianChoice(Choice::quindle); });
    // Each edit is stored as typed, with no check of the address here; Return and Continue both
    // hand that to submitGuardian.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setGuardianEmail(typed.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.submitGuardian(); });

    // The title and caption start from the current choice and are rewritten by refresh on later
    // changes.
    continue_ = new ui::BigButton(buttonTitle(model_.guardianChoice()), true, false, [this] { model_.submitGuardian(); });
    column->addWidget(continue_);
    caption_ = label(caption(model_.guardianChoice()), Look::font(Brand::TextStyle::caption), secondary());
    caption_->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption_);
}

// Fills only continue_; the other pointers stay null. There is nothing to choose or type, so the
// button goes straight to submitGuardian and the stored choice is left alone.
void GuardianScreen::inPerson(QVBoxLayout* column) {
    auto* texts = new QWidget;
    auto* lines = ui::ScreenParts::stack(texts, 8);
    const QFont callout = Look::font(Brand::TextStyle::callout);
    lines->addWidget(label("Someone you trust, here with you", Look::font(Brand::TextStyle::body, QFont::DemiBold)));
    lines->addWidget(label("A friend, partner or family member sits with you at this Mac for a minute while it's "
                           "protected. They write down the administrator password, and approve more time by typing "
                           "it here.",
                           callout, secondary()));
    lines->addWidget(label("You don't need them yet. You stay an administrator until they've typed it back.", callout,
                           secondary()));
    auto* mark = new ScreenSymbol("person.2.fill",
                                  Look::readable(Brand::cobalt, Look::surface(palette()), Look::largeContrast), 22);
    column->addWidget(new WizardCard(true, {mark, texts}));
    continue_ = new ui::BigButton("Continue", true, false, [this] { model_.submitGuardian(); });
    column->addWidget(continue_);
}

bool GuardianScreen::showsSelected(Choice choice) const {
    // On the in-person path both cards are null, so the answer is false for either choice.
    const QAbstractButton* card = choice == Choice::person ? person_ : service_;
    return card && card->isChecked();
}

void GuardianScreen::refresh() {
    // The in-person variant has no cards, and its text does not depend on the choice or the
    // address. person_ stands for the whole set: choices makes the cards, field and caption
    // together.
    if (!person_) return;
    const bool person = model_.guardianChoice() == Choice::person;
    // The header knows the cards only as QAbstractButton because CardButton is local to this file.
    // The cast holds as long as choices makes both of them as CardButton.
    static_cast<CardButton*>(person_)->setSelected(person);
    // One flag drives both cards, so exactly one is selected after each refresh.
    static_cast<CardButton*>(service_)->setSelected(!person);
    field_->setEnabled(person);
    // Typing comes back here through the model's signal. Writing equal text again would throw the
    // cursor to the end in the middle of an edit.
    if (field_->text().toStdString() != model_.guardianEmail())
        field_->setText(QString::fromStdString(model_.guardianEmail()));
    continue_->setText(QString::fromStdString(buttonTitle(model_.guardianChoice())));
    caption_->setText(QString::fromStdString(caption(model_.guardianChoice())));
}

}  // namespace quindle
