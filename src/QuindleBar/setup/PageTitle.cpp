#include "setup/PageTitle.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle {

PageTitle::PageTitle(const std::string& title, const std::string& intro, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    title_ = new QLabel(QString::fromStdString(title), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ui::Look::font(Brand::TextStyle::title, QFont::Bold));
    column->addWidget(title_);
    intro_ = new QLabel(QString::fromStdString(intro), this);
    intro_->setTextFormat(Qt::PlainText);
    intro_->setFont(ui::Look::font(Brand::TextStyle::callout));
    // Wrapped at the column's width and given its whole height: never cut short.
    intro_->setWordWrap(true);
    // Given more height than its lines need, the paragraph stays under the title.
    intro_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As high as its lines at the width it gets: without height-for-width, a paragraph given at
    // construction is as high as its lines at a guessed narrower width, leaving a gap under it.
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Minimum);
    wraps.setHeightForWidth(true);
    intro_->setSizePolicy(wraps);
    ui::tint(intro_, ui::Look::secondary(palette()));
    column->addWidget(intro_);
}

}  // namespace quindle
