#pragma once
// Helpers of the settings window's tests: a model of a stand-in daemon that serves a snapshot the
// test sets and records every command.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "StandInDaemon.h"
#include "changes/Snapshot.h"
#include "ground/Model.h"
#include "ui/DurationPicker.h"

namespace quindle::test {

using Words = std::vector<std::string>;

/// Picks the menu item of a duration picker that carries `tag` (a duration, or "Other"'s tag).
inline void choose(ui::DurationPicker* picker, int64_t tag) {
    QComboBox* menu = picker->menu();
    for (int i = 0; i < menu->count(); ++i) {
        if (menu->itemData(i).toLongLong() == tag && !menu->itemText(i).isEmpty()) {
            menu->setCurrentIndex(i);
            emit menu->activated(i);
            return;
        }
    }
    ADD_FAILURE() << "no item " << tag;
}

/// A set of one site at the Patient level, open on weekdays from nine to five.
inline Snapshot::SetInfo patient(std::string name) {
    Snapshot::SetInfo i;
    i.name = std::move(name);
    i.sites = {"a.com"};
    i.access = 900;
    i.perDay = 2;
    i.cooldown = 3600;
    i.pause = 300;
    i.days = "Mon-Fri";
    i.hours = "09:00-17:00";
    i.level = "patient";
    return i;
}

/// Administrator windows off now: 15 minutes each after an hour's pause, three a day, on weekdays
/// from nine to five, for a reason of 20 characters or more.
inline Snapshot::Admin adminRules() {
    Snapshot::Admin a;
    a.state = "off";
    a.minutes = 900;
    a.pause = 3600;
    a.perDay = 3;
    a.days = "Mon-Fri";
    a.hours = "09:00-17:00";
    a.reasonMin = 20;
    a.openable = true;
    return a;
}

/// Breaks on: 15 minutes away every hour, warned 5 minutes before, counted away after 2 idle
/// minutes, with grace of 3, 2 and 1 minutes after a forced lock.
inline Snapshot::Breaks breaksOn() {
    Snapshot::Breaks b;
    b.enabled = true;
    b.required = 900;
    b.window = 3600;
    b.warn = 300;
    b.idle = 120;
    b.grace = {180, 120, 60};
    return b;
}

/// Earned time by the week from Monday: 25 focused minutes earn 5, in sessions of 15 to 90
/// minutes ten apart, three a day, up to two hours, from seven to ten every day.
inline Snapshot::EarnedInfo earning() {
    Snapshot::EarnedInfo e;
    e.period = "week";
    e.resetDay = 1;
    e.cap = 7200;
    e.focusFor = 1500;
    e.earns = 300;
    e.sessionMin = 900;
    e.sessionMax = 5400;
    e.gap = 600;
    e.perDay = 3;
    e.days = "every day";
    e.hours = "07:00-22:00";
    return e;
}

/// A waiting change that removes members of the list `set`.
inline Snapshot::Pending removal(int64_t id, std::string set, std::vector<std::string> sites,
                                 std::vector<std::string> apps = {}) {
    Snapshot::Pending p;
    p.id = id;
    p.text = "Remove";
    p.set = std::move(set);
    p.removingSites = std::move(sites);
    p.removingApps = std::move(apps);
    return p;
}

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() { daemon.emplace(socketPath()); }
    ~SettingsFixture() override {
        if (daemon) daemon->releaseAll();
        if (model) static_cast<void>(QTest::qWaitFor([&] { return !model->refreshing() && !model->busy(); }, test::patienceMs));
        model.reset();
    }

    std::string socketPath() const { return (root / "q.sock").string(); }

    /// The daemon serves `s` from now on (absent: it refuses snapshots) and answers other
    /// requests with `other` (ok and empty when not given).
    void serve(std::optional<Snapshot> s, std::function<Reply(const Words&)> other = {}) {
        const std::optional<std::string> text = s ? std::optional(s->json()) : std::nullopt;
        daemon->answer([text, other](const Words& words) {
            if (!words.empty() && words[0] == "snapshot") return text ? Reply{true, *text} : Reply{false, "refused"};
            return other ? other(words) : Reply{true, ""};
        });
    }

    /// The model, polled only when asked; waits for its first snapshot request to end.
    Model& make() {
        Model::Options options;
        options.daemon = DaemonConnection(socketPath());
        options.rootPrefix = root.path().string();
        options.pollInterval = std::chrono::hours(1);
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers.clear();
        options.wallClock = wall;
        model = std::make_unique<Model>(options);
        settle();
        return *model;
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshing(); }, test::patienceMs)); }
    /// A new snapshot request, taken to its end.
    void poll() {
        settle();
        model->refresh();
        settle();
    }
    /// Until no command is under way and the snapshot request after it ended.
    void finish() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, test::patienceMs));
        settle();
    }
    /// The commands the daemon was sent, snapshot requests left out.
    std::vector<Words> commands() const {
        std::vector<Words> out;
        for (auto& words : daemon->requests())
            // The model sends its application list on its own, whenever its scan ends.
            if (words.empty() || (words[0] != "snapshot" && words[0] != "apps")) out.push_back(words);
        return out;
    }

    Sandbox root;
    std::optional<StandInDaemon> daemon;
    /// The model's wall clock, set before `make`; the machine's when none.
    const Clock* wall = nullptr;
    std::unique_ptr<Model> model;
};

}  // namespace quindle::test
