// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "ground/Model.h"
#include "rules/Week.h"

#include "ui/DurationPicker.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include "ui/Look.h"

namespace quindle::ui {

DurationChoice::DurationChoice(int64_t seconds, std::vector<int64_t> choices)
    : seconds_(seconds), choices_(std::move(choices)) {}

std::vector<int64_t> DurationChoice::options(const std::vector<int64_t>& choices, int64_t seconds) {
    std::vector<int64_t> out = choices;
    out.push_back(seconds);
    // Sorting must come first, since unique drops only neighbouring repeats. Choices {600, 60}
    // with a value of 300 give {60, 300, 600}; with a value of 60 they give {60, 600}.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<DurationChoice::Item> DurationChoice::items() const {
    std::vector<Item> out;
    // Seconds stay seconds: 10 s and 60 s must not both read "1 min".
    for (int64_t option : options()) out.push_back({durationTextWithSeconds(option), option, false});
    out.push_back({"", otherTag, true});
    out.push_back({"Other", otherTag, false});
    return out;
}

// With a value of 600, selecting `otherTag` fills the custom text and returns false; selecting 600
// after that only leaves "Other", again false; selecting 1800 stores it and returns true.
bool DurationChoice::select(int64_t tag) {
    if (tag == otherTag) {
        other_ = true;
        custom_ = cliDuration(seconds_);
        return false;
    }
    other_ = false;
    if (tag == seconds_) return false;
    seconds_ = tag;
    return true;
}

bool DurationChoice::type(const std::string& text) {
    // Kept even when it does not parse, so the model holds what the field shows. Each keystroke
    // counts: from 600, typing "12m" passes through "1" (60, changed) and "12" (720, changed), and
    // the final "m" changes nothing.
    custom_ = text;
    const auto parsed = parseDuration(text, 'm');
    if (!parsed || *parsed < 1 || *parsed == seconds_) return false;
    seconds_ = *parsed;
    return true;
}

DurationPicker::DurationPicker(int64_t seconds, std::vector<int64_t> choices, std::function<void(int64_t)> changed,
                               QWidget* parent)
    : QWidget(parent), choice_(seconds, std::move(choices)), changed_(std::move(changed)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    menu_ = new QComboBox(this);
    menu_->setFixedWidth(menuWidth);
    menu_->setFont(Look::font(Brand::TextStyle::body));
    field_ = new QLineEdit(this);
    field_->setFixedWidth(fieldWidth);
    field_->setPlaceholderText("12m, 2h, 7d");
    field_->setAccessibleName(field_->placeholderText());
    field_->setFont(Look::font(Brand::TextStyle::body));
    field_->hide();
    row->addWidget(menu_, 0, Qt::AlignVCenter);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    rebuild();
    connect(menu_, &QComboBox::activated, this, &DurationPicker::chosen);
    // Only the user's typing and Return apply the field: the prefill of "Other" is the value in
    // whole minutes and would round a value of seconds if it were applied.
    connect(field_, &QLineEdit::textEdited, this, &DurationPicker::typed);
    connect(field_, &QLineEdit::returnPressed, this, [this] { typed(field_->text()); });
}

DurationPicker::DurationPicker(Binding<int64_t> value, std::vector<int64_t> choices, QWidget* parent)
    : DurationPicker(value.get(), std::move(choices), value.set, parent) {
    // Moving the getter out is fine here: the delegated constructor has already called it for the
    // first value. With the other constructor `read_` stays empty and pull does nothing.
    read_ = std::move(value.get);
}

void DurationPicker::pull() {
    if (read_) setSeconds(read_());
}

void DurationPicker::setSeconds(int64_t seconds) {
    if (seconds == choice_.seconds()) return;
    choice_.setSeconds(seconds);
    rebuild();
}

void DurationPicker::rebuild() {
    // Clearing and refilling moves the combo box's current index, which would send signals as if
    // the selection had changed.
    const QSignalBlocker quiet(menu_);
    menu_->clear();
    int selected = -1;
    for (const auto& item : choice_.items()) {
        if (item.divider) {
            menu_->insertSeparator(menu_->count());
            continue;
        }
        // The separator takes up a row, so the index comes from the menu's count just before the
        // item is added. Options {60, 300} fill rows 0 and 1, the separator is row 2 and "Other"
        // row 3.
        if (!item.divider && item.tag == choice_.selection()) selected = menu_->count();
        menu_->addItem(QString::fromStdString(item.title), QVariant::fromValue<qint64>(item.tag));
    }
    menu_->setCurrentIndex(selected);
    field_->setVisible(choice_.other());
}

void DurationPicker::chosen(int index) {
    const QVariant tag = menu_->itemData(index);
    // A separator row carries no tag.
    if (!tag.isValid()) return;
    const bool changed = choice_.select(tag.toLongLong());
    if (choice_.other()) field_->setText(QString::fromStdString(choice_.custom()));
    rebuild();
    // Focus comes after rebuild, which is what makes the field visible. The callback runs last,
    // when menu and field already show the new state.
    if (choice_.other()) field_->setFocus();
    if (changed && changed_) changed_(choice_.seconds());
}

void DurationPicker::typed(const QString& text) {
    if (!choice_.type(text.toStdString())) return;
    // Lists the newly typed value in the menu. "Other" stays selected and the field's text is not
    // rewritten, so the cursor keeps its place.
    rebuild();
    if (changed_) changed_(choice_.seconds());
}

}  // namespace quindle::ui
