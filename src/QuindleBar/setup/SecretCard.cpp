/*
 * Builds an orange card holding a secret's name, two grey notes and the secret itself in
 * monospaced type. The constructor makes its labels through line(), which leaves them plain,
 * wrapping and unselectable, then gives selection back to the value alone. The card runs no timer;
 * the expiry note only words the limit.
 */
#include "setup/SecretCard.h"

#include <cstdio>

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle {

namespace {

// Plain text shows characters such as < and & in a secret as they are; by default Qt guesses
// whether a string is markup.
QLabel* line(const std::string& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

std::string SecretCard::expiryNote() {
    // Fits the longest long long, 20 characters with its sign, and the closing zero.
    char number[24];
    std::snprintf(number, sizeof number, "%lld", minutes);
    return std::string("It disappears when you close Setup or change page, or after ") + number + " minutes.";
}

SecretCard::SecretCard(const std::string& label, const std::string& value, QWidget* parent)
    : ui::Card(ui::Look::orange, parent) {
    setObjectName("secretCard");
    // Every line takes the card's width, so the notes wrap where they stand.
    content()->setAlignment(Qt::AlignTop);
    using Style = Brand::TextStyle;
    label_ = line(label, ui::Look::font(Style::subheadline, QFont::DemiBold), this);
    once_ = line(onceNote, ui::Look::font(Style::caption), this);
    expiry_ = line(expiryNote(), ui::Look::font(Style::caption), this);
    const QColor grey = ui::Look::secondary(palette());
    ui::tint(once_, grey);
    ui::tint(expiry_, grey);
    value_ = line(value, ui::Look::mono(Style::title3), this);
    value_->setObjectName("secret");
    // The secret alone can be selected, to copy it; the notes cannot.
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QLabel* l : {label_, once_, expiry_, value_}) content()->addWidget(l);
}

}  // namespace quindle
