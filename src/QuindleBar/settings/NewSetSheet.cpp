/*
 * Asks for a set's name, checks it and passes it to the model. Typing only switches Next on or
 * off; the real checks run in add(), reached from Next or from Return, which either shows a
 * refusal and leaves the sheet open or sends the change and closes. Both the checks and the
 * sending use the normalised name, so what was tested is what is added.
 */
#include "settings/NewSetSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "rules/Names.h"
#include "ui/Look.h"

namespace quindle {

namespace {
/// The system red of refusals.
const QColor refusalRed = QColor::fromRgb(255, 59, 48);
}  // namespace

std::string NewSetSheet::normalised(const std::string& typed) { return text::lowercased(text::trimSpacesTabs(typed)); }

// The form of the name is tested before the duplicate search, on the normalised text: " News"
// becomes "news" and is refused if a set "news" exists. Set names in the snapshot are compared as
// they stand.
std::optional<std::string> NewSetSheet::check(const std::string& typed, const Snapshot* s) {
    const std::string name = normalised(typed);
    if (!names::validName(name)) return std::string(badName);
    // Without a snapshot the duplicate test is skipped, and a well-formed name passes.
    if (s)
        for (const auto& set : s->sets)
            if (set.name == name) return "You already have a set called " + name + ".";
    return std::nullopt;
}

bool NewSetSheet::nextEnabled(const std::string& typed) { return !text::trimSpacesTabs(typed).empty(); }

NewSetSheet::NewSetSheet(Model& model, QWidget* parent) : QDialog(parent, Qt::Sheet), model_(model) {
    setObjectName("newSetSheet");
    setWindowTitle("New set");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel("New set", this);
    title->setFont(ui::Look::font(Brand::TextStyle::title3, QFont::DemiBold));
    column->addWidget(title);
    auto* about = new QLabel(
        "Name the set, then add apps, sites and categories. It opens for 15 minutes, twice a day, until you change it.",
        this);
    about->setFont(ui::Look::font(Brand::TextStyle::caption));
    about->setWordWrap(true);
    QPalette pal = about->palette();
    pal.setColor(QPalette::WindowText, ui::Look::secondary(palette()));
    about->setPalette(pal);
    column->addWidget(about);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText("Name, such as news");
    field_->setAccessibleName(field_->placeholderText());
    column->addWidget(field_);

    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setFont(ui::Look::font(Brand::TextStyle::caption));
    problem_->setWordWrap(true);
    pal = problem_->palette();
    pal.setColor(QPalette::WindowText, ui::Look::readable(refusalRed, ui::Look::surface(palette())));
    problem_->setPalette(pal);
    problem_->hide();
    column->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    // A focused auto-default button would take Return for itself, Cancel included; with this off
    // the key reaches keyPressEvent.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    next_ = new QPushButton("Next", this);
    next_->setAutoDefault(false);
    ui::Look::makeAccent(next_, Brand::cobalt);
    next_->setEnabled(false);
    connect(next_, &QPushButton::clicked, this, &NewSetSheet::add);
    buttons->addWidget(next_);
    column->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { next_->setEnabled(nextEnabled(text.toStdString())); });
    field_->setFocus();
}

void NewSetSheet::add() {
    const std::string name = normalised(field_->text().toStdString());
    if (auto problem = check(name, model_.snap() ? &*model_.snap() : nullptr)) {
        problem_->setText(QString::fromStdString(*problem));
        problem_->show();
        return;
    }
    // The change goes out and the name is left with the model before accept() closes the sheet, so
    // both are in place when code waiting on the dialog's result runs.
    model_.change({"set", "add", name});
    model_.setOpenAddFor(name);
    accept();
}

void NewSetSheet::keyPressEvent(QKeyEvent* event) {
    // Return is the sheet's one default action, from the field or anywhere else: it runs the
    // checks even while Next is disabled, so an empty name is told why.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        add();
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, in which Escape rejects the dialog.
    QDialog::keyPressEvent(event);
}

}  // namespace quindle
