/*
 * Builds the parts that sheets have in common and wires their signals. `sheetFrame` comes first,
 * since it installs the column the other parts are added to, in the order they are called.
 * `siteEntry` only reports that the user wants to submit; reading the field and showing the
 * problem line are left to the caller, through the returned pointers.
 */
#include "ui/SheetParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ui/Icons.h"
#include "ui/Look.h"

namespace quindle::ui {

QVBoxLayout* sheetFrame(QDialog* sheet, const char* name, const char* title, int width) {
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(width);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    return column;
}

bool canAddSite(std::string_view typed) { return !text::trimSpacesTabs(typed).empty(); }

SiteEntry siteEntry(QVBoxLayout* column, const std::string& placeholder, std::function<void()> submit) {
    // The column must already be installed on a widget, as `sheetFrame` does it: that widget
    // becomes the parent of every part and supplies the palette.
    QWidget* owner = column->parentWidget();
    SiteEntry entry;
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new ServiceIcon(std::nullopt, 24, owner), 0, Qt::AlignVCenter);
    entry.field = new QLineEdit(owner);
    entry.field->setObjectName("siteField");
    entry.field->setPlaceholderText(QString::fromStdString(placeholder));
    // Its prompt is all that says what it takes, to a screen reader too.
    entry.field->setAccessibleName(entry.field->placeholderText());
    row->addWidget(entry.field, 1);
    entry.add = new QPushButton("Add", owner);
    entry.add->setObjectName("add");
    // In a dialog, Return would otherwise also press this button, and `submit` would run twice for
    // one key press.
    entry.add->setAutoDefault(false);
    entry.add->setEnabled(false);
    row->addWidget(entry.add);
    column->addLayout(row);
    entry.problem = Look::text("", Look::font(Brand::TextStyle::caption),
                               Look::readable(QColor::fromRgb(255, 59, 48), Look::surface(owner->palette())), owner, true);
    entry.problem->setObjectName("problem");
    entry.problem->hide();
    column->addWidget(entry.problem);
    QPushButton* add = entry.add;
    QObject::connect(entry.field, &QLineEdit::textChanged, add,
                     [add](const QString& text) { add->setEnabled(canAddSite(text.toStdString())); });
    // Return works even while "Add" is disabled, so `submit` has to cope with a blank field. What
    // it captures must live as long as `owner`, which ends both connections.
    QObject::connect(entry.field, &QLineEdit::returnPressed, owner, submit);
    QObject::connect(entry.add, &QPushButton::clicked, owner, submit);
    return entry;
}

QLabel* sheetHint(const std::string& text, QWidget* parent) {
    return Look::text(text, Look::font(Brand::TextStyle::caption), Look::secondary(parent->palette()), parent, true);
}

QPushButton* doneFooter(QDialog* sheet, QVBoxLayout* column) {
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* done = new QPushButton("Done", sheet);
    done->setObjectName("done");
    // Otherwise Return in a text field could press "Done" and close the sheet.
    done->setAutoDefault(false);
    footer->addWidget(done);
    column->addLayout(footer);
    // Escape rejects the dialog, which is what Done does.
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::reject);
    return done;
}

}  // namespace quindle::ui
