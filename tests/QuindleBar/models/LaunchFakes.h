/*
 * Three fakes share one LaunchLog by reference, so a test can check the order of calls across
 * setup, install and process in one list; the log must therefore outlive them. Callbacks given to
 * loadLocal, observeReopen and after are stored, and nothing happens until the test runs them.
 * Plain questions such as localVersion, loginAgentWanted or bundlePath answer from a field without
 * leaving an entry. The takeReopen and takeNote answers are used up by asking, so a second call
 * sees nothing unless the test sets the field again.
 */
#pragma once
// Recording fakes of what the launch sequence uses: every call lands in one shared log, in
// order; answers are plain fields a test sets first. Delayed work is kept, with its delay, until
// the test runs it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ground/LaunchSeams.h"

namespace quindle::test {

struct LaunchLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // Compares whole entries, so "exit" does not match a logged "exit 0".
    bool has(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    /// The calls that are among `wanted`, in the order made.
    std::vector<std::string> only(const std::vector<std::string>& wanted) const {
        // Repeated calls stay repeated: calls a, b, a with wanted {a} give a, a. A name listed
        // twice in wanted would double its entries, so list each once.
        std::vector<std::string> out;
        for (const auto& c : calls)
            for (const auto& w : wanted)
                if (c == w) out.push_back(c);
        return out;
    }
};

class FakeSetup : public SetupSeams {
public:
    explicit FakeSetup(LaunchLog& log) : log_(log) {}
    std::optional<std::string> payload;
    std::string local = "0.9.59";
    bool notSetUpAnswer = false;
    /// The marker file's step; taking it empties it.
    std::optional<std::string> reopenMarker;
    // Empty until loadLocal is called, and calling an empty std::function throws. A second
    // loadLocal replaces the first callback.
    std::function<void()> pendingLoad;

    LocalChecks& localChecks() override { return checks; }
    FixedChecks checks;
    std::optional<std::string> payloadPath() override { return payload; }
    void unregisterOwnSafariExtension() override { log_.add("setup.unregisterSafari"); }
    void loadLocal(std::function<void()> done) override {
        log_.add("setup.loadLocal");
        pendingLoad = std::move(done);
    }
    std::string localVersion() override { return local; }
    bool notSetUp() override {
        log_.add("setup.notSetUp");
        return notSetUpAnswer;
    }
    void go(const std::string& step) override { log_.add("setup.go " + step); }
    void showWindow() override { log_.add("setup.show"); }
    void showRehearsal() override { log_.add("setup.rehearse"); }
    std::optional<std::string> takeReopen() override {
        log_.add("setup.takeReopen");
        // The exchange hands the step out once; the next call gets nullopt.
        return std::exchange(reopenMarker, std::nullopt);
    }

private:
    LaunchLog& log_;
};

class FakeInstall : public InstallSeams {
public:
    explicit FakeInstall(LaunchLog& log) : log_(log) {}
    bool wanted = false;
    /// The installed-pending note's text; "0.9.59" is the running version.
    std::optional<std::string> note;
    std::string running = "0.9.59";

    bool loginAgentWanted() override { return wanted; }
    bool runsUs() override { return agentRunsUs; }
    /// The launch agent started this process.
    bool agentRunsUs = false;
    void leaveNote() override {
        log_.add("install.leaveNote");
        note = running;
    }
    bool takeNote() override {
        log_.add("install.takeNote");
        // The note is cleared whatever the outcome. A note of "0.9.58" gives false and is gone,
        // and an absent note never equals the running version.
        return std::exchange(note, std::nullopt) == running;
    }
    void handOverAndQuit() override { log_.add("install.handOver"); }
    void sayInstalled() override { log_.add("install.sayInstalled"); }
    void askProfileSoon() override { log_.add("profilePrompt"); }
    void startUpdater() override { log_.add("updater"); }

private:
    LaunchLog& log_;
};

class FakeProcess : public ProcessSeams {
public:
    explicit FakeProcess(LaunchLog& log) : log_(log) {}
    std::string bundle = "/Applications/quindle.app";
    std::optional<std::string> identifier = "studio.ostrel.quindle.bar";
    std::string root;
    bool daemon = true;
    bool other = false;
    std::optional<int> exitStatus;
    std::function<void()> reopen;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> ejects;

    void ignoreBrokenPipe() override { log_.add("ignoreSIGPIPE"); }
    void becomeAccessory() override { log_.add("accessory"); }
    std::string bundlePath() override { return bundle; }
    std::optional<std::string> bundleIdentifier() override { return identifier; }
    std::string rootPrefix() override { return root; }
    bool daemonInstalled() override { return daemon; }
    bool anotherInstance() override {
        log_.add("lookForOther");
        return other;
    }
    void reopenOther() override { log_.add("reopenOther"); }
    void observeReopen(std::function<void()> r) override {
        log_.add("observeReopen");
        reopen = std::move(r);
    }
    // Returns to the caller, unlike a real exit, so launch code that goes on afterwards shows up
    // as further log entries. exitStatus keeps the last status.
    void exit(int status) override {
        log_.add("exit " + std::to_string(status));
        exitStatus = status;
    }
    void runDeveloperMode(DeveloperMode mode, const LaunchArguments&) override {
        // The mode is logged as its enumerator's number, so reordering DeveloperMode changes the
        // expected text; the arguments are dropped.
        log_.add("developer " + std::to_string(static_cast<int>(mode)));
    }
    void startPresence() override { log_.add("presence"); }
    void startClosedApps() override { log_.add("closedApps"); }
    void applyDockFade() override { log_.add("dock"); }
    void eject(const std::string& volume, std::chrono::milliseconds delay) override {
        log_.add("eject " + volume);
        // The log entry names the volume alone; the delay can be checked here.
        ejects.emplace_back(volume, delay);
    }
    void after(std::chrono::milliseconds delay, std::function<void()> task) override {
        // A delay of 500 ms logs "after 500".
        log_.add("after " + std::to_string(delay.count()));
        later.emplace_back(delay, std::move(task));
    }
    std::string version() override { return "0.9.59"; }

    /// Runs the delayed tasks as their time comes.
    void runLater() {
        // Emptied before running, because a task may call after, and growing the vector during the
        // loop would invalidate it. Tasks queued that way wait for the next runLater. Tasks run in
        // the order queued, whatever their delays.
        auto tasks = std::exchange(later, {});
        for (auto& [delay, task] : tasks) task();
    }

private:
    LaunchLog& log_;
};

}  // namespace quindle::test
