/*
 * Draws the Guardian settings page from a snapshot in two stages. content reduces the snapshot to
 * the texts and flags the page shows, and build makes a whole new widget tree from the stored
 * result. Each snapshot change of the model runs through follow, which rebuilds only if that
 * result differs. The page edits nothing itself: its rows open website pages through the model,
 * and its button calls the function given to the constructor. Both the model and whatever that
 * function uses must therefore outlive the pane.
 */
#include "settings/GuardianPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Model.h"
#include "settings/LinkRow.h"
#include "settings/PaneBindings.h"
#include "settings/ProductInfo.h"
#include "settings/SettingsView.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SectionKit.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

/// The pieces of `s` between any of the separators, empty ones dropped.
std::vector<std::string> pieces(const std::string& s, std::string_view separators) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : s) {
        if (separators.find(c) == std::string_view::npos) {
            piece += c;
            continue;
        }
        // Leading, trailing and doubled separators yield no piece: "a..b" split at "." gives "a"
        // and "b".
        if (!piece.empty()) out.push_back(piece);
        piece.clear();
    }
    // The last piece has no separator after it, so the loop hasn't stored it yet.
    if (!piece.empty()) out.push_back(piece);
    return out;
}

/// The avatar: a circle in the pane's green (grey without a Zorivode) with the initials in white.
class Avatar : public QWidget {
public:
    Avatar(std::string initials, bool named, QWidget* parent)
        : QWidget(parent), initials_(std::move(initials)), named_(named) {
        setFixedSize(58, 58);
        setAccessibleName({});
        // A dynamic property lets the letters be read from outside, as they are otherwise only
        // painted.
        setProperty("initials", QString::fromStdString(initials_));
    }
    QColor fill() const { return named_ ? GuardianPane::green() : ui::Look::secondary(palette()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Grey is the secondary colour laid over the window, so the white letters stay readable.
        p.setBrush(ui::Look::over(fill(), ui::Look::surface(palette())));
        p.drawEllipse(QRectF(0, 0, 58, 58));
        p.setPen(Qt::white);
        p.setFont(ui::Look::sized(22, QFont::Bold));
        p.drawText(QRectF(0, 0, 58, 58), Qt::AlignCenter, QString::fromStdString(initials_));
    }

private:
    std::string initials_;
    bool named_;
};

/// The status capsule: the word in the caption font, on its colour at 15 %.
class Capsule : public QLabel {
public:
    Capsule(const std::string& text, QColor colour, QWidget* parent) : QLabel(QString::fromStdString(text), parent), colour_(colour) {
        setTextFormat(Qt::PlainText);
        setFont(ui::Look::font(Brand::TextStyle::caption, QFont::DemiBold));
        setContentsMargins(9, 3, 9, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The letters sit on the tint as it looks over the card, not on the pure colour, so the
        // readable text colour is worked out against that blend. The opacity must match the 0.15
        // in paintEvent.
        const QColor face = ui::Look::over(ui::Look::withOpacity(colour_, 0.15), ui::Look::cardSurface(palette()));
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ui::Look::readable(colour_, face));
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel opens its own; Qt doesn't allow two
            // active painters on one widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // A radius of half the height makes the ends full half circles at any font size.
            ui::Look::paintBox(p, rect(), height() / 2.0, ui::Look::withOpacity(colour_, 0.15));
        }
        QLabel::paintEvent(event);
    }

private:
    QColor colour_;
};

}  // namespace

// Taken from the tint the settings window gives this pane, so the avatar follows if that colour
// changes.
QColor GuardianPane::green() { return SettingsView::tint(SettingsView::Pane::guardian); }

// Uses the first character of at most two pieces of the part before the "@": "anna.berg-lund@host"
// splits into anna, berg and lund and gives "AB", while "sam@host" gives "S". An empty address, or
// a local part made only of separators, gives "?".
std::string GuardianPane::initials(const std::string& email) {
    const auto parts = pieces(email, "@");
    const std::string local = parts.empty() ? std::string() : parts.front();
    std::string out;
    const auto names = pieces(local, ".-_+");
    for (size_t i = 0; i < names.size() && i < 2; ++i) out += text::uppercased(text::prefixCharacters(names[i], 1));
    return out.empty() ? "?" : out;
}

GuardianPane::Content GuardianPane::content(const Snapshot& s) {
    Content c;
    c.named = !s.guardianEmail.empty();
    c.accepted = s.guardianStatus == "accepted";
    c.initials = initials(s.guardianEmail);
    c.address = c.named ? s.guardianEmail : "None yet";
    // The missing address is tested first, because accepted comes from the status alone and could
    // be true without one.
    if (!c.named) c.sentence = "Name a Zorivode in Setup. They hold the keys to this Mac.";
    else if (c.accepted) c.sentence = "Holds the keys to this Mac and answers when you ask for more time.";
    else c.sentence = "Invited. Waiting for them to accept.";
    if (c.named) {
        if (c.accepted) c.capsule = "Accepted";
        else {
            const std::string first = text::prefixCharacters(s.guardianStatus, 1);
            // Capitalises the status word for display: "pending" becomes "P" plus "ending".
            // Cutting by the size of the prefix, not by 1, keeps a first character of several
            // bytes whole.
            c.capsule = text::uppercased(first) + s.guardianStatus.substr(first.size());
        }
    }
    c.waiting = s.waiting;
    c.member = s.memberEmail.empty() ? "No email yet" : s.memberEmail;
    c.memberHint = s.memberEmail.empty() ? "Add it in Setup." : "You sign in with an emailed link.";
    c.pageDetail = "Your Macs, your Zorivode and pending changes, at " + ProductInfo::quindle().siteHost() + ".";
    return c;
}

GuardianPane::GuardianPane(Model& model, const Snapshot& s, std::function<void()> openSetup, QWidget* parent)
    : QWidget(parent), model_(model), openSetup_(std::move(openSetup)) {
    setObjectName("guardianPane");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Must be set before build, which reads everything it shows from content_.
    content_ = content(s);
    build();
    connect(&model_, &Model::snapChanged, this, [this] {
        // The model may have no snapshot when it signals; the page then keeps showing the last
        // content.
        if (model_.snap()) follow(*model_.snap());
    });
}

void GuardianPane::follow(const Snapshot& s) {
    Content next = content(s);
    // Rebuilding destroys the labels and with them any text selected in the address, so snapshots
    // that change nothing shown here are ignored.
    if (next == content_) return;
    content_ = std::move(next);
    build();
}

void GuardianPane::build() {
    // Deleting the old body takes all its rows and buttons with it, and Qt removes it from the
    // layout. The member pointers into it dangle until they are assigned again below, so nothing
    // may use them in between.
    delete body_;
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const Content& c = content_;
    const QColor secondary = ui::Look::secondary(palette());

    // The Zorivode's card.
    auto* card = new ui::GroupBox(nullptr, body);
    card->setObjectName("person");
    auto* row = new QHBoxLayout;
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    row->addWidget(new Avatar(c.initials, c.named, card), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(ui::sectionLabel("Your Zorivode", Brand::TextStyle::caption, QFont::DemiBold, secondary, card));
    auto* address = ui::sectionLabel(c.address, Brand::TextStyle::body, QFont::Bold, ui::Look::primary(palette()), card);
    address->setObjectName("address");
    address->setFont(ui::Look::sized(17, QFont::Bold));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(address);
    auto* sentence = ui::sectionLabel(c.sentence, Brand::TextStyle::body, QFont::Normal, secondary, card);
    sentence->setObjectName("sentence");
    lines->addWidget(sentence);
    row->addLayout(lines, 1);
    row->addSpacing(8);
    // Present only when an address is named. Emerald marks an accepted status and orange any
    // other.
    if (c.capsule) {
        auto* capsule = new Capsule(*c.capsule, c.accepted ? Brand::emerald : ui::Look::orange, card);
        capsule->setObjectName("capsule");
        row->addWidget(capsule, 0, Qt::AlignVCenter);
    }
    card->content()->addLayout(row);
    column->addWidget(card);
    card_ = card;

    // What waits on the Zorivode.
    pending_ = nullptr;
    // With nothing waiting the whole group is left out and pending_ stays null, so users of that
    // pointer must allow for it.
    if (!c.waiting.empty()) {
        auto* group = new ui::RowGroup("Pending", body);
        group->setObjectName("pending");
        // The clock takes its size from the body font, so it keeps pace with the text beside it.
        const int side = ui::Look::font(Brand::TextStyle::body).pixelSize();
        for (size_t i = 0; i < c.waiting.size(); ++i) {
            // Dividers go between lines only: three lines get two.
            if (i > 0) group->add(new ui::RowDivider);
            auto* line = new QWidget;
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(14, 10, 14, 10);
            lineRow->setSpacing(8);
            auto* clock = new QLabel(line);
            clock->setProperty("symbol", "clock");
            clock->setPixmap(ui::Symbols::icon("clock", side, secondary).pixmap(side, side));
            clock->setFixedSize(side, side + 2);
            lineRow->addWidget(clock, 0, Qt::AlignTop);
            auto* text = ui::sectionLabel(c.waiting[i], Brand::TextStyle::body, QFont::Normal,
                                      ui::Look::primary(palette()), line);
            text->setObjectName("line");
            lineRow->addWidget(text, 1);
            group->add(line);
        }
        column->addWidget(group);
        pending_ = group;
    }

    // The member account.
    auto* you = new ui::RowGroup("You", body);
    you->setObjectName("you");
    you->add(new ui::Row(c.member, c.memberHint));
    you->add(new ui::RowDivider);
    // The callbacks capture the pane, not the body, and go away with their rows when the body is
    // replaced.
    pageRow_ = new LinkRow(yourPageLink.title, c.pageDetail, [this] { model_.openWebsite(yourPageLink.path); });
    you->add(pageRow_);
    you->add(new ui::RowDivider);
    roleRow_ = new LinkRow(roleLink.title, "", [this] { model_.openWebsite(roleLink.path); });
    you->add(roleRow_);
    column->addWidget(you);

    // The way into Setup.
    auto* mac = new ui::RowGroup("This Mac", body);
    mac->setObjectName("thisMac");
    setupButton_ = new QPushButton("Open Setup");
    connect(setupButton_, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a pane made without one has a button that
        // does nothing.
        if (openSetup_) openSetup_();
    });
    mac->add(new ui::Row("Setup", setupHint, setupButton_));
    column->addWidget(mac);

    // The body joins the layout only once it is complete, and body_ then holds it for the next
    // build to delete.
    stack_->addWidget(body);
    body_ = body;
}

}  // namespace quindle
