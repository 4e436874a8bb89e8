#include "shell/Shots.h"

#include <map>

#include <QCoreApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "panel/PanelView.h"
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

std::vector<Entry> stillEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::stills, .key = "panel", .piece = "panel-", .width = 400});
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
                    .origin = QPoint(-9000, 0)});
    list.push_back({.mode = Mode::onboarding, .key = "setup-079-card", .piece = "setup-079-card-", .width = 640,
                    .height = 150, .origin = QPoint(-9000, 0), .padding = 16});
    for (const char* piece : {"progress", "update-ready", "fresh-ready"}) {
        list.push_back({.mode = Mode::onboarding, .key = std::string("installer-") + piece,
                        .piece = std::string("installer-") + piece, .width = 1080, .height = 820,
                        .origin = QPoint(-9000, 0), .darkOnly = true});
    }
    return list;
}

std::vector<Entry> liveEntries() {
    std::vector<Entry> list;
    list.push_back({.mode = Mode::live, .key = "live-panel", .width = 400, .height = 600, .origin = QPoint(80, 200),
                    .title = "Quindle panel", .fit = true});
    int i = 0;
    for (Pane pane : SettingsView::allCases) {
        list.push_back({.mode = Mode::live, .key = "live-settings-" + std::string(SettingsView::rawValue(pane)),
                        .width = 800, .height = 720, .origin = QPoint(520 + 30 * i, 120 - 20 * i),
                        .title = "Quindle Settings: " + std::string(SettingsView::title(pane))});
        ++i;
    }
    return list;
}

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
    if (entry.darkOnly) return entry.piece + ".png";
    std::string name = entry.piece;
    if (entry.openVariant && expand) name += "open-";
    name += appearance == Brand::Appearance::dark ? "dark" : "light";
    return name + ".png";
}

void add(const std::string& key, Maker maker) { makers()[key] = std::move(maker); }

const Maker* maker(const std::string& key) {
    auto it = makers().find(key);
    return it == makers().end() || !it->second ? nullptr : &it->second;
}

void addBuilt() {
    auto keep = [](const std::string& key, Maker m) { makers().try_emplace(key, std::move(m)); };
    keep("panel", [](const Context& c) { return panel(c, false); });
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
        edits->put("admin", {{{"admin-rule", "window", "30m"}, {"admin-rule", "per-day", "3"}}, std::nullopt, {}});
        auto* layout = new QHBoxLayout(host);
        // Room below for the bar's shadow, as over a pane.
        layout->setContentsMargins(0, 4, 0, 26);
        layout->addStretch(1);
        layout->addWidget(new ui::PageSaveBar(*c.model, *edits), 100);
        layout->addStretch(1);
        return host;
    });
}

void clear() { makers().clear(); }

}  // namespace quindle::Shots
