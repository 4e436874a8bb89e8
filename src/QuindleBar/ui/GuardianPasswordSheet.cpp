/*
 * Builds a dialog that reveals a password on request and has it typed back, while its owner makes
 * the decisions. The state is the shown flag and the values handed in; refresh derives the texts,
 * visibility and enabled states from these two, so it has to run after either changes. Typing,
 * confirming and putting off go out through onTyped, onConfirm and onLater, and the owner's
 * answer, such as a problem text, comes back through setValues.
 */
#include "ui/GuardianPasswordSheet.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle::ui {

namespace {

QLabel* label(const char* text, const QFont& font, const QColor& colour) {
    auto* l = new QLabel(QString::fromUtf8(text));
    // Plain text shows any markup literally, which also covers the problem texts set later. The
    // label has no parent until it is added to a layout.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    tint(l, colour);
    return l;
}

/// The orange-tinted panel the password or its reveal button sits in.
class PasswordBox : public QWidget {
public:
    PasswordBox() { setMinimumHeight(56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, QRectF(rect()), 12, Look::withOpacity(Look::orange, 0.1),
                       Look::withOpacity(Look::orange, 0.35));
    }
};

/// A push button that never answers Return for the dialog: Return belongs to the field.
QPushButton* button(const char* title) {
    auto* b = new QPushButton(QString::fromUtf8(title));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the field
    // would then click one of them.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

GuardianPasswordSheet::GuardianPasswordSheet(Values values, bool shown, QWidget* parent)
    : QDialog(parent), values_(std::move(values)), shown_(shown) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(heading);
    setFixedWidth(sheetWidth);
    const QPalette palette = QApplication::palette();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    column->addWidget(label(heading, Look::font(Brand::TextStyle::title2, QFont::Bold), Look::primary(palette)));
    column->addWidget(label(warning, Look::font(Brand::TextStyle::callout), Look::secondary(palette)));

    auto* box = new PasswordBox;
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Refresh picks the page by index, so the order of adding matters: 0 is the reveal button, 1
    // the password.
    box_ = new QStackedLayout(box);
    box_->setContentsMargins(16, 10, 16, 10);
    reveal_ = button(revealTitle);
    reveal_->setMinimumHeight(32);
    auto* revealHolder = new QWidget;
    auto* revealRow = new QHBoxLayout(revealHolder);
    revealRow->setContentsMargins(0, 0, 0, 0);
    revealRow->addWidget(reveal_, 0, Qt::AlignCenter);
    box_->addWidget(revealHolder);
    passwordText_ = new QLabel;
    passwordText_->setTextFormat(Qt::PlainText);
    passwordText_->setWordWrap(true);
    passwordText_->setAlignment(Qt::AlignCenter);
    QFont mono = Look::mono(Brand::TextStyle::body, QFont::DemiBold);
    mono.setPixelSize(20);
    passwordText_->setFont(mono);
    // Seen once and written down: never selected, copied or dragged out of the sheet.
    passwordText_->setTextInteractionFlags(Qt::NoTextInteraction);
    passwordText_->setContextMenuPolicy(Qt::NoContextMenu);
    box_->addWidget(passwordText_);
    column->addWidget(box);
    connect(reveal_, &QPushButton::clicked, this, &GuardianPasswordSheet::reveal);

    group_ = new QWidget;
    auto* group = new QVBoxLayout(group_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    group->addWidget(label(typeBack, Look::font(Brand::TextStyle::callout, QFont::DemiBold), Look::primary(palette)));
    field_ = new QLineEdit(QString::fromStdString(values_.typed));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    field_->setMinimumHeight(32);
    group->addWidget(field_);
    problem_ = label("", Look::font(Brand::TextStyle::caption),
                     Look::readable(Look::orange, Look::surface(palette)));
    group->addWidget(problem_);
    column->addWidget(group_);
    // textEdited fires for the user's edits only, so the setText in setValues does not come back
    // through here. Refresh runs after onTyped and so picks up any values the owner set during
    // that call.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        values_.typed = typed.toStdString();
        onTyped(values_.typed);
        refresh();
    });
    // Return confirms whatever Confirm's state: the owner answers an empty or early try.
    connect(field_, &QLineEdit::returnPressed, this, [this] { onConfirm(); });

    auto* buttons = new QHBoxLayout;
    later_ = button("Later");
    buttons->addWidget(later_);
    buttons->addStretch(1);
    confirm_ = button("Confirm");
    Look::makeAccent(confirm_, Brand::cobalt);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    connect(later_, &QPushButton::clicked, this, [this] { onLater(shown_); });
    connect(confirm_, &QPushButton::clicked, this, [this] { onConfirm(); });

    note_ = label(closingNote, Look::font(Brand::TextStyle::caption), Look::secondary(palette));
    column->addWidget(note_);
    column->addStretch(1);

    // Needs every widget above to exist, so it stays last.
    refresh();
}

void GuardianPasswordSheet::setValues(Values values) {
    const bool typedChanged = values.typed != values_.typed;
    values_ = std::move(values);
    // The field is rewritten only when the owner really changed the text, because setText moves
    // the cursor to the end. If the user typed "abc" and the owner hands back "abc", the field is
    // left alone; if it hands back "", the field is cleared.
    if (typedChanged && field_->text().toStdString() != values_.typed)
        field_->setText(QString::fromStdString(values_.typed));
    refresh();
}

// Escape and closing the window arrive here and are treated like the "Later" button. The base
// class is not called, so the sheet does not close by itself; that is up to onLater.
void GuardianPasswordSheet::reject() { onLater(shown_); }

void GuardianPasswordSheet::reveal() {
    if (!canReveal(values_)) return;
    shown_ = true;
    refresh();
    // Only after refresh: the group is disabled until `shown_` is set, and a disabled field cannot
    // take the focus.
    field_->setFocus(Qt::OtherFocusReason);
}

std::string GuardianPasswordSheet::shownLines(const std::string& password) {
    const std::vector<std::string> words = text::words(password);
    if (words.size() <= 3) return password;
    // Rounded up, so the first line gets the extra word: 5 words split 3 and 2, 6 split 3 and 3.
    // Up to three words are returned exactly as given, while longer passwords are joined again
    // with single spaces.
    const auto half = static_cast<std::ptrdiff_t>((words.size() + 1) / 2);
    return text::join(std::vector<std::string>(words.begin(), words.begin() + half), " ") + "\n" +
           text::join(std::vector<std::string>(words.begin() + half, words.end()), " ");
}

void GuardianPasswordSheet::refresh() {
    // Being revealed is not enough: without a password the box goes back to the button page,
    // though the group below stays enabled. The label is emptied whenever its page is not showing,
    // so it holds no password out of sight.
    const bool showing = shown_ && values_.password.has_value();
    passwordText_->setText(showing ? QString::fromStdString(shownLines(*values_.password)) : QString());
    box_->setCurrentIndex(showing ? 1 : 0);
    reveal_->setEnabled(canReveal(values_));
    group_->setEnabled(shown_);
    // Dimmed until revealed; at full strength it carries no effect at all.
    if (shown_) {
        group_->setGraphicsEffect(nullptr);
    } else if (!group_->graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect;
        dim->setOpacity(0.4);
        group_->setGraphicsEffect(dim);
    }
    problem_->setText(QString::fromStdString(values_.problem));
    problem_->setVisible(!values_.problem.empty());
    confirm_->setEnabled(canConfirm(shown_, values_));
    note_->setVisible(shown_);
}

}  // namespace quindle::ui
