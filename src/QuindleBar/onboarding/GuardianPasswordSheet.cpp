/*
 * Runs a window-modal dialog that keeps a secret covered, reveals it on a button press and takes
 * it typed back. Data comes in through update, which copies the owner's values and ends in
 * refresh; refresh then derives from shown_, secret_, typed_ and busy_ what the password, the
 * buttons and the type-back group show. Input leaves through the owner's callbacks, and typed text
 * is passed on without being compared with the secret. Until the first update there is no secret,
 * so the reveal button stays disabled.
 */
#include "onboarding/GuardianPasswordSheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/Renderer.h"
#include "ui/Look.h"

namespace quindle {

namespace {

using Style = Brand::TextStyle;
namespace Look = ui::Look;

/// The orange panel the password stands in.
class PasswordBox : public QWidget {
public:
    explicit PasswordBox(QWidget* parent) : QWidget(parent) { setMinimumHeight(56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Look::orange, edge = Look::orange;
        fill.setAlphaF(0.10);
        edge.setAlphaF(0.35);
        Look::paintBox(p, QRectF(rect()), 12, fill, edge);
    }
};

}  // namespace

// With the password revealed and the sheet idle, a single space gives true and an empty text gives
// false. Whether the text is the right one is not asked here.
bool GuardianPasswordSheet::confirmEnabled(bool shown, const std::string& typed, bool busy) {
    return shown && !typed.empty() && !busy;
}

// When Renderer::expandAll is true the sheet starts out revealed, so the first password handed in
// shows without a press.
GuardianPasswordSheet::GuardianPasswordSheet(Owner owner, QWidget* parent)
    : QDialog(parent), owner_(std::move(owner)), shown_(Renderer::expandAll) {
    setObjectName("guardianPasswordSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(14);

    const QColor ink = palette().color(QPalette::WindowText), grey = Look::secondary(palette());
    column->addWidget(Look::text(title, Look::font(Style::title2, QFont::Bold), ink, this, true));
    column->addWidget(Look::text(warning, Look::font(Style::callout), grey, this, true));

    auto* box = new PasswordBox(this);
    auto* inBox = new QVBoxLayout(box);
    inBox->setContentsMargins(16, 10, 16, 10);
    QFont big = Look::mono(Style::title3, QFont::DemiBold);
    big.setPixelSize(20);
    password_ = Look::text("", big, ink, box, true);
    password_->setObjectName("password");
    password_->setAlignment(Qt::AlignCenter);
    // Shown, never selectable: the Zorivode writes it down, nobody copies it.
    password_->setTextInteractionFlags(Qt::NoTextInteraction);
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    inBox->addWidget(password_);
    reveal_ = new QPushButton(revealTitle, box);
    reveal_->setObjectName("reveal");
    // Push buttons in a dialog are auto-default unless told otherwise. With that off for all
    // three, Return in the field goes through returnPressed alone and does not press a button as
    // well.
    reveal_->setAutoDefault(false);
    connect(reveal_, &QPushButton::clicked, this, [this] { reveal(); });
    inBox->addWidget(reveal_, 0, Qt::AlignCenter);
    column->addWidget(box);

    group_ = new QWidget(this);
    auto* groupColumn = new QVBoxLayout(group_);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(6);
    groupColumn->addWidget(Look::text(typeBack, Look::font(Style::callout, QFont::DemiBold), ink, group_, true));
    field_ = new QLineEdit(group_);
    field_->setObjectName("typedBack");
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(fieldPlaceholder);
    field_->setMinimumHeight(30);
    // textEdited reports the user's typing but not setText, so update can write the field without
    // being heard as typing.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        typed_ = text.toStdString();
        // Calling an empty std::function throws, so the check is what lets an owner leave a
        // callback out.
        if (owner_.typed) owner_.typed(typed_);
        refresh();
    });
    // Return confirms whatever is typed; the owner answers an empty or early one.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (owner_.confirm) owner_.confirm();
    });
    groupColumn->addWidget(field_);
    problem_ = Look::text("", Look::font(Style::caption), Look::readable(Look::orange, Look::surface(palette())), group_,
                          true);
    problem_->setObjectName("problem");
    groupColumn->addWidget(problem_);
    column->addWidget(group_);

    auto* buttons = new QHBoxLayout;
    later_ = new QPushButton("Later", this);
    later_->setObjectName("later");
    later_->setAutoDefault(false);
    connect(later_, &QPushButton::clicked, this, [this] {
        // The owner learns whether the password was seen, since the sheet itself does not drop it
        // here.
        if (owner_.later) owner_.later(shown_);
    });
    buttons->addWidget(later_);
    buttons->addStretch(1);
    confirm_ = new QPushButton("Confirm", this);
    confirm_->setObjectName("confirm");
    confirm_->setAutoDefault(false);
    Look::makeAccent(confirm_, Brand::cobalt);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (owner_.confirm) owner_.confirm();
    });
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    note_ = Look::text(closingNote, Look::font(Style::caption), grey, this, true);
    column->addWidget(note_);
    // Comes last because refresh touches widgets made all through the constructor.
    refresh();
}

void GuardianPasswordSheet::update(const std::optional<std::string>& password, const std::string& typed,
                                   const std::string& problem, bool busy) {
    secret_ = password;
    typed_ = typed;
    busy_ = busy;
    // setText moves the cursor to the end. Skipping equal text keeps the cursor in place when the
    // owner hands back what was just typed.
    if (field_->text().toStdString() != typed) field_->setText(QString::fromStdString(typed));
    problem_->setText(QString::fromStdString(problem));
    problem_->setVisible(!problem.empty());
    refresh();
}

void GuardianPasswordSheet::reveal() {
    // Without a password nothing is marked as revealed; otherwise a later one would appear
    // uncovered by itself.
    if (!secret_) return;
    shown_ = true;
    // Has to precede setFocus: refresh enables the group, and a field in a disabled group cannot
    // take the focus.
    refresh();
    field_->setFocus();
}

void GuardianPasswordSheet::reject() {
    // QDialog::reject is left uncalled on purpose of the contract: hiding or deleting the sheet is
    // up to the owner.
    if (owner_.dismissed) owner_.dismissed();
}

void GuardianPasswordSheet::refresh() {
    // Taking the secret away after a reveal empties the label and brings the button back disabled,
    // while shown_ stays true.
    const bool showing = shown_ && secret_.has_value();
    password_->setText(showing ? QString::fromStdString(*secret_) : QString());
    password_->setVisible(showing);
    reveal_->setVisible(!showing);
    reveal_->setEnabled(secret_.has_value());
    group_->setEnabled(shown_);
    // Dimmed until revealed; at full strength the group draws itself, with no effect in between.
    if (shown_) {
        // Setting nullptr deletes the old effect. The check in the other branch keeps repeated
        // refreshes from building a new one each time.
        group_->setGraphicsEffect(nullptr);
    } else if (!group_->graphicsEffect()) {
        auto* fade = new QGraphicsOpacityEffect(group_);
        fade->setOpacity(0.4);
        group_->setGraphicsEffect(fade);
    }
    confirm_->setEnabled(confirmEnabled(shown_, typed_, busy_));
    note_->setVisible(shown_);
}

}  // namespace quindle
