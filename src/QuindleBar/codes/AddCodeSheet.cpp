/*
 * Builds a window-modal sheet where the user names a new code, picks its digit count and asks for
 * it to be made. The draft lives in the codes model: edits are written there at once, and each
 * change the model signals runs `follow`, which brings the widgets back in line. The button and
 * the Return key both end in `make`, which hands over to the model and leaves the sheet open.
 */
#include "codes/AddCodeSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "link/CodesCopy.h"
#include "models/CodesPaneModel.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Segmented.h"

namespace quindle {

AddCodeSheet::AddCodeSheet(CodesPaneModel& codes, QWidget* parent) : QDialog(parent, Qt::Sheet), codes_(codes) {
    setObjectName("addCodeSheet");
    setWindowTitle("Add a code");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* title = new QLabel("Add a code", this);
    title->setFont(ui::Look::font(Brand::TextStyle::title3, QFont::Bold));
    column->addWidget(title);
    auto* help = ui::wrappingLabel(std::string(CodesCopy::addHelp), ui::Look::font(Brand::TextStyle::callout),
                                   ui::Look::secondary(palette()), this);
    column->addWidget(help);

    name_ = new QLineEdit(QString::fromStdString(codes_.newLabel()), this);
    name_->setPlaceholderText("Name, like Screen Time");
    name_->setAccessibleName(name_->placeholderText());
    // `textEdited` fires for the user's typing but not for `setText`, so the refresh in `follow`
    // cannot write back into the model.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { codes_.setNewLabel(text.toStdString()); });
    column->addWidget(name_);

    auto* digitsRow = new QHBoxLayout;
    digitsRow->setSpacing(8);
    auto* digitsLabel = new QLabel("Digits", this);
    digitsLabel->setFont(ui::Look::font(Brand::TextStyle::body));
    digitsRow->addWidget(digitsLabel);
    std::vector<ui::Segmented::Segment> counts;
    // Both bounds are included: limits of 4 and 6 would give three segments, each labelled with
    // its own value.
    for (int n = CodesPaneModel::minDigits; n <= CodesPaneModel::maxDigits; ++n) counts.push_back({std::to_string(n), n});
    digits_ = new ui::Segmented(counts, digitsWidth, codes_.newDigits(), [this](int n) { codes_.setNewDigits(n); }, this);
    digits_->setAccessibleName("Digits");
    digitsRow->addWidget(digits_);
    digitsRow->addStretch(1);
    column->addLayout(digitsRow);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    make_ = new QPushButton("Make a code", this);
    make_->setAutoDefault(false);
    ui::Look::makeAccent(make_, Brand::cobalt);
    connect(make_, &QPushButton::clicked, this, &AddCodeSheet::make);
    buttons->addWidget(make_);
    column->addLayout(buttons);

    // Closing in any way (Cancel, Escape, the window's own close) ends the adding.
    connect(this, &QDialog::finished, this, [this] {
        // The model may have ended the adding already; the check avoids ending it twice.
        if (codes_.adding()) codes_.setAdding(false);
    });
    connect(&codes_, &CodesPaneModel::changed, this, &AddCodeSheet::follow);
    // Sets the button's first state; it needs all three widgets, so it comes after they are made.
    follow();
    name_->setFocus();
}

void AddCodeSheet::follow() {
    make_->setEnabled(CodesPaneModel::canMake(codes_.newLabel(), codes_.busy()));
    // Setting equal text would still move the cursor to the end, disturbing someone typing
    // mid-name.
    if (name_->text().toStdString() != codes_.newLabel()) name_->setText(QString::fromStdString(codes_.newLabel()));
    digits_->select(codes_.newDigits());
}

void AddCodeSheet::make() {
    // Return arrives here even while the button is disabled, so the state is checked again.
    if (!make_->isEnabled()) return;
    codes_.makeCode();
}

void AddCodeSheet::keyPressEvent(QKeyEvent* event) {
    // Return is consumed even when nothing can be made; other keys, Escape among them, keep the
    // dialog's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        make();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quindle
