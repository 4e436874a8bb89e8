/*
 * Lets tests play the desktop without a real one. Tests set the public fields, and the code under
 * test reads them through the platform interfaces. Observers and monitors are kept for the life of
 * the fake and called directly, in the order they were added, before `activate`, `event` or `lock`
 * returns. The code under test therefore has to register first, and whatever its handlers capture
 * must live as long as the test sends events.
 */
#pragma once
// Fakes of the desktop's platform interfaces for the shell's tests: running applications that
// count every hide and show, and an input source the test drives by hand.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputSource.h"
#include "Workspace.h"

namespace quindle::test {

class FakeApplications final : public platform::Workspace::Applications {
public:
    using App = platform::Workspace::RunningApplication;

    std::vector<App> apps;
    std::optional<int32_t> front;
    // A pid is recorded even when no application has it and the call returns false.
    std::vector<int32_t> hides, unhides;  ///< the pids asked for, in order

    std::vector<App> running() override { return apps; }
    std::optional<App> frontmost() override {
        // A `front` that matches no entry in `apps` gives nothing, the same as no front
        // application.
        for (const auto& app : apps)
            if (front && app.pid == *front) return app;
        return std::nullopt;
    }
    bool hide(int32_t pid) override { return set(pid, true, hides); }
    bool unhide(int32_t pid) override { return set(pid, false, unhides); }
    // Only tells whether the pid is known; the application stays in `apps`.
    bool terminate(int32_t pid) override { return find(pid) != nullptr; }
    bool forceTerminate(int32_t pid) override { return find(pid) != nullptr; }
    void observeActivations(Activated activated) override { observers.push_back(std::move(activated)); }
    void deliver() override {}
    platform::Delivery delivery() const override { return {}; }

    /// Brings one application to the front, as the user's click.
    void activate(int32_t pid) {
        // Set before the observers run, so one that calls `frontmost` already gets the new
        // application. An unknown pid still changes `front` but notifies nobody.
        front = pid;
        for (const auto& app : apps)
            if (app.pid == pid)
                for (const auto& tell : observers) tell(app);
    }
    // The pointer leads into `apps` and is no longer valid once the vector grows or is replaced.
    App* find(int32_t pid) {
        for (auto& app : apps)
            if (app.pid == pid) return &app;
        return nullptr;
    }

private:
    bool set(int32_t pid, bool hidden, std::vector<int32_t>& record) {
        record.push_back(pid);
        App* app = find(pid);
        if (!app) return false;
        app->hidden = hidden;
        return true;
    }
    std::vector<Activated> observers;
};

class FakeInput final : public platform::InputSource {
public:
    // Only reported to the caller: `monitor` and `event` work the same when it is false.
    bool granted = false;
    std::optional<bool> session;
    int keyboardMonitors = 0;

    bool listenGranted() override { return granted; }
    std::optional<bool> sessionLocked() override { return session; }
    bool monitor(Events kind, std::function<void(const Event&)> handler) override {
        // Counts each registration, so a test can notice a keyboard monitor that was added twice
        // or not at all.
        if (kind == Events::keyboard) ++keyboardMonitors;
        monitors.push_back({kind, std::move(handler)});
        return true;
    }
    void observeLock(std::function<void(bool)> changed) override { lockObservers.push_back(std::move(changed)); }
    void deliver() override {}
    platform::Delivery delivery() const override { return {}; }

    /// One event from `pid` (0: the hardware) to the monitors that cover its type.
    void event(int32_t pid, int64_t type) {
        for (const auto& [kind, handler] : monitors)
            if (covers(kind, type)) handler(Event{pid, type});
    }
    // Tells the observers but leaves `session` as it is; a test that needs both to agree sets
    // `session` itself.
    void lock(bool locked) {
        for (const auto& tell : lockObservers) tell(locked);
    }

private:
    struct Monitor {
        Events kind;
        std::function<void(const Event&)> handler;
    };
    std::vector<Monitor> monitors;
    std::vector<std::function<void(bool)>> lockObservers;
};

}  // namespace quindle::test
