// The kit's finish: one typeface, the kit's own buttons, the switch, every symbol name drawn,
// readable contrast in both palettes, and tiles that share a row and keep their values whole.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include "UiTesting.h"
#include "app/BarState.h"
#include "panel/NotSetUpView.h"
#include "panel/PanelSections.h"
#include "rules/SiteCategories.h"
#include "settings/SettingsView.h"
#include "ui/Cards.h"
#include "ui/Icons.h"
#include "ui/KitStyle.h"
#include "ui/Look.h"
#include "ui/Segmented.h"
#include "ui/Sidebar.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"
#include "ui/Symbols.h"
#include "TestPaths.h"

namespace quindle::ui {
namespace {

using Brand::Appearance;
using test::drawn;

// The contrast and field tests loop over this array, so an appearance missing from it would go
// unmeasured there. The tests that need one particular palette name it themselves.
constexpr Appearance appearances[] = {Appearance::light, Appearance::dark};

// Used in failure messages only, to tell which of the two palettes a measurement came from.
const char* word(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

// --- symbols --------------------------------------------------------------------------------------

/// Every symbol name the views pass today and the names the pages still to come will pass.
std::vector<std::string> namesInUse() {
    // Names come from the code that owns them where a table or function can give them, so a
    // changed symbol is picked up without touching this test. Repeats do no harm, because the
    // caller looks up each entry on its own.
    std::vector<std::string> names;
    for (auto pane : SettingsView::allCases) names.emplace_back(SettingsView::symbol(pane));
    // Unlike the panes and categories, the bar states are written out here by hand. A state that
    // is not in this list does not get its symbol checked by the test below.
    for (auto state : {BarState::none, BarState::onBreak, BarState::adminOn, BarState::open, BarState::pending,
                       BarState::frozen, BarState::focus, BarState::locked})
        names.push_back(barSymbol(state));
    for (const auto& category : SiteCategories::all()) names.push_back(category.symbol);
    for (bool good : {true, false}) names.push_back(ReplyBanner::look(good).symbol);
    names.emplace_back(NotSetUpView::symbol);
    names.emplace_back(connectingSymbol);
    // With no status given, this asks for the look used when nothing is known, so that symbol is
    // checked too.
    names.push_back(serviceIconLook(std::nullopt).symbol);
    // The panel's footer, update banner and rows; the headline; the panes, the onboarding, the
    // set-up window and its pages.
    for (const char* name :
         {"slider.horizontal.3", "safari", "wrench.and.screwdriver", "arrow.down.circle.fill", "info.circle",
          "square.dashed", "xmark", "cup.and.saucer.fill", "snowflake", "scope", "lock.open.fill", "hourglass",
          "lock.fill", "person.badge.key", "cup.and.saucer", "arrow.clockwise", "arrow.up.right", "bolt.slash",
          "chart.bar.fill", "checklist", "checkmark", "checkmark.circle", "checkmark.circle.fill",
          "checkmark.seal.fill", "checkmark.shield", "checkmark.shield.fill", "checkmark.square.fill",
          "chevron.down", "chevron.left", "chevron.right", "circle", "clock", "desktopcomputer",
          "exclamationmark.circle", "exclamationmark.circle.fill", "exclamationmark.shield",
          "exclamationmark.triangle", "exclamationmark.triangle.fill", "gearshape", "globe",
          "hand.point.right.fill", "hand.wave", "info", "iphone", "key", "key.fill", "keyboard",
          "laptopcomputer.and.iphone", "largecircle.fill.circle", "lock", "lock.doc", "lock.shield", "lock.slash",
          "moon.fill", "nosign", "person", "person.2", "person.2.fill", "person.badge.key.fill",
          "person.crop.circle", "person.crop.circle.badge.questionmark", "plus", "shield", "shield.fill",
          "shield.slash", "shield.slash.fill", "shippingbox", "smallcircle.filled.circle", "square",
          "square.grid.2x2", "square.grid.2x2.fill", "terminal", "theatermasks.fill", "touchid", "xmark.circle"})
        names.emplace_back(name);
    return names;
}

/// Pixels at least half covered.
int inked(const QImage& image) {
    // Only alpha is looked at, so the count does not depend on the colour drawn, and it relies on
    // bare pixels being transparent. It counts device pixels: a 10-point image at ratio 2 has 20
    // by 20 of them, which is why the minimum differs with size.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 128;
    return n;
}

// Having an entry is not enough: a drawing could be empty or too thin to survive a small size.
// Each name must therefore be known and also leave a minimum of ink at three sizes.
TEST(Symbols, EveryNameInUseHasADrawingThatInksAtEverySizeUsed) {
    for (const std::string& name : namesInUse()) {
        SCOPED_TRACE(name);
        // The assertion leaves the whole test at the first unknown name, so the names after it are
        // not tried in that run. The ink counts below are expectations and let the loop go on.
        ASSERT_TRUE(Symbols::has(name)) << "no drawing";
        // 24 device pixels: the grid itself; 20 and 10 points at ratio 2, the badge's and the footer's.
        EXPECT_GT(inked(Symbols::image(name, 24, Qt::black, 1)), 20);
        EXPECT_GT(inked(Symbols::image(name, 10, Qt::black, 2)), 15);
        EXPECT_GT(inked(Symbols::image(name, 20, Qt::black, 2)), 60);
    }
}

// Complements the list above by reading the application's source text, so a name that a view
// passes but nobody added to that list is still found. It works line by line: a name on a
// different line from the word it looks for is not seen.
TEST(Symbols, EveryNameTheSourcesPassOnASymbolLineIsDrawn) {
    // A dotted or plain lower-case name in quotes, on a line that speaks of a symbol: what a view
    // hands the registry, a "symbol" property or a symbol field of a table.
    const std::regex line(R"(ymbol)");
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one. Whole quoted strings must match: "lock.fill" does,
    // while "ui/Symbols.h" fails on its slash and its capital, so include lines drop out by
    // themselves.
    const std::regex quoted(R"re("([a-z][a-z0-9]*(\.[a-z0-9]+)*)")re");
    // A set, so a name used several times in one file is reported once, and the report comes out
    // sorted.
    std::set<std::string> missing;
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(quindle::test::appSourcesDir())) {
        const auto ext = entry.path().extension();
        // Restricts the scan to C++ sources and headers; whatever else lies in the tree is passed
        // over.
        if (ext != ".cpp" && ext != ".h") continue;
        if (entry.path().filename() == "Symbols.cpp") continue;  // the drawings themselves
        std::ifstream in(entry.path());
        for (std::string text; std::getline(in, text);) {
            // Drops lines without the word and lines whose first non-space characters are a
            // comment. A line of code with a comment after it is still read in full, including any
            // quoted name in that comment.
            if (!std::regex_search(text, line) || text.find("//") == text.find_first_not_of(' ')) continue;
            for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
                const std::string name = (*it)[1];
                if (name == "symbol" || name == "true") continue;  // the property's own name and value
                // Counts uses, not different names, and counts them before the lookup, so missing
                // names add to it as well.
                ++seen;
                if (!Symbols::has(name)) missing.insert(name + " (" + entry.path().filename().string() + ")");
            }
        }
    }
    // Without this floor, a scan that found no files or matched no lines would leave the missing
    // set empty and the test would pass having checked nothing.
    EXPECT_GT(seen, 10) << "the sources were read";
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// Compares the same pixel in the plain and the slashed shield. The plain one is the control: it
// proves that the point would be inked if the cut did not erase it.
TEST(Symbols, ACutErasesWhatIsUnderItSoTheSlashStandsApart) {
    // Along the slash's sides the filled shield is cut away: at 20 points the shape keeps a clear
    // gap on both sides of the line instead of running into it.
    const QImage slashed = Symbols::image("shield.slash.fill", 20, Qt::black, 2);
    // Same size and ratio as the slashed image, so one pixel position means the same place in
    // both. Twenty points at ratio 2 give 40 device pixels a side, and pixelColor counts in those.
    const QImage whole = Symbols::image("shield.fill", 20, Qt::black, 2);
    // (15, 19) lies beside the diagonal, inside the shield: inked whole, clear when slashed.
    EXPECT_GT(whole.pixelColor(15, 19).alpha(), 200);
    EXPECT_LT(slashed.pixelColor(15, 19).alpha(), 60);
    // The cut holes of a filled mark show the background through the mark.
    const QImage check = Symbols::image("checkmark.circle.fill", 24, Qt::black, 1);
    // The two points tell a hole from a missing mark: (10, 15) must be mostly clear where the tick
    // is cut, while (3, 12), near the left rim, must still be covered by the disc.
    EXPECT_LT(check.pixelColor(10, 15).alpha(), 128);
    EXPECT_GT(check.pixelColor(3, 12).alpha(), 128);
}

// --- contrast -------------------------------------------------------------------------------------

TEST(Contrast, TheRatioIsTheGuidelinesOne) {
    // The first colour may be translucent; the second is the opaque ground it stands on.
    struct Case {
        QColor a, b;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black on white
    // gives 1.05 / 0.05 = 21 and a colour on itself gives 1. Black at alpha 128 over white comes
    // out as grey 127, with a luminance near 0.212, and 1.05 / 0.262 is about 4.0.
    for (const Case& c : {Case{Qt::black, Qt::white, 21.0}, Case{Qt::white, Qt::white, 1.0},
                          Case{QColor(118, 118, 118), Qt::white, 4.54}, Case{QColor(0, 0, 0, 128), Qt::white, 4.0}}) {
        EXPECT_NEAR(Look::contrast(c.a, c.b), c.ratio, 0.02) << c.a.name(QColor::HexArgb).toStdString();
        // The ratio must not depend on the order of the two colours. A translucent one is
        // flattened onto the other first, since it now takes the place of the ground and has to be
        // opaque there.
        EXPECT_NEAR(Look::contrast(c.b, c.a.alpha() == 255 ? c.a : Look::over(c.a, c.b)), c.ratio, 0.02);
    }
}

// Tries each colour on two light and two dark grounds at both required ratios, so the shade has to
// move darker in some cases and lighter in others.
TEST(Contrast, ReadableKeepsTheHueAndReachesTheRatioOnLightAndDark) {
    for (const QColor& colour : {Brand::emerald, Brand::cobalt, Look::orange, QColor(142, 142, 147), QColor(20, 30, 90)}) {
        for (const QColor& ground : {QColor(236, 236, 236), QColor(255, 255, 255), QColor(40, 40, 40), QColor(30, 30, 30)}) {
            for (double ratio : {Look::largeContrast, Look::textContrast}) {
                const QColor shade = Look::readable(colour, ground, ratio);
                EXPECT_GE(Look::contrast(shade, ground), ratio) << colour.name().toStdString() << " on " << ground.name().toStdString();
                // Hue means little for a near-grey: (142, 142, 147) has an HSL saturation of about
                // 0.02, where a rounding step can swing the hue, so it is skipped. (20, 30, 90),
                // at about 0.64, is held to its hue.
                if (colour.hslSaturationF() > 0.2) {
                    EXPECT_NEAR(shade.hslHueF(), colour.hslHueF(), 0.02);
                }
            }
        }
    }
    // A colour that reads already is left as it is.
    EXPECT_EQ(Look::readable(Qt::black, Qt::white), QColor(Qt::black));
}

/// Every text, figure and symbol colour of the kit on what it stands on, in one palette.
struct Pair {
    // Names the pairing in the failure message, which is the only way to tell which of the many
    // entries fell short.
    std::string what;
    QColor colour, ground;
    // The least ratio for this use: the text minimum for words and figures, the large one for
    // symbols and the switch track.
    double needs;
};

// Colours are taken from the same functions the widgets expose, not copied as numbers, so a change
// to a fill or tint is measured here at once. Whoever adds a text or symbol colour to the kit has
// to add its pair here for it to be covered.
std::vector<Pair> kitPairs(const QPalette& p) {
    const QColor window = Look::surface(p), card = Look::cardSurface(p);
    std::vector<Pair> pairs{
        {"primary text on the window", Look::primary(p), window, Look::textContrast},
        {"primary text on a card", Look::primary(p), card, Look::textContrast},
        {"secondary text on the window", Look::secondary(p), window, Look::textContrast},
        {"secondary text on a card", Look::secondary(p), card, Look::textContrast},
        {"tertiary text (the version) on the window", Look::tertiary(p), window, Look::textContrast},
        {"bezel button title", p.color(QPalette::ButtonText), KitStyle::bezelFill(p, false), Look::textContrast},
        {"pressed bezel button title", p.color(QPalette::ButtonText), KitStyle::bezelFill(p, true), Look::textContrast},
        {"sidebar count on its badge", Qt::white, SidebarRow::badgeFill(), Look::textContrast},
        {"switch track on the window", Switch::track(true, true, p), window, Look::largeContrast},
    };
    // Each tint is used two ways with opposite needs: as a fill under white text, and as the
    // colour of a figure on a card. The helper functions derive a separate shade for each, and
    // those shades are what is measured.
    for (const QColor& tint : {Brand::cobalt, Brand::emerald, Look::orange}) {
        const std::string name = tint.name().toStdString();
        pairs.push_back({"white title on the accent button " + name, Qt::white, Look::accentFill(tint), Look::textContrast});
        pairs.push_back({"tile value in " + name, Tile::valueColour(tint, p), card, Look::textContrast});
    }
    for (auto pane : SettingsView::allCases) {
        const QColor tint = SettingsView::tint(pane);
        const std::string name(SettingsView::rawValue(pane));
        for (bool selected : {false, true}) {
            // The selected and the plain row have different looks, so both are measured. The fill
            // is laid over the window colour first, because the symbol is seen against the blended
            // result and not against the fill alone.
            const SidebarRow::IconLook l = SidebarRow::iconLook(tint, selected, p);
            pairs.push_back({"sidebar symbol of " + name + (selected ? " (selected)" : ""), l.symbol,
                             Look::over(l.fill, window), Look::largeContrast});
        }
    }
    for (const auto& category : SiteCategories::all()) {
        // Category colours come from the rules table and not from the brand, so the fill measured
        // is the one iconSquareLook makes of them for this palette.
        const IconSquareLook l = iconSquareLook(Look::fromRGB(category.color), p);
        pairs.push_back({"white symbol on the " + category.id + " icon", Qt::white, l.fill, Look::largeContrast});
    }
    return pairs;
}

// Runs the whole list for both palettes with expectations rather than assertions, so one run
// reports each failing pair with its measured ratio.
TEST(Contrast, EveryTextAndSymbolOfTheKitReadsInBothPalettes) {
    for (Appearance a : appearances) {
        const QPalette p = Brand::palette(a);
        for (const Pair& pair : kitPairs(p)) {
            const double ratio = Look::contrast(pair.colour, pair.ground);
            EXPECT_GE(ratio, pair.needs) << word(a) << ": " << pair.what << " measures " << ratio;
        }
    }
}

// An edge with alpha 0 means no edge is drawn. Near-black squares need one on the dark palette but
// not on the light one, and a colour that stands out on dark, such as cobalt, gets none.
TEST(Contrast, IconSquaresThatWouldMeltIntoTheWindowGetAnEdge) {
    const QPalette dark = Brand::palette(Appearance::dark), light = Brand::palette(Appearance::light);
    for (const QColor& melting : {QColor(0, 0, 0), QColor(20, 30, 60)}) {
        EXPECT_GT(iconSquareLook(melting, dark).edge.alpha(), 0) << melting.name().toStdString();
        EXPECT_EQ(iconSquareLook(melting, light).edge.alpha(), 0);
    }
    EXPECT_EQ(iconSquareLook(Brand::cobalt, dark).edge.alpha(), 0);
}

// --- type -----------------------------------------------------------------------------------------

TEST(Type, AfterInstallEveryWidgetDrawsInInter) {
    // The install changes the font and style of the whole application, which other tests in this
    // process share, so both are noted here and put back at the end.
    const QFont before = QApplication::font();
    // The name is kept rather than the pointer because QApplication owns its style and deletes it
    // when another is set. A saved pointer would dangle by the time of the restore.
    const QString style = QApplication::style()->name();  // the style itself goes with the next one
    Look::install();
    EXPECT_TRUE(QFontInfo(QApplication::font()).family().startsWith("Inter")) << QFontInfo(QApplication::font()).family().toStdString();
    // Widgets that set no font of their own, and the kit's rows and sidebar titles.
    QLabel plain("Settings");
    SidebarRow row("lock.fill", "Codes", "", false, false, 0, QColor(142, 142, 147));
    SwitchRow switchRow("Safe search", "Search engines show safe results only.", true, {});
    for (const QWidget* w : std::initializer_list<const QWidget*>{&plain, row.titleLabel(), switchRow.labelLabel(),
                                                                  switchRow.hintLabel()})
        EXPECT_TRUE(QFontInfo(w->font()).family().startsWith("Inter")) << QFontInfo(w->font()).family().toStdString();
    // Checks the application's style object itself. The fonts above could be right even if the
    // install had left the old style in place.
    EXPECT_TRUE(dynamic_cast<KitStyle*>(QApplication::style()) != nullptr);
    QApplication::setFont(before);
    // Makes a new style from the saved name. The checks above are expectations, not assertions, so
    // a failure among them does not skip this restore and leak the kit's look into later tests.
    QApplication::setStyle(QStyleFactory::create(style));
}

// --- buttons --------------------------------------------------------------------------------------

TEST(KitStyle, SmallAndRegularButtonHeights) {
    struct Case {
        int font, height, padding;
    };
    // Sizes 10 and 11 share the small button, 20 high with 8 of padding a side; 12 and 13 get 12
    // of padding and differ by one pixel in height. Cases on both sides of the step between 11 and
    // 12 pin where it lies.
    for (const Case& c : {Case{10, 20, 8}, Case{11, 20, 8}, Case{12, 23, 12}, Case{13, 24, 12}}) {
        EXPECT_EQ(KitStyle::buttonHeight(c.font), c.height) << c.font;
        EXPECT_EQ(KitStyle::buttonPadding(c.font), c.padding) << c.font;
    }
    // Declared before the button so that it is destroyed after it: setStyle on a widget does not
    // take ownership, and the button must not outlive its style. The other tests with a local
    // style keep the same order.
    KitStyle style;
    QPushButton small("OK");
    small.setStyle(&style);
    small.setFont(Look::sized(11));
    EXPECT_EQ(small.sizeHint().height(), 20);
    // The title keeps its padding on both sides: never touching the edges.
    EXPECT_GE(small.sizeHint().width(), QFontMetrics(small.font()).horizontalAdvance("OK") + 16);
}

// Draws three buttons side by side in one image and samples the same spot in each, 5 pixels in
// from its left edge. The positions 0, 100 and 200 below are what make 5, 105 and 205 the matching
// points.
TEST(KitStyle, TheAccentButtonIsFilledWithItsTintAndTheBezelIsLight) {
    KitStyle style;
    QWidget page;
    page.setPalette(Brand::palette(Appearance::light));
    page.resize(300, 40);
    auto* accent = new QPushButton("Open", &page);
    auto* bezel = new QPushButton("Cancel", &page);
    auto* flat = new QPushButton("Quit", &page);
    flat->setFlat(true);
    for (QPushButton* b : {accent, bezel, flat}) {
        b->setStyle(&style);
        b->setFont(Look::font(Brand::TextStyle::callout));
    }
    Look::makeAccent(accent, Brand::emerald);
    accent->setGeometry(0, 0, 90, 24);
    bezel->setGeometry(100, 0, 90, 24);
    flat->setGeometry(200, 0, 90, 24);
    const QImage image = drawn(page);
    // Near the left end, clear of the title: the deepened emerald, the white bezel, nothing.
    const QColor fill = Look::accentFill(Brand::emerald).toRgb(), seen = image.pixelColor(5, 8);
    // The three channel differences are added up and may reach 3, which leaves room for rounding
    // when the fill is painted but not for the plain, undeepened tint to pass unless it is nearly
    // the same.
    EXPECT_LE(std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) + std::abs(seen.blue() - fill.blue()), 3)
        << seen.name().toStdString() << " for " << fill.name().toStdString();
    EXPECT_EQ(image.pixelColor(105, 8), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(205, 8), QColor(Qt::white)) << "a borderless button draws no face";
    // The title on the accent is white.
    EXPECT_GT(test::count(image, QRect(10, 4, 70, 16), Qt::white), 5);
}

// --- the scroller and the pop-up button ---------------------------------------------------------

TEST(KitStyle, TheScrollerKnobFollowsThePageAndShowsOnlyWhileTheContentOverflows) {
    // The groove keeps 3 pixels free at each end: a bar of 206 leaves 200, starting at 3. The knob
    // cases below are all worked out on that length.
    const QRect groove = KitStyle::scrollerGroove(QRect(0, 0, KitStyle::scrollerWidth, 206), Qt::Vertical);
    EXPECT_EQ(groove, QRect(0, 3, KitStyle::scrollerWidth, 200));
    struct Case {
        const char* what;
        int minimum, maximum, page, value;
        QRect knob;
    };
    // The knob's length is groove × page / (range + page): 200 × 100 / 200 = 100. It then travels
    // the remaining 100, so value 50 puts it at 3 + 50 = 53. A page of 10 in 100000 would give
    // almost nothing and is raised to 24; with no page at the end, the knob starts at 3 + 200 - 24
    // = 179. An empty or reversed range gives a null rectangle.
    const Case cases[] = {
        {"everything fits", 0, 0, 200, 0, QRect()},
        {"a range turned round", 10, 5, 20, 7, QRect()},
        {"twice the page, at the top", 0, 100, 100, 0, QRect(0, 3, 11, 100)},
        {"twice the page, at the end", 0, 100, 100, 100, QRect(0, 103, 11, 100)},
        {"twice the page, half way", 0, 100, 100, 50, QRect(0, 53, 11, 100)},
        {"a value past the end stays at the end", 0, 100, 100, 500, QRect(0, 103, 11, 100)},
        {"a long page keeps a knob that can be grasped", 0, 100000, 10, 0, QRect(0, 3, 11, 24)},
        {"no page at all", 0, 50, 0, 50, QRect(0, 179, 11, 24)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KitStyle::scrollerKnob(groove, Qt::Vertical, c.minimum, c.maximum, c.page, c.value), c.knob) << c.what;
    const QRect across = KitStyle::scrollerGroove(QRect(0, 0, 106, KitStyle::scrollerWidth), Qt::Horizontal);
    // The same sums sideways: 106 leaves a groove of 100, the knob takes half of it, and at the
    // end it starts at 3 + 50 = 53.
    EXPECT_EQ(KitStyle::scrollerKnob(across, Qt::Horizontal, 0, 100, 100, 100), QRect(53, 0, 50, 11));
}

TEST(KitStyle, AScrollAreaShowsItsScrollerOverTheContentOnlyWhenItOverflows) {
    KitStyle style;
    QScrollArea area;
    area.setStyle(&style);
    // A style set on one widget is not passed on to its children, so the scroll bar has to be
    // given it separately.
    area.verticalScrollBar()->setStyle(&style);
    // Without this, a frame could take some of the width and the viewport would not measure the
    // full 300 expected below.
    area.setFrameShape(QFrame::NoFrame);
    // The inner widget is stretched to the viewport but never below its minimum height. That
    // minimum is therefore what decides overflow: 100 fits in the 200 shown, 600 does not.
    area.setWidgetResizable(true);
    auto* inside = new QWidget;
    inside->setMinimumHeight(100);
    area.setWidget(inside);
    area.resize(300, 200);
    area.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible()) << "nothing to scroll";
    EXPECT_EQ(area.viewport()->width(), 300);

    inside->setMinimumHeight(600);
    // The new minimum height reaches the scroll area through a posted layout event, so the bar
    // appears only after events have run; the macro keeps running them until it does or time is
    // up.
    QTRY_VERIFY(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(area.viewport()->width(), 300) << "the scroller lies over the content, taking no room beside it";
    EXPECT_EQ(area.verticalScrollBar()->width(), KitStyle::scrollerWidth);
    // QAbstractScrollArea puts its scroll bar in a container widget, and that container, not the
    // bar, is the viewport's sibling. Siblings paint in the order of the child list, so the later
    // one lies on top.
    QWidget* bar = area.verticalScrollBar()->parentWidget();
    const auto siblings = area.children();
    EXPECT_GT(siblings.indexOf(bar), siblings.indexOf(area.viewport())) << "drawn above the content";
}

TEST(KitStyle, APopUpButtonShowsItsValueBesideADoubleChevronOnTheAccent) {
    KitStyle style;
    QWidget page;
    page.setPalette(Brand::palette(Appearance::light));
    auto* box = new QComboBox(&page);
    box->setStyle(&style);
    box->setFont(Look::font(Brand::TextStyle::body));
    box->addItems({"Every day", "Every week"});
    const QSize hint = box->sizeHint();
    // The height is looked up by the font's real pixel size, the same measure the button heights
    // are keyed on, so pop-ups and push buttons line up in a row.
    EXPECT_EQ(hint.height(), KitStyle::buttonHeight(QFontInfo(box->font()).pixelSize())) << "as high as a push button";
    const QRect square = KitStyle::popUpChevronBox(QRect(QPoint(), hint));
    EXPECT_GE(square.left() - 6, QFontMetrics(box->font()).horizontalAdvance("Every week")) << "the value fits before it";
    // QRect::right is the last column inside the rectangle, and the last column of the button is
    // width - 1, so this leaves 2 pixels free to the right of the square.
    EXPECT_EQ(square.right(), hint.width() - 3);
    EXPECT_EQ(square.width(), square.height());
    box->setGeometry(QRect(QPoint(), hint));
    page.resize(hint);
    const QImage image = drawn(page);
    const QColor fill = Look::accentFill(page.palette().color(QPalette::Highlight)).toRgb();
    // Two pixels in from the left at mid-height falls on the square's fill, beside the chevrons,
    // so the accent is read without their white.
    const QColor seen = image.pixelColor(square.left() + 2, square.center().y());
    EXPECT_LE(std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) + std::abs(seen.blue() - fill.blue()), 6)
        << seen.name().toStdString();
    EXPECT_GT(test::count(image, square, Qt::white), 3) << "the white chevrons";
    EXPECT_EQ(image.pixelColor(4, hint.height() / 2), QColor(Qt::white)) << "the light bezel";
}

// --- text fields and check boxes ------------------------------------------------------------------

/// The widget drawn on a ground of its own colour, in a palette.
QImage drawnOn(QWidget& page, const QPalette& palette, const QColor& ground) {
    // Only the window colour is replaced. The child widgets inherit this palette, so they draw
    // their own parts for the given appearance while the page behind them takes the ground under
    // test.
    QPalette p = palette;
    p.setColor(QPalette::Window, ground);
    page.setPalette(p);
    page.setAutoFillBackground(true);
    QImage image(page.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined memory, so it is filled before anything is rendered onto it.
    image.fill(Qt::white);
    page.render(&image);
    return image;
}

TEST(KitStyle, AFieldShowsItsFaceAndEdgeOnWhatHoldsItInBothAppearances) {
    KitStyle style;
    for (Appearance a : appearances) {
        const QPalette p = Brand::palette(a);
        // A field can stand on the bare window or on a card, and its face has to differ from both,
        // so each appearance is tried on the two grounds.
        for (const QColor& ground : {Look::surface(p), Look::cardSurface(p)}) {
            SCOPED_TRACE(std::string(word(a)) + " on " + ground.name().toStdString());
            QWidget page;
            page.resize(220, 44);
            auto* field = new QLineEdit("Text", &page);
            field->setStyle(&style);
            field->setGeometry(10, 10, 200, 24);
            const QImage image = drawnOn(page, p, ground);
            EXPECT_EQ(image.pixelColor(4, 4).rgb(), ground.rgb());
            // The field covers x 10 to 209 and y 10 to 33. This point is inside it and well to the
            // right of the short text, so it shows the face and not a letter.
            const QColor face = image.pixelColor(150, 22);
            EXPECT_NE(face, ground) << "the face stands apart from what holds it";
            EXPECT_EQ(face.rgb(), Look::over(KitStyle::fieldFill(p), ground).rgb());
            // The edge: the pixel of the field's top rows that stands out most from the face.
            QColor edge = face;
            // The field starts at y 10, but antialiasing may spread its edge over neighbouring
            // rows. The scan takes rows 9 to 12 and keeps the one that contrasts most with the
            // face, so the test does not depend on the exact row.
            for (int y = 9; y <= 12; ++y)
                if (Look::contrast(image.pixelColor(150, y), face) > Look::contrast(edge, face)) edge = image.pixelColor(150, y);
            // The edge has to stand out on both of its sides, from the face within and from the
            // ground without. The limits are low because this is a hairline and not text.
            EXPECT_GE(Look::contrast(edge, face), 1.2) << edge.name().toStdString() << " on " << face.name().toStdString();
            EXPECT_GE(Look::contrast(edge, ground), 1.15) << edge.name().toStdString();
            EXPECT_GE(Look::contrast(p.color(QPalette::Text), face), Look::textContrast);
        }
    }
}

TEST(KitStyle, ACheckBoxIsTheMacsSquareTickedOnTheAccentAndItsTitleReadsOnADarkCard) {
    KitStyle style;
    const QPalette p = Brand::palette(Appearance::dark);
    const QColor card = Look::cardSurface(p);
    QWidget page;
    page.resize(160, 40);
    auto* off = new QCheckBox("Mon", &page);
    auto* on = new QCheckBox("Tue", &page);
    on->setChecked(true);
    // The boxes are laid out by hand, each as wide as its own size hint with 12 pixels between
    // them, so the second position depends on the width of the first title.
    int x = 4;
    for (QCheckBox* box : {off, on}) {
        box->setStyle(&style);
        box->setFont(Look::font(Brand::TextStyle::body));
        box->setGeometry(x, 8, box->sizeHint().width(), box->sizeHint().height());
        x += box->width() + 12;
    }
    const QImage image = drawnOn(page, p, card);
    // Asks the style where the square goes, as the painting code would, and moves the answer from
    // the box's coordinates to the page's, since the image is of the whole page.
    auto square = [&](QCheckBox* box) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.rect = box->rect();
        return style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
    };
    const QRect offBox = square(off), onBox = square(on);
    EXPECT_EQ(offBox.size(), QSize(KitStyle::checkSide, KitStyle::checkSide));
    // Off: a lit square with an edge on the dark card.
    const QColor offFace = image.pixelColor(offBox.center());
    EXPECT_EQ(offFace.rgb(), Look::over(KitStyle::checkFill(p), card).rgb());
    EXPECT_GE(Look::contrast(offFace, card), 1.3);
    // On: the accent, with a white tick.
    const QColor fill = Look::accentFill(p.color(QPalette::Highlight)).toRgb();
    const QColor seen = image.pixelColor(onBox.left() + 2, onBox.center().y());
    EXPECT_LE(std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) + std::abs(seen.blue() - fill.blue()), 6)
        << seen.name().toStdString();
    // Counts light pixels inside the ticked square. The accent around them has been sampled above,
    // so what passes a lightness of 200 is the tick.
    int tick = 0;
    for (int y = onBox.top(); y <= onBox.bottom(); ++y)
        for (int x = onBox.left(); x <= onBox.right(); ++x) tick += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(tick, 3) << "the white tick";
    // The titles are light text on the dark card.
    for (QCheckBox* box : {off, on}) {
        // Covers the box from 4 pixels past the square to its right end, so the light square and
        // its tick cannot be counted as title text.
        const QRect title(square(box).right() + 4, box->y(), box->geometry().right() - square(box).right() - 4, box->height());
        int light = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x) light += image.pixelColor(x, y).lightness() > 160;
        EXPECT_GT(light, 10) << box->text().toStdString();
    }
}

// --- the segmented picker ------------------------------------------------------------------------

TEST(Segmented, EveryPickerHasOneFontAndHeightAndGrowsUntilItsTitlesFit) {
    const std::vector<Segmented::Segment> levels{{"Gentle", 0}, {"Patient", 1}, {"Closed", 2}, {"Custom", 3}};
    const std::vector<Segmented::Segment> how{
        {"A count a day", 0}, {"A budget a day", 1}, {"A budget a week", 2}, {"Earned", 3}};
    // The two pickers ask for very different widths, 300 and 100, with different titles. That way
    // an equal font and height show that neither is squeezed to make titles fit.
    Segmented roomy(levels, 300, 0, {});
    Segmented narrow(how, 100, 0, {});
    EXPECT_EQ(roomy.width(), 300) << "the width asked for, where the titles fit";
    EXPECT_EQ(roomy.font(), narrow.font());
    EXPECT_EQ(roomy.height(), narrow.height());
    // Too narrow: as wide as the titles side by side, each with its padding, and no wider.
    const QFontMetrics metrics(narrow.font());
    // Starts at 2 for the one-pixel border at each end of the row, which lies outside the
    // segments. The click test below starts its first segment at x 1 for the same reason.
    int titles = 2;
    for (const auto& s : how) titles += metrics.horizontalAdvance(QString::fromStdString(s.title)) + 2 * Segmented::titlePadding;
    EXPECT_EQ(narrow.width(), titles);
    EXPECT_EQ(Segmented::widthFor(how, 2000, narrow.font()), 2000);
    // The four shorter titles still need more than 100, so the picker has to grow again after the
    // reset and may not keep a stale width or pick a smaller font.
    narrow.reset(levels, 100, 1);
    EXPECT_EQ(narrow.font(), roomy.font()) << "a reset keeps the one font";
    EXPECT_GT(narrow.width(), 100);
}

TEST(Segmented, SegmentsShareTheWidthEquallyUnlessATitleNeedsMore) {
    const QFont font = Look::font(Brand::TextStyle::body);
    const QFontMetrics metrics(font);
    // Repeats the picker's own rule for the room a title needs: its text width plus padding on
    // both sides, measured in the same font.
    auto need = [&](const char* title) {
        return metrics.horizontalAdvance(QString::fromUtf8(title)) + 2 * Segmented::titlePadding;
    };
    const std::vector<Segmented::Segment> levels{{"Gentle", 0}, {"Patient", 1}, {"Closed", 2}};
    const std::vector<Segmented::Segment> how{
        {"A count a day", 0}, {"A budget a day", 1}, {"A budget a week", 2}, {"Earned", 3}};
    const int howAll = need("A count a day") + need("A budget a day") + need("A budget a week") + need("Earned");
    const struct {
        const char* what;
        std::vector<Segmented::Segment> segments;
        int width;
        std::vector<double> widths;
    } cases[] = {
        {"titles that fit share alike", levels, 230, {76, 76, 76}},
        {"no more room than the titles", how, howAll + 2,
         {double(need("A count a day")), double(need("A budget a day")), double(need("A budget a week")),
          double(need("Earned"))}},
        // "Earned" alone fits an equal share; the long titles keep their room, it takes the rest.
        {"room to spare for the short one", how, howAll + 2 + 40,
         {double(need("A count a day")), double(need("A budget a day")), double(need("A budget a week")),
          double(need("Earned") + 40)}},
        {"room for all alike", how, 4 * need("A budget a week") + 2, std::vector<double>(4, need("A budget a week"))},
    };
    for (const auto& c : cases) {
        // Widths are compared as fractions, not whole pixels, because an equal share need not be a
        // whole number.
        const std::vector<double> widths = Segmented::segmentWidths(c.segments, c.width, font);
        ASSERT_EQ(widths.size(), c.widths.size()) << c.what;
        for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << c.what << " " << i;
    }

    // A click lands on the segment drawn where it falls, narrow or wide: just inside each edge.
    QWidget page;
    Segmented picker(how, 380, 0, {}, &page);
    page.show();
    // Uses the width the picker ended up with and not the 380 asked for, since a picker grows when
    // its titles need more.
    const std::vector<double> widths = Segmented::segmentWidths(how, picker.width(), picker.font());
    double at = 1;
    for (size_t i = 0; i < widths.size(); ++i) {
        // Three pixels inside the left and right edge of each segment. If clicks were mapped by
        // equal shares while the drawing used unequal ones, these are the points that would land
        // on a neighbour.
        for (double x : {at + 3, at + widths[i] - 3}) {
            // No segment has tag -1, so the selection is cleared before each click. Otherwise a
            // click that did nothing would pass on the choice left by the one before.
            picker.select(-1);
            QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(int(x), picker.height() / 2));
            EXPECT_EQ(picker.selected(), how[i].tag) << "a click at x " << x;
        }
        at += widths[i];
    }
}

// --- the switch -----------------------------------------------------------------------------------

TEST(Switch, TheKnobSitsAtTheEndOfItsState) {
    const QRectF track(0, 0, Switch::trackWidth, Switch::trackHeight);
    // The knob is 14 across with a margin of 2, and turning the switch on moves it from x 2 to x
    // 16 without changing its size or height.
    EXPECT_EQ(Switch::knob(false, track), QRectF(2, 2, 14, 14));
    EXPECT_EQ(Switch::knob(true, track), QRectF(16, 2, 14, 14));
    const QPalette light = Brand::palette(Appearance::light);
    EXPECT_EQ(Switch::track(true, true, light), Brand::cobalt);
    EXPECT_EQ(Switch::track(false, true, light), Look::primary(light, 0.16));
    EXPECT_LT(Switch::track(true, false, light).alpha(), 255);
}

TEST(Switch, AClickAndTheSpaceBarTurnItAndItDrawsATrackWithAKnob) {
    QWidget page;
    page.setPalette(Brand::palette(Appearance::light));
    // Records each call of the row's callback, so the test sees both the new state and how often
    // it was reported: a double report would make the vector too long.
    std::vector<bool> seen;
    SwitchRow row("Safe search", "", false, [&](bool on) { seen.push_back(on); }, &page);
    Switch* s = row.toggle();
    EXPECT_EQ(s->sizeHint(), QSize(Switch::trackWidth + 4, Switch::trackHeight + 4));
    page.show();
    s->resize(s->sizeHint());
    QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Space);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(s->focusPolicy() & Qt::TabFocus) << "reachable from the keyboard";
    // The count must stay at 2 after this click. Comparing the size, not the last value, catches a
    // turn in either direction.
    s->setEnabled(false);
    QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
    EXPECT_EQ(seen.size(), 2u) << "a disabled switch does not turn";

    s->setEnabled(true);
    s->setChecked(true);
    // The space bar step left the focus here. It is dropped before drawing so that no focus ring
    // is in the image that is sampled.
    s->clearFocus();
    const QImage on = drawn(*s);
    // The track's accent on the left, the white knob on the right.
    EXPECT_EQ(on.pixelColor(7, on.height() / 2), Brand::cobalt);
    EXPECT_EQ(on.pixelColor(on.width() - 11, on.height() / 2), QColor(Qt::white));
}

// --- tiles ----------------------------------------------------------------------------------------

TEST(Tile, AValueShrinksDownToFourFifthsThenIsCut) {
    const QFont font = Look::font(Brand::TextStyle::callout, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const std::string value = "On, 14 min 59 s left today";
    // Rounded up so that the whole value really fits in this many pixels; the three widths tried
    // below are measured from it.
    const int full = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(value))));

    EXPECT_EQ(Tile::fit(value, font, full + 2), (Tile::Fit{1.0, value}));
    // Nine tenths of the full width needs a scale of about 0.9, still above the minimum of about
    // 0.8, so the text must shrink and stay whole.
    const Tile::Fit shrunk = Tile::fit(value, font, static_cast<int>(full * 0.9));
    EXPECT_LT(shrunk.scale, 1.0);
    EXPECT_GE(shrunk.scale, Tile::minimumScale);
    EXPECT_EQ(shrunk.shown, value);
    // At the smallest scale the value still needs about 0.8 of its full width and only 0.5 is
    // there, so shrinking is not enough and roughly three fifths of the text can remain before the
    // ellipsis.
    const Tile::Fit cut = Tile::fit(value, font, full / 2);
    EXPECT_NEAR(cut.scale, Tile::minimumScale, 0.05);
    EXPECT_LT(cut.shown.size(), value.size());
    EXPECT_NE(cut.shown.find("\u2026"), std::string::npos) << cut.shown;
}

// The middle tile has by far the longest value and a caption as well. If widths followed the
// content, it would take room from its neighbours.
TEST(Tile, TilesInARowHaveEqualWidthsWhateverTheirValues) {
    TileRow row;
    auto* a = new Tile("lock.fill", "Blocked", "12", "", Brand::emerald);
    auto* b = new Tile("person.badge.key", "Admin", "On, 14 min 59 s left today and more", "1 of 2 today", Brand::cobalt);
    auto* c = new Tile("hourglass", "Cooldown", "5 min", "", Look::orange);
    for (Tile* t : {a, b, c}) row.add(t);
    // At 380 for three tiles the long value cannot fit even when shrunk, which is what makes the
    // ellipsis check at the end meaningful.
    row.resize(380, row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(a->width(), c->width());
    // One pixel of difference is allowed because the width left after the gaps may not divide by
    // three.
    EXPECT_LE(std::abs(a->width() - b->width()), 1);
    // The long value is cut to its tile, never drawn past it.
    EXPECT_LE(b->valueLabel()->width(), b->width());
    // The label holds the cut text itself, so the ellipsis can be read from it and need not be
    // looked for in the drawing.
    EXPECT_NE(b->valueLabel()->text().toStdString().find("\u2026"), std::string::npos);
}

}  // namespace
}  // namespace quindle::ui
