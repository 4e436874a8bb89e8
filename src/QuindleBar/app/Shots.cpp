#include "app/Shots.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QDir>
#include <QElapsedTimer>

#include <QCoreApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include "app/BarState.h"
#include "app/Panes.h"
#include "app/QuindleBarApp.h"
#include "app/Shield.h"
#include "base/Json.h"
#include "base/Version.h"
#include "codes/CodeSheet.h"
#include "codes/CodesPane.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "ground/WallClock.h"
#include "models/LoginAgent.h"
#include "models/ProfilePrompt.h"
#include "panel/PanelView.h"
#include "panel/SetupCard.h"
#include "rules/SetLevel.h"
#include "settings/AboutPane.h"
#include "settings/AskAdminSheet.h"
#include "settings/BlockingPane.h"
#include "settings/GuardianPane.h"
#include "settings/NewSetSheet.h"
#include "settings/OverviewPane.h"
#include "settings/SetsPane.h"
#include "settings/SettingsView.h"
#include "setup/StopProtectingCard.h"
#include "ui/AddMembersSheet.h"
#include "ui/CategoryNamesSheet.h"
#include "ui/KitSample.h"
#include "ui/Look.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"
#include "ui/Sidebar.h"
#include "ui/SitesEditor.h"

namespace quindle::Shots {

namespace {

using Pane = SettingsView::Pane;

/// What the views of the sample Mac tell the time by: a clock the renderer stopped, so that a
/// sample's dark and light twins, and the samples among themselves, tell the same times.
const Clock& sampleWall(const Context& c) { return givenWall(c.sampleWall ? c.sampleWall : c.wall); }
/// The moment the samples stand at.
Date sampleNow(const Context& c) { return sampleWall(c).now(); }

/// The stills' width of a pane.
int paneWidth(Pane pane) {
    switch (pane) {
    case Pane::overview: return 820;
    case Pane::codes: return 880;
    case Pane::about: return 620;
    default: return 780;
    }
}

/// The panes that have a still of the sample Mac besides the daemon's.
constexpr Pane samplePanes[] = {Pane::overview, Pane::sets,    Pane::admin,    Pane::breaks, Pane::blocking,
                                Pane::codes,    Pane::changes, Pane::guardian, Pane::about};

std::vector<Entry> stillEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::stills, .key = "panel", .piece = "panel-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "panel-sample", .piece = "panel-sample-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "panel-sample-quiet", .piece = "panel-sample-quiet-", .width = 400});
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::stills, .key = "settings-" + raw, .piece = "settings-" + raw + "-",
                        .width = paneWidth(pane)});
    }
    // The panes again on a busy sample Mac, where the daemon's snapshot shows little.
    for (Pane pane : samplePanes) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::stills, .key = "settings-" + raw + "-sample",
                        .piece = "settings-" + raw + "-sample-", .width = paneWidth(pane)});
    }
    // The busy sample Mac's sets and codes in the detail column of the window at its own size
    // (920 less the 214 of the sidebar), where the codes stand one to a row.
    for (Pane pane : {Pane::sets, Pane::codes}) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::stills, .key = "settings-" + raw + "-sample-920",
                        .piece = "settings-" + raw + "-sample-920-", .width = QuindleBarApp::settingsWidth - 214});
    }
    // The Blocking pane's long lists as the keyboard finds them.
    for (const char* keys : {"settings-blocking-keys", "settings-blocking-keys-chip"})
        list.push_back({.mode = Mode::stills, .key = keys, .piece = std::string(keys) + "-",
                        .width = paneWidth(Pane::blocking)});
    list.push_back({.mode = Mode::stills, .key = "codes-add", .piece = "codes-add-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "codes-settings", .piece = "codes-settings-", .width = 300});
    list.push_back({.mode = Mode::stills, .key = "codes-read", .piece = "codes-read-", .width = 520});
    list.push_back({.mode = Mode::stills, .key = "codes-set", .piece = "codes-set-", .width = 520});
    list.push_back({.mode = Mode::stills, .key = "sidebar-settings", .piece = "sidebar-settings-", .width = 248});
    list.push_back({.mode = Mode::stills, .key = "sidebar-setup", .piece = "sidebar-setup-", .width = 248});
    list.push_back({.mode = Mode::stills, .key = "sidebar-setup-unlocked", .piece = "sidebar-setup-unlocked-",
                    .width = 248});
    list.push_back({.mode = Mode::stills, .key = "kit", .piece = "kit-", .width = 700});
    list.push_back({.mode = Mode::stills, .key = "kit-symbols", .piece = "kit-symbols-", .width = 620});
    list.push_back({.mode = Mode::stills, .key = "menubar", .piece = "menubar-", .width = 620});
    list.push_back({.mode = Mode::stills, .key = "shield", .piece = "shield-", .width = 400});
    list.push_back({.mode = Mode::stills, .key = "sheet-add-members", .piece = "sheet-add-members-", .width = 600});
    list.push_back({.mode = Mode::stills, .key = "sheet-category-names", .piece = "sheet-category-names-", .width = 520});
    list.push_back({.mode = Mode::stills, .key = "sheet-new-set", .piece = "sheet-new-set-", .width = 560});
    list.push_back({.mode = Mode::stills, .key = "sheet-ask-admin", .piece = "sheet-ask-admin-", .width = 520});
    list.push_back({.mode = Mode::stills, .key = "savebar-problem", .piece = "savebar-problem-", .width = 760});
    for (const char* ask : {"stop", "uninstall", "stop-now", "uninstall-now"})
        list.push_back({.mode = Mode::stills, .key = std::string("alert-") + ask, .piece = std::string("alert-") + ask + "-",
                        .width = 460});
    list.push_back({.mode = Mode::stills, .key = "alert-installed", .piece = "alert-installed-", .width = 460});
    list.push_back({.mode = Mode::stills, .key = "alert-chrome-profile", .piece = "alert-chrome-profile-", .width = 460});
    return list;
}

std::vector<Entry> windowEntries() {
    std::vector<Entry> list;
    int i = 0;
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::windows, .key = "window-" + raw, .piece = "window-" + raw + "-",
                        .width = 1180, .height = 820, .origin = QPoint(-3000 - 40 * i, 0),
                        .title = "Quindle Settings", .openVariant = true});
        ++i;
    }
    list.push_back({.mode = Mode::windows, .key = "panel-window", .piece = "panel-window-", .width = 400,
                    .height = 700, .origin = QPoint(-8000, 0), .fit = true});
    list.push_back({.mode = Mode::windows, .key = "savebar", .piece = "savebar-", .width = 760, .height = 120,
                    .origin = QPoint(-6000, 0), .padding = 30});
    list.push_back({.mode = Mode::windows, .key = "stopcard", .piece = "stopcard-", .width = 760, .height = 260,
                    .origin = QPoint(-7000, 0), .padding = 24});
    // The settings window again at the size it opens at, its narrowest.
    i = 0;
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        list.push_back({.mode = Mode::windows, .key = "window-920-" + raw, .piece = "window-920-" + raw + "-",
                        .width = QuindleBarApp::settingsWidth, .height = QuindleBarApp::settingsHeight,
                        .origin = QPoint(-4000 - 40 * i, 0), .title = "Quindle Settings", .openVariant = true});
        ++i;
    }
    return list;
}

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
                    .origin = QPoint(-9000, 0), .fit = true});
    list.push_back({.mode = Mode::onboarding, .key = "setup-079-card", .piece = "setup-079-card-", .width = 640,
                    .height = 150, .origin = QPoint(-9000, 0), .padding = 16});
    for (const char* piece : {"progress", "update-ready", "fresh-ready"}) {
        list.push_back({.mode = Mode::onboarding, .key = std::string("installer-") + piece,
                        .piece = std::string("installer-") + piece + "-", .width = 1080, .height = 820,
                        .origin = QPoint(-9000, 0), .darkUnworded = true});
    }
    // States the walk above does not reach.
    for (const char* piece :
         {"5-password", "9-protect-failed", "1-welcome-rehearsal", "3-code-second", "6-guardian-in-person"}) {
        list.push_back({.mode = Mode::onboarding, .key = std::string("onboarding-") + piece,
                        .piece = std::string("onboarding-") + piece + "-", .width = 1080, .height = 820,
                        .origin = QPoint(-9000, 0)});
    }
    list.push_back({.mode = Mode::onboarding, .key = "onboarding-9c-password-sheet-hidden",
                    .piece = "onboarding-9c-password-sheet-hidden-", .width = 480, .height = 440,
                    .origin = QPoint(-9000, 0), .fit = true});
    return list;
}

std::vector<Entry> liveEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::live, .key = "live-panel", .width = 400, .height = 600, .origin = QPoint(80, 200),
                    .title = "Quindle panel", .fit = true});
    int i = 0;
    // Each window 30 points right of and 20 points below the one before: the screen's y grows
    // downward here, so the cascade steps down (and the last windows stay on the screen).
    for (Pane pane : SettingsView::allCases) {
        list.push_back({.mode = Mode::live, .key = "live-settings-" + std::string(SettingsView::rawValue(pane)),
                        .width = 800, .height = 720, .origin = QPoint(520 + 30 * i, 120 + 20 * i),
                        .title = "Quindle Settings: " + std::string(SettingsView::title(pane))});
        ++i;
    }
    return list;
}

/// The panel on the renderer's model. Its window actions do nothing in an image; in the live
/// windows Quit ends the program.
QWidget* panel(const Context& c, bool live) {
    std::function<void()> quit = [] {};
    if (live) quit = [] { QCoreApplication::quit(); };
    return new PanelView({*c.model, *c.setup, [] {}, [] {}, quit, c.updater}, PanelView::Options{});
}

/// The set-up seams of the sample Mac: the renderer's own, but this Mac's checks find the keyboard
/// grant missing and the Chrome profile out of date.
class SampleSetup : public SetupSeams {
public:
    explicit SampleSetup(SetupSeams& real)
        : real_(real), checks_(FixedChecks::Answers{false, true, {true, true, std::nullopt}, true, false,
                                                    LocalChecks::Profile::outOfDate}) {}
    LocalChecks& localChecks() override { return checks_; }
    std::optional<std::string> payloadPath() override { return real_.payloadPath(); }
    void unregisterOwnSafariExtension() override {}
    void loadLocal(std::function<void()> done) override {
        if (done) done();
    }
    std::string localVersion() override { return real_.localVersion(); }
    bool notSetUp() override { return false; }
    void go(const std::string&) override {}
    void showWindow() override {}
    void showRehearsal() override {}
    std::optional<std::string> takeReopen() override { return std::nullopt; }

private:
    SetupSeams& real_;
    FixedChecks checks_;
};

/// A Mac that is set up with a Zorivode, as of `now`: sets open, waiting out a pause, closed,
/// asking for a reason and never opening; when `busy`, also an administrator window, a break
/// coming, waiting lines, two held-back changes and things left to set up.
Snapshot panelSample(Date now, bool busy) {
    Snapshot s;
    s.now = now;
    s.me = "alex";
    s.memberEmail = RenderSamples::fixed().memberEmail;
    s.guardianEmail = RenderSamples::fixed().guardianEmail;
    s.guardianStatus = "accepted";
    s.guardianReady = true;
    // A person holds the keys, so the Changes pane offers their approval as the only way.
    s.guardianOnlyAvailable = true;
    s.dns = s.safeSearch = s.blocklist = true;
    s.management = true;
    s.looseningDelay = 86400;
    s.stats.protectedSince = now - 41.0 * 86400;
    s.stats.days = 41;
    s.stats.accesses = 3;
    s.stats.accessMinutes = 35;
    s.stats.refusals = 2;
    s.totalUsed = 3;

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
    // A set of a level has that level's numbers, as the daemon would hold them.
    auto leveled = [](Snapshot::SetInfo& i, SetLevel level) {
        i.level = std::string(setLevel::rawValue(level));
        i.access = setLevel::access(level);
        i.perDay = setLevel::perDay(level);
        i.cooldown = setLevel::cooldown(level);
        i.pause = setLevel::pause(level);
    };
    auto news = set("news", {"nytimes.com", "bbc.co.uk", "theguardian.com"}, {});
    leveled(news, SetLevel::patient);
    news.used = 2;
    auto social = set("social", {"facebook.com", "instagram.com", "x.com", "reddit.com", "tiktok.com"}, {});
    leveled(social, SetLevel::gentle);
    social.used = 1;
    auto streaming = set("streaming", {"youtube.com", "netflix.com"}, {"com.example.player"});
    streaming.budget = 3600;
    streaming.budgetLeft = 1500;
    streaming.days = "Every day";
    streaming.hours = "18:00-22:00";
    auto shopping = set("shopping", {"amazon.com", "ebay.com"}, {});
    shopping.reasonMin = 10;
    auto games = set("games", {"steampowered.com"}, {"com.example.chess"});
    games.perDay = 0;
    games.level = "closed";
    games.openable = false;
    games.reason = "This set is always closed.";
    if (busy) {
        s.sets = {news, streaming, social, shopping, games};
        s.openSet = "news";
        // Its second opening today, 9 of its 15 minutes gone.
        s.openStart = now - 540.0;
        s.openEnd = now + 360.0;
        s.openReason = "Reading about the election results";
    } else {
        // One set at a time: here the opening waits out its pause.
        s.sets = {streaming, social, shopping, games};
        s.pendingSet = "streaming";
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
    s.admin.used = busy ? 1 : 0;
    s.admin.openable = true;
    if (busy) {
        s.admin.state = "on";
        s.admin.end = now + 1500.0;
        s.admin.reason = "Installing the printer driver";
    } else {
        s.admin.state = "off";
    }

    // The Breaks pane's numbers: 12 of 15 minutes away this hour, the next break in 45 minutes.
    s.breaks = RenderSamples::fixed().breaks;
    s.breaks.due = now + 2700.0;

    if (busy) {
        s.waiting = {"Your Zorivode hasn't confirmed the new email address yet.",
                     "Your recovery key is on its way to your Zorivode's page."};
        Snapshot::Pending later;
        later.id = 12;
        later.text = "Allow social for 30 min at a time";
        later.appliesAt = now + 20.0 * 3600;
        Snapshot::Pending asked;
        asked.id = 13;
        asked.text = "Remove reddit.com from social";
        asked.waitsForGuardian = true;
        asked.appliesAt = now + 86400.0;
        s.pending = {later, asked};
    }
    return s;
}

/// A model of the sample Mac. It never reaches a daemon: its one request is over before the
/// sample is adopted, and it does not ask again.
Model* sampleModel(const Context& c, Snapshot sample) {
    Model::Options options;
    options.daemon = DaemonConnection(QDir::tempPath().toStdString() + "/quindle-sample-" +
                                      std::to_string(QCoreApplication::applicationPid()) + ".sock");
    options.pollInterval = std::chrono::hours(24 * 365);
    options.inventoryInterval = std::chrono::hours(24 * 365);
    // The sample Mac's own apps, so that its sets name them as the application would.
    options.scan = [] {
        return std::vector<AppInventoryScanner::Found>{
            {{"com.example.chess", "Chess", "Games", ""}, "/Applications/Chess.app"},
            {{"com.example.player", "Player", "Entertainment", ""}, "/Applications/Player.app"}};
    };
    options.followers.clear();
    options.wallClock = &sampleWall(c);
    auto* model = new Model(options);
    model->setRenderModes(c.modes);
    QElapsedTimer waited;
    waited.start();
    while ((model->refreshing() || model->apps().empty()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    model->adopt(std::move(sample));
    return model;
}

/// The sample Mac's set-up seams, made on the first sample panel's real ones and shared by the
/// makers of one table.
using SharedSampleSetup = std::shared_ptr<std::unique_ptr<SampleSetup>>;

/// The panel on a model of the sample Mac.
QWidget* samplePanel(const Context& c, bool busy, const SharedSampleSetup& shared) {
    std::unique_ptr<SampleSetup>& setup = *shared;
    if (!setup) setup = std::make_unique<SampleSetup>(*c.setup);
    Model* model = sampleModel(c, panelSample(sampleNow(c), busy));
    QElapsedTimer waited;
    // "Not today" of the person drawing the stills must not hide the sample's card.
    const std::string defaults = QDir::tempPath().toStdString() + "/quindle-sample-defaults.json";
    PanelView::Options panelOptions;
    panelOptions.makeSection = [defaults](PanelSection which, PanelServices& services) -> PanelSectionView* {
        if (which == PanelSection::setupCard) return new SetupCard(services, Calendar(), defaults);
        return makePanelSection(which, services);
    };
    auto* view = new PanelView({*model, *setup, [] {}, [] {}, [] {}}, std::move(panelOptions));
    model->setParent(view);
    // The card's checks run off the main thread; the still waits for their items.
    if (auto* card = dynamic_cast<SetupCard*>(view->section(PanelSection::setupCard))) {
        waited.start();
        while (card->looking() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    return view;
}

/// The sample Mac's Sets pane: a set open, a loosening of another waiting its hours and one
/// waiting for the Zorivode, and a daily total with a change of its own waiting.
QWidget* setsSamplePane(const Context& c) {
    const Date now = sampleNow(c);
    Snapshot s = panelSample(now, true);
    s.sets[1].categories = {"streaming"};
    s.askedSets = s.sets;
    s.askedSets[0].access = 2700;
    s.dailyTotal = 10800;
    s.totalUsed = 2460;
    Snapshot::Pending longer;
    longer.id = 14;
    longer.text = "set news: access 45 min";
    longer.set = "news";
    longer.slot = "set:news:access";
    // Asked four hours ago: the sample Mac's loosenings wait a day.
    longer.appliesAt = now + 20.0 * 3600;
    Snapshot::Pending reason;
    reason.id = 15;
    reason.text = "set shopping: no reason needed to open it";
    reason.set = "shopping";
    reason.slot = "set:shopping:reason";
    reason.waitsForGuardian = true;
    reason.appliesAt = now + 86400.0;
    Snapshot::Pending total;
    total.id = 16;
    total.text = "daily total 4 hours";
    total.slot = "total";
    total.appliesAt = now + 20.0 * 3600;
    s.pending = {longer, reason, total};
    Model* model = sampleModel(c, std::move(s));
    auto* host = new QWidget;
    auto* edits = new ui::PageEdits(host);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SetsPane(*model, *model->snap(), *edits));
    model->setParent(host);
    return host;
}

/// The add sheet of a set on its Categories tab: one category in the set, one list downloaded.
QWidget* addMembersSample(const Context& c) {
    Snapshot s = panelSample(sampleNow(c), false);
    s.categoryCounts = {{"social", 48210}, {"news", 12480}};
    Model* model = sampleModel(c, std::move(s));
    auto* sheet = new ui::AddMembersSheet(*model, {{"youtube.com"}, {}, {"social"}}, true, "nytimes.com, bbc.com",
                                          {[](std::vector<std::string>) {}, [](const std::string&) {},
                                           [](const std::string&) {}});
    model->setParent(sheet);
    sheet->showSource(ui::AddMembersSheet::categories);
    return sheet;
}

/// The names sheet of a downloaded list, with the first names of a search.
QWidget* categoryNamesSample(const Context& c) {
    Snapshot s = panelSample(sampleNow(c), false);
    s.categoryCounts = {{"news", 12480}};
    Model* model = sampleModel(c, std::move(s));
    auto ask = [](const std::vector<std::string>&) -> std::optional<Reply> {
        return Reply{true, "bbc.co.uk\nbbc.com\ncnn.com\nlemonde.fr\nnews.google.com\nnytimes.com\nreuters.com\n"
                           "spiegel.de\ntheatlantic.com\nwashingtonpost.com"};
    };
    auto* sheet = new ui::CategoryNamesSheet(*model, *SiteCategories::named("news"), nullptr, ask);
    model->setParent(sheet);
    QElapsedTimer waited;
    waited.start();
    while (sheet->loading() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return sheet;
}

/// The busy sample Mac with a week of statistics, for the settings panes' stills.
Snapshot settingsSample(Date now) {
    Snapshot s = panelSample(now, true);
    Snapshot::Stats& st = s.stats;
    st.days = 7;
    st.dnsBlocked = 1284;
    st.accesses = 9;
    st.accessMinutes = 215;
    st.refusals = 4;
    st.adminWindows = 2;
    st.adminMinutes = 30;
    st.breaksForced = 11;
    st.breakMinutes = 55;
    st.tightened = 3;
    st.loosened = 1;
    st.freezes = 1;
    st.focuses = 6;
    st.sets = {{"news", 5, 95, 1}, {"streaming", 3, 120, 2}, {"social", 1, 0, 1}, {"shopping", 0, 0, 0},
               {"travel", 0, 0, 0}};
    st.appsQuit = {{"Chess", 4}, {"Player", 2}};
    // A longer administrator window, waiting its day like any loosening.
    Snapshot::Pending longer;
    longer.id = 17;
    longer.text = "Administrator windows of 30 min";
    longer.slot = "admin:minutes";
    longer.appliesAt = now + 20.0 * 3600;
    s.pending.push_back(longer);
    return s;
}

/// A settings pane drawn on its own from the sample Mac.
QWidget* samplePane(const Context& c, Pane pane) {
    Model* model = sampleModel(c, settingsSample(sampleNow(c)));
    QWidget* view = nullptr;
    switch (pane) {
    case Pane::overview: view = new OverviewPane(*model, *model->snap(), [] {}); break;
    case Pane::guardian: view = new GuardianPane(*model, *model->snap(), [] {}); break;
    case Pane::about: view = new AboutPane(*model, ProductInfo::quindle(), [] {}); break;
    default: break;
    }
    if (view) model->setParent(view);
    else delete model;
    return view;
}

/// A defaults file of the renderer's own: the Dock switch shows as never written, and flipping it
/// changes nothing of the Mac's.
std::string sampleDefaults() { return QDir::tempPath().toStdString() + "/quindle-sample-bar-defaults.json"; }

/// A host of the Blocking pane on `s`, with the pane's model and edits, and the pane.
std::pair<QWidget*, BlockingPane*> blockingPaneOn(const Context& c, Snapshot s) {
    Model* model = sampleModel(c, std::move(s));
    auto* host = new QWidget;
    model->setParent(host);
    auto* edits = new ui::PageEdits(host);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new BlockingPane(*model, *model->snap(), *edits, {platform::UserDefaults::inFile(sampleDefaults()), [] {}});
    layout->addWidget(pane);
    return {host, pane};
}

/// The Blocking pane of the sample Mac, with both lists filled, a removal and a switch change
/// waiting, and the Dock switch on.
QWidget* blockingSample(const Context& c) {
    const Date now = sampleNow(c);
    Snapshot s = panelSample(now, false);
    s.blocklist = false;
    s.alwaysBlocked = {"netflix.com", "www.netflix.com", "nflxvideo.net", "4chan.org", "news.example.com/sports"};
    s.alwaysApps = {"com.example.chess"};
    s.alwaysCategories = {"gambling", "dating"};
    s.categoryCounts = {{"gambling", 12480}};
    s.allowed = {"wikipedia.org", "khanacademy.org", "linkedin.com", "www.linkedin.com"};
    Snapshot::Pending leaving;
    leaving.id = 21;
    leaving.text = "Remove 4chan.org from the always-blocked list";
    leaving.set = "always";
    leaving.removingSites = {"4chan.org"};
    leaving.appliesAt = now + 20.0 * 3600;
    Snapshot::Pending loosen;
    loosen.id = 22;
    loosen.text = "Turn Safe search off";
    loosen.slot = "blocking:safesearch";
    loosen.appliesAt = now + 20.0 * 3600;
    s.pending = {leaving, loosen};
    return blockingPaneOn(c, std::move(s)).first;
}

/// The Blocking pane with lists longer than their room, a long name in each, as the keyboard
/// finds them: the ring on the badge of an always-blocked site, or on the chip of an
/// always-allowed site whose name is shortened to its room.
QWidget* blockingKeysSample(const Context& c, bool onChip) {
    Snapshot s = panelSample(sampleNow(c), false);
    s.alwaysBlocked = {"reddit.com", "a-very-long-name-of-a-forum.example.co.uk", "x.com", "news.example.com/sports"};
    for (int i = 1; i <= 40; ++i) s.alwaysBlocked.push_back("site" + std::to_string(i) + ".example");
    s.alwaysApps.clear();
    s.alwaysCategories.clear();
    s.allowed = {"wikipedia.org", "the-longest-name-a-school-could-give-its-library-catalogue.example.edu",
                 "khanacademy.org"};
    for (int i = 1; i <= 60; ++i) s.allowed.push_back("school" + std::to_string(i) + ".example.edu");
    s.pending.clear();
    auto [host, pane] = blockingPaneOn(c, std::move(s));
    if (onChip) pane->allowedEditor()->list()->showRing({1, false});
    else pane->blockedStrip()->list()->showRing({1, true});
    return host;
}

/// The kept codes of the sample Mac, as the daemon relays them: one hidden, one asked and waiting
/// its hours (with a change to its reads and a new code waiting), one just added and still to set.
std::string codesSample(Date now) {
    Json screenTime = {{"id", "c1"}, {"label", "Screen Time"}, {"digits", 4}, {"state", "hidden"},
                       {"reads", 1}, {"readsBeforeRotate", 1}};
    Json router = {{"id", "c2"}, {"label", "Router"}, {"digits", 8}, {"state", "asked"},
                   {"askedAt", now.secondsSince1970 - 7200}, {"readyAt", now.secondsSince1970 + 14400},
                   {"readsBeforeRotate", 3}, {"newCode", true},
                   {"readsChange", {{"reads", 0}, {"appliesAt", now.secondsSince1970 + 10800}}}};
    Json bank = {{"id", "c3"}, {"label", "Bank app"}, {"digits", 6}, {"state", "setting"}};
    return json::write(Json{{"available", true}, {"delay", 21600}, {"codes", Json::array({screenTime, router, bank})}},
                       json::Style::compact);
}

/// A codes model on the sample Mac's list, loaded before anything is drawn from it.
CodesPaneModel* codesSampleModel(const Context& c) {
    const Clock& wall = sampleWall(c);
    const std::string list = codesSample(wall.now());
    auto* codes = new CodesPaneModel(
        wall,
        [list](const std::vector<std::string>& words) {
            return words == std::vector<std::string>{"list"} ? Reply{true, list} : Reply{false, "Not in the sample."};
        },
        c.setupModel->steadyClock());
    codes->load();
    QElapsedTimer waited;
    waited.start();
    while (!codes->data() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return codes;
}

/// The Codes pane of the sample Mac.
QWidget* codesSamplePane(const Context& c) {
    return new CodesPane(*c.model, codesSampleModel(c));
}

/// The add sheet with a name typed and six digits chosen.
QWidget* codesAddSample(const Context& c) {
    CodesPaneModel* codes = codesSampleModel(c);
    codes->setNewLabel("Screen Time");
    codes->setNewDigits(6);
    auto* sheet = new AddCodeSheet(*codes);
    codes->setParent(sheet);
    return sheet;
}

/// The settings of the sample's asked code, with a change to its reads waiting and a new code to
/// confirm.
QWidget* codesSettingsSample(const Context& c) {
    CodesPaneModel* codes = codesSampleModel(c);
    auto* view = new CodeSettings(*codes, *codes->code("c2"));
    codes->setParent(view);
    return view;
}

/// The code screen of a revealed code: the sample's router, showing for 3 min 20 s more with a new
/// code waiting, on its read screen; or the sample's bank app, just added, on its set screen.
QWidget* codesScreenSample(CodesPaneModel::Screen::Step step, const Context& c) {
    const Clock& wall = sampleWall(c);
    const Date now = wall.now();
    Json router = {{"id", "c2"}, {"label", "Router"}, {"digits", 8}, {"state", "showing"},
                   {"showUntil", now.secondsSince1970 + 200}, {"reads", 1}, {"readsBeforeRotate", 1}};
    Json bank = {{"id", "c3"}, {"label", "Bank app"}, {"digits", 6}, {"state", "setting"}};
    const std::string list = json::write(Json{{"available", true}, {"delay", 21600}, {"codes", Json::array({router, bank})}},
                                         json::Style::compact);
    const bool reading = step == CodesPaneModel::Screen::Step::read;
    const std::string revealed =
        json::write(reading ? Json{{"code", router}, {"value", "48213907"}, {"newValue", "70516284"}}
                            : Json{{"code", bank}, {"value", "582047"}},
                    json::Style::compact);
    auto* codes = new CodesPaneModel(
        wall,
        [list, revealed](const std::vector<std::string>& words) {
            return words == std::vector<std::string>{"list"} ? Reply{true, list} : Reply{true, revealed};
        },
        c.setupModel->steadyClock());
    Task<bool> revealing = codes->run({"reveal", reading ? "c2" : "c3"});
    QElapsedTimer waited;
    waited.start();
    while (!revealing.done() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    codes->setScreen(CodesPaneModel::Screen{reading ? "c2" : "c3", step});
    auto* sheet = new CodeSheet(*codes);
    codes->setParent(sheet);
    return sheet;
}

/// The panes as the application makes them, the Blocking pane on the renderer's own defaults.
SettingsPanes::PaneMakers shotPanes(SetupSeams& setup) {
    SettingsPanes::PaneMakers panes = settingsPanes(setup);
    panes[Pane::blocking] = BlockingPane::maker({platform::UserDefaults::inFile(sampleDefaults()), [] {}});
    return panes;
}

/// The settings window on the renderer's model, showing `pane`.
QWidget* settingsWindow(const Context& c, Pane pane) {
    auto* view = new SettingsView(*c.model, shotPanes(*c.setup));
    view->setPane(pane);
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

/// A pane's still: the pane (if any) in a column padded as the settings window pads it.
QWidget* paneColumn(QWidget* view) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(18);
    if (view) layout->addWidget(view);
    return column;
}

/// A settings pane on its own, built from `model`'s snapshot as the settings window builds it,
/// with a store of its own; an empty column while there is no snapshot.
QWidget* paneStill(const Context& c, Model& model, Pane pane) {
    if (!model.snap()) return paneColumn(nullptr);
    auto* edits = new ui::PageEdits;
    QWidget* column = paneColumn(SettingsView::makePane(shotPanes(*c.setup), pane, {model, &*model.snap(), *edits}));
    edits->setParent(column);
    return column;
}

/// The same on the sample Mac, whose model goes with the column.
QWidget* samplePaneStill(const Context& c, Pane pane) {
    Model* model = sampleModel(c, settingsSample(sampleNow(c)));
    QWidget* column = paneStill(c, *model, pane);
    model->setParent(column);
    return column;
}


/// The menu-bar item's picture in every state, tinted as the bar tints a template, over its name.
class MenuBarStates : public QWidget {
public:
    MenuBarStates() { setFixedHeight(76); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const BarState states[] = {BarState::none,    BarState::onBreak, BarState::adminOn, BarState::open,
                                   BarState::pending, BarState::frozen,  BarState::focus,   BarState::locked};
        const double cell = width() / 8.0;
        const QColor ink = palette().color(QPalette::WindowText);
        p.setFont(ui::Look::font(Brand::TextStyle::caption));
        for (int i = 0; i < 8; ++i) {
            QImage tinted = barPicture(states[i]).image;
            {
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

std::string fileName(const Entry& entry, Brand::Appearance appearance, bool expand) {
    std::string name = entry.piece;
    if (entry.darkUnworded && appearance == Brand::Appearance::dark) {
        if (!name.empty() && name.back() == '-') name.pop_back();
        return name + ".png";
    }
    if (entry.openVariant && expand) name += "open-";
    name += appearance == Brand::Appearance::dark ? "dark" : "light";
    return name + ".png";
}

const Maker* maker(const Makers& makers, const std::string& key) {
    auto it = makers.find(key);
    return it == makers.end() || !it->second ? nullptr : &it->second;
}

void addAppShots(Makers& makers) {
    auto keep = [&makers](const std::string& key, Maker m) { makers.try_emplace(key, std::move(m)); };
    keep("panel", [](const Context& c) { return panel(c, false); });
    auto sampleSetup = std::make_shared<std::unique_ptr<SampleSetup>>();
    keep("panel-sample", [sampleSetup](const Context& c) { return samplePanel(c, true, sampleSetup); });
    keep("panel-sample-quiet", [sampleSetup](const Context& c) { return samplePanel(c, false, sampleSetup); });
    keep("sidebar-settings", settingsSidebar);
    // Every pane in the settings window, captured and live.
    for (Pane pane : SettingsView::allCases) {
        const std::string raw(SettingsView::rawValue(pane));
        keep("window-" + raw, [pane](const Context& c) { return settingsWindow(c, pane); });
        keep("window-920-" + raw, [pane](const Context& c) { return settingsWindow(c, pane); });
        keep("live-settings-" + raw, [pane](const Context& c) { return settingsWindow(c, pane); });
    }
    for (Pane pane : SettingsView::allCases)
        keep("settings-" + std::string(SettingsView::rawValue(pane)),
             [pane](const Context& c) { return paneStill(c, *c.model, pane); });
    for (Pane pane : {Pane::overview, Pane::guardian, Pane::about}) {
        const std::string raw(SettingsView::rawValue(pane));
        keep("settings-" + raw + "-sample", [pane](const Context& c) { return paneColumn(samplePane(c, pane)); });
    }
    keep("settings-sets-sample", [](const Context& c) { return paneColumn(setsSamplePane(c)); });
    keep("settings-sets-sample-920", [](const Context& c) { return paneColumn(setsSamplePane(c)); });
    for (Pane pane : {Pane::admin, Pane::breaks, Pane::changes})
        keep("settings-" + std::string(SettingsView::rawValue(pane)) + "-sample",
             [pane](const Context& c) { return samplePaneStill(c, pane); });
    // The sheets of the Sets pane's New set button and of the panel's administrator request.
    keep("sheet-new-set", [](const Context& c) -> QWidget* {
        Model* model = sampleModel(c, settingsSample(sampleNow(c)));
        auto* sheet = new NewSetSheet(*model);
        model->setParent(sheet);
        return sheet;
    });
    keep("sheet-ask-admin", [](const Context& c) -> QWidget* {
        Model* model = sampleModel(c, panelSample(sampleNow(c), false));
        auto* sheet = new AskAdminSheet(*model, *model->snap());
        model->setParent(sheet);
        return sheet;
    });
    keep("settings-codes-sample", [](const Context& c) { return paneColumn(codesSamplePane(c)); });
    keep("settings-codes-sample-920", [](const Context& c) { return paneColumn(codesSamplePane(c)); });
    keep("codes-add", codesAddSample);
    keep("codes-settings", codesSettingsSample);
    keep("codes-read", [](const Context& c) {
        return codesScreenSample(CodesPaneModel::Screen::Step::read, c);
    });
    keep("codes-set", [](const Context& c) {
        return codesScreenSample(CodesPaneModel::Screen::Step::set, c);
    });
    keep("settings-blocking-sample", [](const Context& c) { return paneColumn(blockingSample(c)); });
    keep("settings-blocking-keys", [](const Context& c) { return paneColumn(blockingKeysSample(c, false)); });
    keep("settings-blocking-keys-chip", [](const Context& c) { return paneColumn(blockingKeysSample(c, true)); });
    keep("sheet-add-members", addMembersSample);
    keep("sheet-category-names", categoryNamesSample);
    keep("kit", [](const Context& c) { return ui::kitSample(c.setupModel->steadyClock()); });
    keep("kit-symbols", [](const Context&) { return ui::symbolSheet(); });
    keep("menubar", [](const Context&) -> QWidget* { return new MenuBarStates; });
    keep("shield", [](const Context& c) -> QWidget* {
        // The sample Mac's streaming set, closed and free to open now: the panel with its open
        // button and "OK".
        const Snapshot sample = panelSample(sampleNow(c), false);
        const auto it = std::find_if(sample.sets.begin(), sample.sets.end(),
                                     [](const Snapshot::SetInfo& s) { return s.name == "streaming"; });
        Snapshot::SetInfo set = *it;
        return new ShieldView(shieldMessage("Player", &set), set, [] {}, [] {});
    });
    keep("panel-window", [](const Context& c) { return panel(c, false); });
    keep("live-panel", [](const Context& c) { return panel(c, true); });
    // The save bar as it floats over a settings pane, with one unsaved edit.
    keep("savebar", [](const Context& c) -> QWidget* {
        auto* host = new QWidget;
        auto* edits = new ui::PageEdits(host);
        edits->put("sample", {{{"breaks", "grace", "2m", "2m", "1m"}}, std::nullopt, {}});
        auto* layout = new QHBoxLayout(host);
        // Room below for the bar's shadow, as over a pane.
        layout->setContentsMargins(0, 4, 0, 26);
        layout->addStretch(1);
        layout->addWidget(new ui::PageSaveBar(*c.model, *edits), 100);
        layout->addStretch(1);
        return host;
    });
    // The save bar over an edit it cannot send yet: the problem in place of the hint.
    keep("savebar-problem", [](const Context& c) -> QWidget* {
        Model* model = sampleModel(c, settingsSample(sampleNow(c)));
        auto* host = new QWidget;
        model->setParent(host);
        auto* edits = new ui::PageEdits(host);
        edits->put("sample", {{{"breaks", "grace", "2m", "2m", "1m"}}, "A break can't be shorter than its warning.", {}});
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(30, 4, 30, 26);
        layout->addWidget(new ui::PageSaveBar(*model, *edits));
        return host;
    });
    // The questions of the stop-protecting card, on a Mac whose Zorivode has accepted.
    using Ask = StopProtectingCard::Ask;
    for (const auto& [piece, ask] : {std::pair{"stop", Ask::stop}, std::pair{"uninstall", Ask::uninstall},
                                     std::pair{"stop-now", Ask::stopNow}, std::pair{"uninstall-now", Ask::uninstallNow}}) {
        keep(std::string("alert-") + piece, [ask](const Context& c) -> QWidget* {
            SetupModel::Local local;
            local.guardianEmail = c.samples.guardianEmail;
            local.guardianStatus = "accepted";
            local.memberEmail = c.samples.memberEmail;
            local.memberStatus = "verified";
            local.management = true;
            return ui::makeAlertBox(StopProtectingCard::alert(ask, local), nullptr);
        });
    }
    // The application's own alerts after an update, as they stand on their own.
    keep("alert-installed", [](const Context&) -> QWidget* {
        return ui::makeAlertBox(LoginAgent::announcement(std::string(Version::current)), nullptr);
    });
    keep("alert-chrome-profile", [](const Context&) -> QWidget* { return ui::makeAlertBox(ProfilePrompt::question(), nullptr); });
}

}  // namespace quindle::Shots
