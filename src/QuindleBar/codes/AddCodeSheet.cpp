#include "codes/AddCodeSheet.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "codes/CodesPaneModel.h"
#include "link/CodesCopy.h"
#include "shell/Brand.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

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
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { codes_.setNewLabel(text.toStdString()); });
    column->addWidget(name_);

    auto* digitsRow = new QHBoxLayout;
    digitsRow->setSpacing(8);
    digitsRow->addWidget(new QLabel("Digits", this));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int n = CodesPaneModel::minDigits; n <= CodesPaneModel::maxDigits; ++n) {
        auto* segment = new QPushButton(QString::number(n), this);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFocusPolicy(Qt::TabFocus);
        segment->setAccessibleName(QString::number(n) + " digits");
        group->addButton(segment, n);
        segments->addWidget(segment, 1);
        digits_.push_back(segment);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int n) { codes_.setNewDigits(n); });
    digitsRow->addLayout(segments, 1);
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
        if (codes_.adding()) codes_.setAdding(false);
    });
    connect(&codes_, &CodesPaneModel::changed, this, &AddCodeSheet::follow);
    follow();
    name_->setFocus();
}

void AddCodeSheet::follow() {
    make_->setEnabled(CodesPaneModel::canMake(codes_.newLabel(), codes_.busy()));
    if (name_->text().toStdString() != codes_.newLabel()) name_->setText(QString::fromStdString(codes_.newLabel()));
    for (size_t i = 0; i < digits_.size(); ++i)
        digits_[i]->setChecked(CodesPaneModel::minDigits + static_cast<int>(i) == codes_.newDigits());
}

void AddCodeSheet::make() {
    if (!make_->isEnabled()) return;
    codes_.makeCode();
}

void AddCodeSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        make();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quindle
