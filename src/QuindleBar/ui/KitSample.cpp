// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "rules/Week.h"

#include "ui/KitSample.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Cards.h"
#include "ui/Chip.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/Flow.h"
#include "ui/HoursRow.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"
#include "ui/Symbols.h"
#include "ui/WeekStrip.h"

namespace quindle::ui {
namespace {

using Brand::TextStyle;

// The label reads its string as plain text, so a "<" or "&" in a sample sentence shows as typed
// instead of being taken for markup. It wraps by default, so a long sentence grows downwards
// rather than widening the page; symbolSheet() turns that off for its names.
QLabel* text(const std::string& s, TextStyle style, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(QString::fromStdString(s), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Look::font(style, weight));
    label->setWordWrap(true);
    return label;
}

// The font is all that sets the button's size here: KitStyle works out height and padding from its
// pixel size, so at 11 pixels or less the button is at least 20 high, and at 13 at least 24. The
// parent may be null, as for the Delay row's button.
QPushButton* button(const std::string& title, TextStyle style, QWidget* parent) {
    auto* b = new QPushButton(QString::fromStdString(title), parent);
    b->setFont(Look::font(style));
    return b;
}

// Unlike button(), this needs a parent, whose palette gives the icon its colour. That colour is
// read once, here. The icon is as high as the title's font, which must be sized in pixels:
// QFont::pixelSize() is -1 for a font set in points.
QPushButton* symbolButton(const std::string& title, const std::string& symbol, QWidget* parent) {
    auto* b = new QPushButton(QString::fromStdString(title), parent);
    const QFont font = Look::font(TextStyle::footnote);
    b->setFont(font);
    b->setIcon(Symbols::icon(symbol, font.pixelSize(), Look::primary(parent->palette(), 0.8)));
    b->setIconSize(QSize(font.pixelSize(), font.pixelSize()));
    return b;
}

/// One symbol at one size, drawn by the registry.
class SymbolCell : public QWidget {
public:
    SymbolCell(std::string name, double side, QWidget* parent) : QWidget(parent), name_(std::move(name)), side_(side) {
        // Three pixels are left free on each side: a symbol of 14 gets a cell of 20 and is painted
        // from 3 to 17. The cast drops fractions, so sides are best whole numbers.
        setFixedSize(static_cast<int>(side) + 6, static_cast<int>(side) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The palette is read at each paint, so the symbol takes the colour in force when the
        // image is rendered.
        Symbols::paint(p, name_, QRectF(3, 3, side_, side_), Look::primary(palette()));
    }

private:
    std::string name_;
    double side_;
};

}  // namespace

// Builds the page from top to bottom, in the order it is seen. The page has no parent, so it
// belongs to the caller, and deleting it deletes the widgets its layouts have taken in. The clock
// goes to the credential row alone.
QWidget* kitSample(SteadyClock& steady) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(new SectionTitle("Cards", "square.grid.2x2"));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    auto* neutral = new Card;
    neutral->content()->addWidget(text("Every set is closed.", TextStyle::headline, neutral, QFont::DemiBold));
    neutral->content()->addWidget(text("Opens again at 18:00.", TextStyle::caption, neutral));
    auto* tinted = new Card(Brand::cobalt);
    tinted->content()->addWidget(text("Focus until 17:30", TextStyle::headline, tinted, QFont::DemiBold));
    tinted->content()->addWidget(new Meter(3, 5, Brand::cobalt, tinted));
    tinted->content()->addWidget(new BudgetBar(25, 60, false, Brand::cobalt, tinted));
    cards->addWidget(neutral, 1);
    cards->addWidget(tinted, 1);
    // The two cards were made without a parent; joining this row to the page's layout is what
    // makes them the page's children.
    column->addLayout(cards);

    column->addWidget(new SectionTitle("Tiles", "chart.bar.fill"));
    auto* tiles = new TileRow;
    tiles->add(new Tile("lock.fill", "Blocked", "12", "since Monday", Brand::emerald));
    tiles->add(new Tile("hourglass", "Cooldown", "5 min", "", Look::orange));
    tiles->add(new Tile("person.badge.key", "Admin", "On, 14 min 59 s left of this window", "1 of 2 today", Brand::cobalt));
    column->addWidget(tiles);

    column->addWidget(new SectionTitle("Rows"));
    auto* group = new RowGroup("Blocking");
    group->add(new SwitchRow("Safe search", "Search engines show safe results only.", true, {}));
    group->add(new RowDivider);
    group->add(new SwitchRow("Blocklist", "", false, {}));
    group->add(new RowDivider);
    auto* off = new SwitchRow("Private relay", "Not available on this Mac.", false, {});
    // Only the switch is disabled, not the row that holds it.
    off->toggle()->setEnabled(false);
    group->add(off);
    group->add(new RowDivider);
    group->add(new Row("Delay",
                       "How long a loosened rule waits before it takes effect. A change that makes the rules "
                       "stricter takes effect at once; one that loosens them waits this long, so that a moment's "
                       "wish cannot undo a decision made with a clear head.",
                       button("Change...", TextStyle::callout, nullptr)));
    column->addWidget(group);

    column->addWidget(new SectionTitle("Durations and counts"));
    auto* pickers = new RowGroup();
    pickers->add(new Row("Delay", "How long a loosened rule waits.", new DurationPicker(21600, {3600, 86400}, {})));
    pickers->add(new RowDivider);
    // 5400 is none of the four values offered, so the picker is shown with a duration of its own.
    auto* typed = new DurationPicker(5400, {300, 900, 1800, 3600}, {});
    const int other = typed->menu()->findText("Other");
    typed->menu()->setCurrentIndex(other);
    // QComboBox emits activated only when the user picks an item, not on setCurrentIndex(), so the
    // signal is sent by hand for the picker to react as it would to a real choice.
    emit typed->menu()->activated(other);
    pickers->add(new Row("One opening", "", typed));
    pickers->add(new RowDivider);
    pickers->add(new Row("Times a day", "", new CountStepper(3, {0, 20}, {})));
    pickers->add(new RowDivider);
    // This count stands at the upper of its two numbers, the one above it between them.
    pickers->add(new Row("Windows a day", "", new CountStepper(20, {0, 20}, {})));
    column->addWidget(pickers);

    column->addWidget(new SectionTitle("Hours", "clock"));
    // Hours are minutes from midnight: 13 * 60 to 17 * 60 + 30 is 780 to 1050, or 13:00 to 17:30.
    // The gap from 720 to 780 gives each of these days two separate blocks.
    const Week office = Week::fromDaysHours({1, 2, 3, 4, 5}, {{9 * 60, 12 * 60}, {13 * 60, 17 * 60 + 30}});
    Week evenings = office;
    // An evening that runs past midnight is split in two: 18:00 to 24:00 (1080 to 1440) here, and
    // 0 to 60 under the next index. The five minutes from 9:15 to 9:20 show how a very short block
    // is drawn.
    evenings.days[5] = {{18 * 60, 24 * 60}};
    evenings.days[6] = {{0, 60}, {9 * 60 + 15, 9 * 60 + 20}};
    auto* strips = new QHBoxLayout;
    strips->setSpacing(16);
    strips->addWidget(new WeekStrip(office, 9, 34, true));
    strips->addWidget(new WeekStrip(evenings, 9, 34, true));
    strips->addStretch(1);
    column->addLayout(strips);
    auto* hours = new RowGroup();
    hours->add(new HoursRow("Open hours", "Sets open only inside these hours.", evenings, office, {}));
    hours->add(new RowDivider);
    auto* open = new HoursRow("Admin hours", std::nullopt, office, office, {});
    // Called for its effect, unlike the switch row's toggle(), which hands back the switch. One
    // hours row is toggled and the other left as made, so the image has both states.
    open->toggle();
    hours->add(open);
    column->addWidget(hours);

    column->addWidget(new SectionTitle("Buttons"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* accent = button("Open Setup", TextStyle::body, page);
    Look::makeAccent(accent, Brand::cobalt);
    auto* green = button("Open streaming for 15 min", TextStyle::subheadline, page);
    Look::makeAccent(green, Brand::emerald);
    auto* disabled = button("Save", TextStyle::callout, page);
    disabled->setEnabled(false);
    auto* flat = button("Quit", TextStyle::caption, page);
    // KitStyle draws a flat button no bezel, only a fill while it is hovered or pressed, so in a
    // still image just its title shows.
    flat->setFlat(true);
    for (QWidget* w : std::initializer_list<QWidget*>{accent, green, button("Cancel", TextStyle::callout, page),
                                                      button("OK", TextStyle::subheadline, page), disabled, flat})
        buttons->addWidget(w);
    // The stretch takes the spare width, so the buttons keep their own widths at the leading edge.
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(symbolButton("Settings", "slider.horizontal.3", page));
    footer->addWidget(symbolButton("My page", "safari", page));
    footer->addWidget(symbolButton("Setup", "wrench.and.screwdriver", page));
    footer->addStretch(1);
    column->addLayout(footer);

    column->addWidget(new SectionTitle("Banners"));
    // The callbacks do nothing: the page is there to be looked at.
    column->addWidget(new ReplyBanner("Streaming opens in 2 min.", true, [] {}));
    column->addWidget(new ReplyBanner("The daemon is not answering. Is Quindle installed?", false, [] {}));

    column->addWidget(new SectionTitle("Chips"));
    auto* chipsBox = new QWidget;
    auto* chips = new Flow(6, chipsBox);
    for (const char* site : {"video.example.com", "example.org", "news.example.net"})
        chips->addWidget(new Chip(site, [] {}, chipsBox));
    // The one chip given no callback, to compare with the three above.
    chips->addWidget(new Chip("kept", {}, chipsBox));
    column->addWidget(chipsBox);

    column->addWidget(new CredentialRow("Password", "tulip-otter-42", steady));
    column->addWidget(new FootNote("lock", "These numbers come from Quindle's log on your Mac."));
    return page;
}

// Lays the names out in two blocks side by side, each five grid columns wide: three sizes, the
// name, and an empty column. The caller owns the page.
QWidget* symbolSheet() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    const std::vector<std::string> names = Symbols::names();
    // Rounded up, so an odd name goes to the left block: 7 names give 4 rows on the left and 3 on
    // the right. With no names this is 0, but the loop that divides by it does not run.
    const int perColumn = static_cast<int>((names.size() + 1) / 2);
    for (size_t i = 0; i < names.size(); ++i) {
        // The whole division comes before the multiplication: with 4 rows, name 5 lands in row 1,
        // and 5 / 4 * 5 makes its block start at column 5.
        const int row = static_cast<int>(i) % perColumn, block = static_cast<int>(i) / perColumn * 5;
        int col = block;
        for (double side : {10.0, 14.0, 20.0}) grid->addWidget(new SymbolCell(names[i], side, page), row, col++, Qt::AlignCenter);
        auto* name = text(names[i], TextStyle::caption, page);
        // A name stays on one line, so it cannot fold and make its row taller than the symbols
        // need.
        name->setWordWrap(false);
        grid->addWidget(name, row, col);
    }
    // Columns 4 and 9 hold no widget; they share the spare width, which keeps each name close to
    // its symbols.
    grid->setColumnStretch(4, 1);
    grid->setColumnStretch(9, 1);
    return page;
}

}  // namespace quindle::ui
