/*
 * Lists what the screenshot tool draws in each mode, and holds the registry of functions that
 * build the widgets. The two meet by key: an entry gives size, place and file name, and `maker`
 * finds the function registered under the same key, or null. Registration therefore has to come
 * before the lookup. `add` replaces a maker, while the built-in ones only fill keys still free.
 * Some makers draw the renderer's own model; the sample panels get a model of their own, filled
 * with made-up data whose times all hang on the current moment.
 */
#include "shell/Shots.h"

#include <map>
#include <memory>

#include <QDir>
#include <QElapsedTimer>

#include <QCoreApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "onboarding/OnboardingShots.h"
#include "panel/PanelView.h"
#include "panel/SetupCard.h"
#include "shell/LaunchSeams.h"
#include "shell/Model.h"
#include "settings/SettingsView.h"
#include "shell/BarState.h"
#include "shell/Shield.h"
#include "ui/KitSample.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/Sidebar.h"

namespace quindle::Shots {

namespace {

using Pane = SettingsView::Pane;

/// The stills' width of a pane.
int paneWidth(Pane pane) {
    switch (pane) {
    case Pane::overview: return 820;
    case Pane::codes: return 880;
    case Pane::about: return 620;
    default: return 780;
    }
}

// The key finds the maker and the piece begins the file name. Pieces here end in a dash because
// `fileName` puts the appearance after them: "panel-" becomes "panel-dark.png".
std::vector<Entry> stillEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::stills, .key = "panel", .piece = "panel-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "panel-sample", .piece = "panel-sample-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "panel-sample-quiet", .piece = "panel-sample-quiet-", .width = 400});
    // Taken from `allCases`, so a new pane gets its entry here by itself, at the default width
    // unless `paneWidth` names it.
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::stills, .key = "settings-" + raw, .piece = "settings-" + raw + "-",
                        .width = paneWidth(pane)});
    }
    list.push_back({.mode = Mode::stills, .key = "sidebar-settings", .piece = "sidebar-settings-", .width = 248});
    list.push_back({.mode = Mode::stills, .key = "sidebar-setup", .piece = "sidebar-setup-", .width = 248});
    list.push_back({.mode = Mode::stills, .key = "kit", .piece = "kit-", .width = 700});
    list.push_back({.mode = Mode::stills, .key = "kit-symbols", .piece = "kit-symbols-", .width = 620});
    list.push_back({.mode = Mode::stills, .key = "menubar", .piece = "menubar-", .width = 620});
    list.push_back({.mode = Mode::stills, .key = "shield", .piece = "shield-", .width = 400});
    return list;
}

// The negative origins put these windows to the left of the primary screen's own corner, each
// group at its own distance.
std::vector<Entry> windowEntries() {
    std::vector<Entry> list;
    int i = 0;
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        // Each pane's window starts 40 further left than the one before: the third, with `i` at 2,
        // stands at -3080. `openVariant` lets `fileName` tell the expanded picture from the closed
        // one.
        list.push_back({.mode = Mode::windows, .key = "window-" + raw, .piece = "window-" + raw + "-",
                        .width = 1180, .height = 820, .origin = QPoint(-3000 - 40 * i, 0),
                        .title = "Quindle Settings", .openVariant = true});
        ++i;
    }
    // This window and the two below start 1000 apart and are at most 760 wide, so they do not
    // overlap one another.
    list.push_back({.mode = Mode::windows, .key = "panel-window", .piece = "panel-window-", .width = 400,
                    .height = 700, .origin = QPoint(-8000, 0), .fit = true});
    list.push_back({.mode = Mode::windows, .key = "savebar", .piece = "savebar-", .width = 760, .height = 120,
                    .origin = QPoint(-6000, 0), .padding = 30});
    list.push_back({.mode = Mode::windows, .key = "stopcard", .piece = "stopcard-", .width = 760, .height = 260,
                    .origin = QPoint(-7000, 0), .padding = 24});
    return list;
}

// All of these share one origin, unlike the settings windows above.
std::vector<Entry> onboardingEntries() {
    std::vector<Entry> list;
    for (const char* piece :
         {"1-welcome", "2-email", "3-code", "4-back", "6-guardian", "7-limit", "8-rules", "9-protect", "10-done"}) {
        list.push_back({.mode = Mode::onboarding, .key = std::string("onboarding-") + piece,
                        .piece = std::string("onboarding-") + piece + "-", .width = 1080, .height = 820,
                        .origin = QPoint(-9000, 0)});
    }
    list.push_back({.mode = Mode::onboarding, .key = "onboarding-9c-password-sheet",
                    .piece = "onboarding-9c-password-sheet-", .width = 480, .height = 440,
                    .origin = QPoint(-9000, 0)});
    list.push_back({.mode = Mode::onboarding, .key = "setup-079-card", .piece = "setup-079-card-", .width = 640,
                    .height = 150, .origin = QPoint(-9000, 0), .padding = 16});
    for (const char* piece : {"progress", "update-ready", "fresh-ready"}) {
        // These pieces have no dash at the end: a dark-only entry gets no appearance word, so the
        // name is simply "installer-progress.png".
        list.push_back({.mode = Mode::onboarding, .key = std::string("installer-") + piece,
                        .piece = std::string("installer-") + piece, .width = 1080, .height = 820,
                        .origin = QPoint(-9000, 0), .darkOnly = true});
    }
    return list;
}

// These origins are positive, so the windows open where a person can see them. No entry sets a
// piece, the part that file names are made from.
std::vector<Entry> liveEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::live, .key = "live-panel", .width = 400, .height = 600, .origin = QPoint(80, 200),
                    .title = "Quindle panel", .fit = true});
    int i = 0;
    for (Pane pane : SettingsView::allCases) {
        // Each window is set off from the last so that its title stays in reach: with `i` at 2 the
        // origin is (580, 80).
        list.push_back({.mode = Mode::live, .key = "live-settings-" + std::string(SettingsView::rawValue(pane)),
                        .width = 800, .height = 720, .origin = QPoint(520 + 30 * i, 120 - 20 * i),
                        .title = "Quindle Settings: " + std::string(SettingsView::title(pane))});
        ++i;
    }
    return list;
}

// The map is made at the first call, so a maker can be registered even while other statics are
// still being set up. Adding, finding and clearing all work on this one map.
std::map<std::string, Maker>& makers() {
    static std::map<std::string, Maker> registered;
    return registered;
}

/// The panel on the renderer's model. Its window actions do nothing in an image; in the live
/// windows Quit ends the program.
QWidget* panel(const Context& c, bool live) {
    std::function<void()> quit = [] {};
    if (live) quit = [] { QCoreApplication::quit(); };
    return new PanelView({*c.model, *c.setup, [] {}, [] {}, quit}, PanelView::Options{});
}

/// The set-up seams of the sample Mac: the renderer's own, but this Mac's checks find the keyboard
/// grant missing and the Chrome profile out of date.
class SampleSetup : public SetupSeams {
public:
    // The answers are given by position, so they must keep the order of the fields in
    // `FixedChecks::Answers`.
    explicit SampleSetup(SetupSeams& real)
        : real_(real), checks_(FixedChecks::Answers{false, true, {true, true, std::nullopt}, true, false,
                                                    LocalChecks::Profile::outOfDate}) {}
    LocalChecks& localChecks() override { return checks_; }
    // Only `payloadPath` and `localVersion` ask the real seams. The calls with empty bodies do
    // nothing, so drawing a sample sets nothing going through them.
    void createShared() override {}
    std::optional<std::string> payloadPath() override { return real_.payloadPath(); }
    void unregisterOwnSafariExtension() override {}
    void loadLocal(std::function<void()> done) override {
        // There is nothing to load, so `done` runs at once, within the call; a caller that waits
        // for it would otherwise wait for good. An empty function is skipped because calling it
        // would throw.
        if (done) done();
    }
    std::string localVersion() override { return real_.localVersion(); }
    bool notSetUp() override { return false; }
    void go(const std::string&) override {}
    void showWindow() override {}
    std::optional<std::string> takeReopen() override { return std::nullopt; }

private:
    // Held by reference and not owned: the real seams must outlive this object.
    SetupSeams& real_;
    FixedChecks checks_;
};

/// A Mac that is set up with a Zorivode, as of `now`: sets open, waiting out a pause, closed,
/// asking for a reason and never opening; when `busy`, also an administrator window, a break
/// coming, waiting lines, two held-back changes and things left to set up.
Snapshot panelSample(Date now, bool busy) {
    // Every time below is an offset from `now`, so the spans shown do not depend on when the
    // picture is drawn.
    Snapshot s;
    s.now = now;
    s.me = "alex";
    s.memberEmail = RenderSamples::fixed().memberEmail;
    s.guardianEmail = RenderSamples::fixed().guardianEmail;
    s.guardianStatus = "accepted";
    s.guardianReady = true;
    s.dns = s.safeSearch = s.blocklist = true;
    s.management = true;
    s.looseningDelay = 86400;
    s.stats.protectedSince = now - 41.0 * 86400;
    // Agrees with `protectedSince`, 41 days of 86400 seconds back; change both together.
    s.stats.days = 41;
    s.stats.accesses = 3;
    s.stats.accessMinutes = 35;
    s.stats.refusals = 2;
    // In the busy sample this is the sum of the sets' own counts, 2 for news and 1 for social.
    s.totalUsed = 3;

    // Gives every set the same starting values; the lines after each call change only what makes
    // that set different.
    auto set = [](std::string name, std::vector<std::string> sites, std::vector<std::string> apps) {
        Snapshot::SetInfo i;
        i.name = std::move(name);
        i.sites = std::move(sites);
        i.apps = std::move(apps);
        i.perDay = 3;
        i.access = 900;
        i.pause = 300;
        i.days = "Mon-Fri";
        i.hours = "09:00-17:00";
        i.openable = true;
        return i;
    };
    auto news = set("news", {"nytimes.com", "bbc.co.uk", "theguardian.com"}, {});
    news.used = 2;
    news.access = 1800;
    news.level = "patient";
    auto social = set("social", {"facebook.com", "instagram.com", "x.com", "reddit.com", "tiktok.com"}, {});
    social.used = 1;
    social.level = "gentle";
    auto streaming = set("streaming", {"youtube.com", "netflix.com"}, {"com.example.player"});
    // 3600 less the 1500 left is 2100 seconds, the same 35 minutes that `accessMinutes` gives
    // above.
    streaming.budget = 3600;
    streaming.budgetLeft = 1500;
    streaming.days = "Every day";
    streaming.hours = "18:00-22:00";
    auto shopping = set("shopping", {"amazon.com", "ebay.com"}, {});
    shopping.reasonMin = 10;
    auto games = set("games", {"steampowered.com"}, {"com.example.chess"});
    // `perDay`, `level`, `openable` and `reason` are set together so that the set is closed in
    // every field that tells of it.
    games.perDay = 0;
    games.level = "closed";
    games.openable = false;
    games.reason = "This set is always closed.";
    if (busy) {
        s.sets = {news, streaming, social, shopping, games};
        // The name has to match one in `s.sets`.
        s.openSet = "news";
        // Opened 540 seconds ago with 1260 to go, which makes the 1800 of `news.access`.
        s.openStart = now - 540.0;
        s.openEnd = now + 1260.0;
        s.openReason = "Reading about the election results";
    } else {
        // One set at a time: here the opening waits out its pause.
        s.sets = {streaming, social, shopping, games};
        s.pendingSet = "streaming";
        // Streaming keeps the common pause of 300, so with 240 to go the wait is 60 seconds old.
        s.opensAt = now + 240.0;
        s.openReason = "Watching the match with Sam";
    }

    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.days = "Mon-Fri";
    s.admin.hours = "09:00-17:00";
    s.admin.account = "quindle-admin";
    s.admin.reasonMin = 10;
    s.admin.perDay = 2;
    // The window that is on now counts as one of the day's two.
    s.admin.used = busy ? 1 : 0;
    s.admin.openable = true;
    if (busy) {
        s.admin.state = "on";
        s.admin.end = now + 1500.0;
        s.admin.reason = "Installing the printer driver";
    } else {
        s.admin.state = "off";
    }

    s.breaks.enabled = true;
    s.breaks.required = 300;
    s.breaks.window = 3600;
    s.breaks.warn = 300;
    s.breaks.needed = 300;
    s.breaks.credit = 120;
    s.breaks.due = now + 2700.0;

    if (busy) {
        s.waiting = {"Your Zorivode hasn't confirmed the new email address yet.",
                     "Your recovery key is on its way to your Zorivode's page."};
        Snapshot::Pending later;
        later.id = 12;
        later.text = "Allow social for 30 min at a time";
        // 20 hours ahead lies within the `looseningDelay` of 24, as for a change asked for 4 hours
        // ago.
        later.appliesAt = now + 20.0 * 3600;
        Snapshot::Pending asked;
        asked.id = 13;
        asked.text = "Remove reddit.com from social";
        // Sets this change apart from the one above, which waits for its time alone.
        asked.waitsForGuardian = true;
        asked.appliesAt = now + 86400.0;
        s.pending = {later, asked};
    }
    return s;
}

/// The panel on a model of the sample Mac. Its model never reaches a daemon: its one request
/// is over before the sample is adopted, and it does not ask again.
QWidget* samplePanel(const Context& c, bool busy) {
    static std::unique_ptr<SampleSetup> setup;
    // Made once, from the first call's seams, and shared by all sample panels. Those seams must
    // therefore live as long as any of the panels, and a later call with other seams still gets
    // the first.
    if (!setup) setup = std::make_unique<SampleSetup>(*c.setup);
    Model::Options options;
    // The process number keeps the path apart from the daemon's own socket and from that of
    // another run.
    options.socketPath = QDir::tempPath().toStdString() + "/quindle-sample-" + std::to_string(QCoreApplication::applicationPid()) + ".sock";
    // A year between polls, and between inventories below, so that neither comes round while the
    // pictures are drawn and puts other data in the sample's place.
    options.pollInterval = std::chrono::hours(24 * 365);
    options.inventoryInterval = std::chrono::hours(24 * 365);
    // Finds no applications, so the picture does not depend on what is installed here.
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    options.followers.clear();
    auto* model = new Model(options);
    // The model's request may still be under way, and its outcome must not arrive on top of the
    // sample. The loop keeps events running, in turns of up to 20 ms, and gives up after 5
    // seconds.
    QElapsedTimer waited;
    waited.start();
    while (model->refreshing() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    model->adopt(panelSample(SystemClock().now(), busy));
    // "Not today" of the person drawing the stills must not hide the sample's card.
    const std::string defaults = QDir::tempPath().toStdString() + "/quindle-sample-defaults.json";
    PanelView::Options panelOptions;
    // `defaults` is captured by value because the function is handed on to the view and must not
    // refer to this call's variables. Only the set-up card is built here, to give it that file;
    // the other sections are made the usual way.
    panelOptions.makeSection = [defaults](PanelSection which, PanelServices& services) -> PanelSectionView* {
        if (which == PanelSection::setupCard) return new SetupCard(services, Calendar(), defaults);
        return makePanelSection(which, services);
    };
    auto* view = new PanelView({*model, *setup, [] {}, [] {}, [] {}}, std::move(panelOptions));
    // The view refers to the model, so the model is made first and then handed to the view as a
    // child: deleting the view deletes both, the model after the view's own destructor has run.
    model->setParent(view);
    // The card's checks run off the main thread; the still waits for their items.
    if (auto* card = dynamic_cast<SetupCard*>(view->section(PanelSection::setupCard))) {
        // Starts the count anew, so the card gets its full 5 seconds whatever the model's request
        // took.
        waited.restart();
        while (card->looking() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more turn lets events posted by the finished checks, such as a new layout, take
        // effect before the view is captured.
        QCoreApplication::processEvents();
    }
    return view;
}

/// The settings window's sidebar with Sets selected and two changes waiting.
QWidget* settingsSidebar(const Context&) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(2);
    layout->addWidget(new ui::SidebarHeader("Settings"));
    for (Pane pane : SettingsView::allCases) {
        layout->addWidget(new ui::SidebarRow(std::string(SettingsView::symbol(pane)),
                                             std::string(SettingsView::title(pane)), "", pane == Pane::sets, false,
                                             pane == Pane::changes ? 2 : 0, SettingsView::tint(pane)));
    }
    return column;
}

/// The menu-bar item's picture in every state, tinted as the bar tints a template, over its name.
class MenuBarStates : public QWidget {
public:
    // The height holds the picture from 16 down and the name from 44 to 64, with 12 left below.
    MenuBarStates() { setFixedHeight(76); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const BarState states[] = {BarState::none,    BarState::onBreak, BarState::adminOn, BarState::open,
                                   BarState::pending, BarState::frozen,  BarState::focus,   BarState::locked};
        // The 8 here and in the loop must match the number of states listed above. At the entry's
        // width of 620 a cell is 77.5 wide, so the third begins at 155.
        const double cell = width() / 8.0;
        // Taken from the palette, so the pictures follow the light or dark appearance.
        const QColor ink = palette().color(QPalette::WindowText);
        p.setFont(ui::Look::font(Brand::TextStyle::caption));
        for (int i = 0; i < 8; ++i) {
            QImage tinted = barPicture(states[i]).image;
            {
                // `SourceIn` keeps the picture's transparency and replaces its colour, so the fill
                // tints only the drawn shape. The inner block ends this painter before the image
                // is drawn into the widget.
                QPainter t(&tinted);
                t.setCompositionMode(QPainter::CompositionMode_SourceIn);
                t.fillRect(QRectF(0, 0, Brand::menuBarPoints, Brand::menuBarPoints), ink);
            }
            const double x = i * cell + (cell - Brand::menuBarPoints) / 2;
            p.drawImage(QRectF(x, 16, Brand::menuBarPoints, Brand::menuBarPoints), tinted);
            p.setPen(ui::Look::secondary(palette()));
            p.drawText(QRectF(i * cell, 44, cell, 20), Qt::AlignCenter, QString::fromStdString(name(states[i])));
        }
    }
};

}  // namespace

const std::vector<Entry>& entries(Mode mode) {
    // The first call, for whatever mode, builds all four lists; they stay unchanged afterwards, so
    // the references given out remain valid while the program runs.
    static const std::vector<Entry> stills = stillEntries();
    static const std::vector<Entry> windows = windowEntries();
    static const std::vector<Entry> onboarding = onboardingEntries();
    static const std::vector<Entry> live = liveEntries();
    switch (mode) {
    case Mode::stills: return stills;
    case Mode::windows: return windows;
    case Mode::onboarding: return onboarding;
    case Mode::live: return live;
    }
    return stills;
}

// For a piece "window-x-" with an open variant, expanded and light, the name is
// "window-x-open-light.png". Without the variant `expand` changes nothing, so both renders would
// get the same name.
std::string fileName(const Entry& entry, Brand::Appearance appearance, bool expand) {
    // Neither the appearance nor `expand` has a part in this name.
    if (entry.darkOnly) return entry.piece + ".png";
    std::string name = entry.piece;
    if (entry.openVariant && expand) name += "open-";
    name += appearance == Brand::Appearance::dark ? "dark" : "light";
    return name + ".png";
}

// A second maker under the same key takes the place of the first.
void add(const std::string& key, Maker maker) { makers()[key] = std::move(maker); }

// A key with an empty function counts as not registered, so a pointer given back can be called. It
// points into the map: adding other keys leaves it valid, `clear` does not.
const Maker* maker(const std::string& key) {
    auto it = makers().find(key);
    return it == makers().end() || !it->second ? nullptr : &it->second;
}

void addBuilt() {
    // `try_emplace` leaves a key that is already taken as it is. A maker put in with `add`
    // beforehand thus wins over the one here, and running this twice does no harm.
    auto keep = [](const std::string& key, Maker m) { makers().try_emplace(key, std::move(m)); };
    keep("panel", [](const Context& c) { return panel(c, false); });
    keep("panel-sample", [](const Context& c) { return samplePanel(c, true); });
    keep("panel-sample-quiet", [](const Context& c) { return samplePanel(c, false); });
    keep("sidebar-settings", settingsSidebar);
    keep("kit", [](const Context&) { return ui::kitSample(); });
    keep("kit-symbols", [](const Context&) { return ui::symbolSheet(); });
    keep("menubar", [](const Context&) -> QWidget* { return new MenuBarStates; });
    keep("shield", [](const Context&) -> QWidget* {
        // A closed set that may open now: the panel with its open button and "OK".
        Snapshot::SetInfo set;
        set.name = "streaming";
        set.apps = {"com.example.player"};
        set.perDay = 2;
        set.access = 900;
        set.openable = true;
        set.days = "Mon-Fri";
        set.hours = "18:00-20:00";
        return new ShieldView(shieldMessage("Player", &set), set, [] {}, [] {});
    });
    keep("panel-window", [](const Context& c) { return panel(c, false); });
    keep("live-panel", [](const Context& c) { return panel(c, true); });
    // The save bar as it floats over a settings pane, with two changes waiting.
    keep("savebar", [](const Context& c) -> QWidget* {
        auto* host = new QWidget;
        auto* edits = new ui::PageEdits(host);
        // Both changes go in with one call under the page name "admin", each as its own list of
        // words.
        edits->put("admin", {{{"admin-rule", "window", "30m"}, {"admin-rule", "per-day", "3"}}, std::nullopt, {}});
        auto* layout = new QHBoxLayout(host);
        // Room below for the bar's shadow, as over a pane.
        layout->setContentsMargins(0, 4, 0, 26);
        layout->addStretch(1);
        // With 100 against 1 on either side, the bar is offered nearly all the width, and equal
        // shares beside it keep it in the middle.
        layout->addWidget(new ui::PageSaveBar(*c.model, *edits), 100);
        layout->addStretch(1);
        return host;
    });
    addOnboardingShots();
}

// Pointers that `maker` gave out are dead after this, and the built-in makers must be registered
// again.
void clear() { makers().clear(); }

}  // namespace quindle::Shots
