#pragma once
// Helpers of the panel's tests: a model of a stand-in daemon that answers scripted snapshots,
// recording window actions and set-up window, and sections of a fixed height.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "StandInDaemon.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "models/Updater.h"
#include "panel/PanelSections.h"
#include "panel/PanelView.h"

namespace quindle::test {

/// Every call the panel makes of its surroundings, in order.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

/// The set-up window: records what the panel asks of it.
class RecordingSetup : public SetupSeams {
public:
    explicit RecordingSetup(CallLog& log) : log_(log) {}
    LocalChecks& localChecks() override { return *checks; }
    /// Nothing left to finish unless a test says otherwise.
    FixedChecks fixed;
    LocalChecks* checks = &fixed;
    std::optional<std::string> payloadPath() override { return std::nullopt; }
    void unregisterOwnSafariExtension() override {}
    void loadLocal(std::function<void()> done) override {
        if (done) done();
    }
    std::string localVersion() override { return "0.9.59"; }
    bool notSetUp() override { return false; }
    void go(const std::string& step) override { log_.add("setup.go " + step); }
    void showWindow() override { log_.add("setup.show"); }
    void showRehearsal() override { log_.add("setup.rehearse"); }
    std::optional<std::string> takeReopen() override { return std::nullopt; }

private:
    CallLog& log_;
};

/// A section of a fixed height that counts its refreshes.
class FixedSection : public PanelSectionView {
public:
    FixedSection(PanelSection which, int height) : which(which) {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void refresh(const Snapshot& s, Date now) override {
        ++refreshes;
        lastNow = now;
        lastWaiting = s.waiting;
    }
    PanelSection which;
    int refreshes = 0;
    Date lastNow;
    std::vector<std::string> lastWaiting;
};

/// A set that opens on weekdays' working hours, 15 minutes at a time after a 5-minute pause, three
/// times a day, once so far.
inline Snapshot::SetInfo newsSet() {
    Snapshot::SetInfo set;
    set.name = "news";
    set.sites = {"example.com"};
    set.used = 1;
    set.perDay = 3;
    set.access = 900;
    set.pause = 300;
    set.days = "Mon-Fri";
    set.hours = "09:00-17:00";
    set.openable = true;
    return set;
}

/// A snapshot of a Mac that is set up with a Zorivode.
inline Snapshot setUpSnapshot() {
    Snapshot s;
    s.me = "tester";
    s.memberEmail = "member@example.com";
    s.guardianEmail = "zorivode@example.com";
    s.guardianStatus = "accepted";
    s.guardianReady = true;
    return s;
}

/// A model of a stand-in daemon on the test's own socket, polled only when the test serves a
/// snapshot; the window actions and the set-up window record into `log`.
class PanelFixture : public ::testing::Test {
protected:
    PanelFixture() {
        daemon.emplace((root / "q.sock").string());
        // The first request waits, so the model starts with neither snapshot nor error.
        daemon->hold("snapshot");
        Model::Options options;
        options.daemon = DaemonConnection((root / "q.sock").string());
        options.rootPrefix = root.path().string();
        options.pollInterval = std::chrono::hours(1);
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers.clear();
        model = std::make_unique<Model>(options);
        EXPECT_TRUE(QTest::qWaitFor([&] { return daemon->held() == 1; }, test::patienceMs));
    }
    ~PanelFixture() override {
        panel.reset();
        daemon->releaseAll();
        static_cast<void>(QTest::qWaitFor([&] { return !model->refreshing(); }, test::patienceMs));
        model.reset();
    }

    PanelServices services() {
        return {*model, setup, [this] { log.add("dismiss"); }, [this] { log.add("settings"); },
                [this] { log.add("quit"); }, &updater};
    }

    /// The panel, with fixed-height sections from `heights` (a section not listed is not built).
    PanelView& make(std::function<int(PanelSection)> heights = {}, std::unique_ptr<StatusItemLocator> locator = {}) {
        PanelView::Options options;
        options.clock = &clock;
        if (heights) {
            options.makeSection = [heights](PanelSection which, PanelServices&) -> PanelSectionView* {
                const int h = heights(which);
                return h > 0 ? new FixedSection(which, h) : nullptr;
            };
        } else {
            options.makeSection = [](PanelSection, PanelServices&) -> PanelSectionView* { return nullptr; };
        }
        options.locator = std::move(locator);
        panel = std::make_unique<PanelView>(services(), std::move(options));
        panel->measure();
        return *panel;
    }

    /// The daemon answers snapshot requests with `snapshot` from now on; the model asks once.
    void serve(const Snapshot& snapshot) {
        daemon->answer([text = snapshot.json()](const StandInDaemon::Words& words) {
            if (!words.empty() && words[0] == "snapshot") return Reply{true, text};
            return Reply{true, ""};
        });
        QSignalSpy changed(model.get(), &Model::snapChanged);
        if (daemon->held() > 0) daemon->releaseAll();
        else model->refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0 && !model->refreshing(); }, test::patienceMs));
        if (panel) panel->measure();
    }

    /// The widgets of the column, top to bottom.
    std::vector<QWidget*> columnWidgets() const {
        std::vector<QWidget*> out;
        QLayout* layout = panel->column()->layout();
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) out.push_back(w);
        return out;
    }

    Sandbox root;
    std::optional<StandInDaemon> daemon;
    std::unique_ptr<Model> model;
    CallLog log;
    RecordingSetup setup{log};
    ManualClock clock{Date::since1970(1'760'000'000)};
    std::unique_ptr<PanelView> panel;
    /// The updater whose release the panel offers.
    Updater updater{Updater::Options{}};
};

}  // namespace quindle::test
