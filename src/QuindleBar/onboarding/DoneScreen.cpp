/*
 * Builds the wizard's closing page, which sums up what was set up, who looks after it and what is
 * still to be done. One group of functions turns the model into plain sentences without touching a
 * widget, and the constructor and refresh() put them on screen. The constructor lays out the fixed
 * parts and keeps pointers to those that vary; refresh() fills them once at the end of
 * construction and again on each of four model signals. The phone card stands apart, as it is
 * decided and filled at construction.
 */
#include "onboarding/DoneScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Workspace.h"
#include "onboarding/OnboardingScreens.h"
#include "rules/GuardianLink.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using ui::ScreenParts::label;
using ui::ScreenParts::secondary;
using ui::ScreenParts::ScreenSymbol;

/// The check mark on its pale green disc.
class DoneBadge : public QWidget {
public:
    DoneBadge() { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::withOpacity(Brand::emerald, 0.18));
        p.drawEllipse(QRectF(rect()));
        // Worked out at each paint, so a changed palette shows at the next repaint. The contrast
        // is measured against the surface colour, not the tinted disc.
        const QColor ink = Look::readable(Brand::emerald, Look::surface(palette()), Look::largeContrast);
        // 15 + 26 + 15 makes 56, which centres the mark on the disc.
        ui::Symbols::paint(p, "checkmark", QRectF(15, 15, 26, 26), ink);
    }
};

}  // namespace

// The cases are tried in order: the choice of the app itself wins over a standalone Mac, and an
// address matters only when neither holds.
DoneScreen::GuardianLine DoneScreen::guardianLine(const OnboardingModel& model) {
    if (model.guardianChoice() == OnboardingModel::GuardianChoice::quindle)
        return {"Quindle itself", "Nobody can make a change sooner."};
    if (model.standalone()) return {"Someone you trust, in person", "They approve by typing the password at this Mac."};
    // The address held by the wizard comes before the one in the account's info, so an address
    // just entered shows even if the account still has an older one.
    std::string value = !model.guardianEmail().empty()        ? model.guardianEmail()
                        : !model.info().guardianEmail.empty() ? model.info().guardianEmail
                                                              : "None yet";
    return {std::move(value), model.returning() ? "They look after this Mac too."
                                                : "Invited. When they accept, this Mac's keys are ready for them."};
}

std::vector<std::string> DoneScreen::setNames(const OnboardingModel& model) {
    // A returning account brings its sets as names ready to show; a new choice holds keys, which
    // are looked up below. A key without a starter set is left out, so the list can be empty
    // although something was chosen.
    if (model.returning()) return model.info().sets;
    std::vector<std::string> names;
    for (const auto& key : model.choice().sets)
        if (auto starter = StarterSets::named(key)) names.push_back(starter->name);
    return names;
}

std::string DoneScreen::lead(const OnboardingModel& model) {
    if (model.returning()) return "Your account's rules apply here now.";
    // The added sentence carries its own leading space, so nothing trails when it is left out.
    return model.choice().sentence() + (model.choice().adult ? " Adult sites are always blocked." : "");
}

std::string DoneScreen::openValue(const OnboardingModel& model) {
    // Goes by the names found, not the keys chosen: if no key is known, the member is sent to
    // Settings as though nothing had been picked.
    return setNames(model).empty() ? "Add a set in Settings" : "From the lock in the menu bar";
}

std::optional<std::string> DoneScreen::adminNote(const OnboardingModel& model) {
    // The note belongs to this one state of the step; in any other, the empty answer makes
    // refresh() hide it.
    if (model.stateOf(ProtectStep::guardianConfirms).kind != ProtectState::Kind::needsYou) return std::nullopt;
    if (model.standalone())
        return "You stay an administrator until your Zorivode types the password back, in Setup at this Mac. Then "
               "you're a standard user, and only they can change the rules sooner.";
    return "You stay an administrator until your Zorivode confirms the administrator password. Then you're a "
           "standard user, and only they can change the rules sooner.";
}

bool DoneScreen::showsPhone(const OnboardingModel& model) { return !model.standalone(); }

std::string DoneScreen::phoneText(const std::string& email) {
    return "Get Quindle on your iPhone and sign in as " + email + ". Your sets are already there.";
}

std::string DoneScreen::phoneAppAddress() { return std::string(serviceWebAddress) + "/iphone"; }

// Makes one line of the summary card. The row has no parent yet; the layout it is added to gives
// it one.
QWidget* DoneScreen::row(const std::string& name, const std::string& value, const std::string& detail) {
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(14, 11, 14, 11);
    items->setSpacing(12);
    QLabel* title = label(name, Look::font(Brand::TextStyle::body), secondary());
    // A fixed width lines the values up from row to row: each begins at 14 + 90 + 12 = 116 from
    // the row's left edge.
    title->setFixedWidth(90);
    title->setWordWrap(false);
    items->addWidget(title, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(value, Look::font(Brand::TextStyle::body)));
    texts->addWidget(label(detail, Look::font(Brand::TextStyle::caption), secondary()));
    items->addLayout(texts, 1);
    return row;
}

QWidget* DoneScreen::phone(const std::string& email) {
    auto* content = new QWidget;
    auto* items = new QHBoxLayout(content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(14);
    const QColor purple = systemPurple(content->palette());
    items->addWidget(new ScreenSymbol("iphone", Look::readable(purple, Look::surface(content->palette()),
                                                               Look::largeContrast),
                                      26),
                     0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label("Protect your iPhone too", Look::font(Brand::TextStyle::body, QFont::DemiBold)));
    texts->addWidget(label(phoneText(email), Look::font(Brand::TextStyle::caption), secondary()));
    items->addLayout(texts, 1);
    items->addWidget(ui::ScreenParts::linkButton("Get the app", [] { platform::Workspace::openURL(phoneAppAddress()); }),
                     0, Qt::AlignVCenter);
    return content;
}

// The model is kept by reference, so it has to outlive the screen.
DoneScreen::DoneScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = ui::ScreenParts::stack(this, 16);
    column->addWidget(new DoneBadge);
    column->addWidget(label(heading, Look::sized(28, QFont::Bold)));
    // Left empty here, like the note's text, since refresh() writes both before the constructor
    // ends.
    lead_ = label("", Look::sized(15), secondary());
    column->addWidget(lead_);

    // Symbol and text share one holder, so hiding it takes both away together.
    note_ = new QWidget;
    auto* noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(8);
    const QColor warning = Look::readable(Look::orange, Look::surface(palette()));
    noteRow->addWidget(new ScreenSymbol("hourglass", warning, 16), 0, Qt::AlignTop);
    noteText_ = label("", Look::font(Brand::TextStyle::callout), warning);
    noteRow->addWidget(noteText_, 1);
    column->addWidget(note_);

    summary_ = new ui::ScreenParts::CardFace;
    // Gives the card the layout that refresh() empties and fills; without it there would be none
    // to work on.
    ui::ScreenParts::stack(summary_);
    column->addWidget(summary_);

    // Asked once. refresh() does not come back to this card, so a later change of the address or
    // of the standalone state would not alter it.
    if (showsPhone(model)) {
        phoneCard_ = new ui::ScreenParts::CardFace(0.1, systemPurple(palette()));
        auto* padding = ui::ScreenParts::stack(phoneCard_);
        padding->setContentsMargins(14, 14, 14, 14);
        padding->addWidget(phone(model.email()));
        column->addWidget(phoneCard_);
    }

    // The button is a child of this screen, so the `this` it holds stays valid for as long as it
    // can be pressed.
    done_ = new ui::BigButton("Done", true, false, [this] { model_.onFinish(); });
    column->addWidget(done_);

    // The signals tell of later changes only, so the first fill is made by hand, once the label,
    // note and card it writes to exist.
    refresh();
    // The list has a single element type, so a signal added to it must have the same signature as
    // the others. Passing `this` as the context ends the connections with the screen.
    for (auto changed : {&OnboardingModel::statesChanged, &OnboardingModel::choiceChanged,
                         &OnboardingModel::guardianChoiceChanged, &OnboardingModel::guardianEmailChanged})
        connect(&model_, changed, this, &DoneScreen::refresh);
}

void DoneScreen::refresh() {
    lead_->setText(QString::fromStdString(lead(model_)));
    const auto note = adminNote(model_);
    note_->setVisible(note.has_value());
    noteText_->setText(QString::fromStdString(note.value_or("")));

    auto* rows = summary_->layout();
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // deleted. The index stays 0 because the rest move up: two rows and the line between them take
    // three rounds, and the fourth call returns null.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const GuardianLine guardian = guardianLine(model_);
    rows->addWidget(row("Zorivode", guardian.value, guardian.detail));
    rows->addWidget(new ui::Hairline(14));
    rows->addWidget(row("Open a set", openValue(model_), openDetail));
}

}  // namespace quindle
