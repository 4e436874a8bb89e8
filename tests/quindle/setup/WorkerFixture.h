#pragma once
// A simulated Mac for the set-up worker's tests: the built `quindle setup-worker` runs on it as
// a child process, with the simulated account tools below QUINDLE_SIM_ROOT, a stand-in daemon
// on QUINDLE_SOCKET and the loopback stand-in web service. The worker insists on root, so these
// tests are skipped when the test run is not root.

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "StandInService.h"
#include "WorkerProcess.h"
#include "rules/Settings.h"

namespace quindle::test {

class WorkerTest : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "the set-up worker runs only as root";
        // The daemon's log exists on an installed Mac; the set-up only appends to it.
        box.write("Library/quindle/quindle.log", "");
    }

    WorkerProcess::Environment env() const {
        return {{"QUINDLE_SIM_ROOT", box.path().string()},
                {"QUINDLE_SOCKET", daemon.path()},
                {"TZ", "Europe/London"},
                {"PATH", "/usr/bin:/bin"}};
    }

    /// The worker of this test, started on first use.
    WorkerProcess& worker() {
        if (!worker_)
            worker_ = std::make_unique<WorkerProcess>(std::vector<std::string>{builtQuindle(), "setup-worker"}, env());
        return *worker_;
    }
    Json ask(const Json& request) { return worker().ask(request); }

    /// Rules for `anna` whose link points at the stand-in service, not yet registered.
    Settings rules() const {
        Settings s = Settings::defaults("anna");
        s.guardianService.baseURL = service.baseURL();
        return s;
    }
    /// Rules of a Mac registered with the service whose Member confirmed their address.
    Settings verified() const {
        Settings s = rules();
        s.guardianService.installID = "install-1";
        s.guardianService.installKey = "key-1";
        s.guardianService.memberEmail = "anna@example.com";
        s.guardianService.memberStatus = "verified";
        return s;
    }
    /// The two, with the Zorivode's account named "zori".
    Settings unlinked() const {
        Settings s = rules();
        s.guardian = "zori";
        return s;
    }
    Settings linked() const {
        Settings s = verified();
        s.guardian = "zori";
        return s;
    }
    void store(const Settings& s) { box.write("Library/quindle/settings.json", s.json()); }
    Settings stored() const { return Settings::parse(box.read("Library/quindle/settings.json")); }
    /// The settings file's identity: a write puts a new file in place, so it changes.
    ino_t settingsInode() const {
        struct stat st {};
        ::stat((box / "Library/quindle/settings.json").c_str(), &st);
        return st.st_ino;
    }

    /// The body of the only request to that path (null when there was not exactly one).
    Json bodyOf(const std::string& path) const {
        Json body;
        int seen = 0;
        for (const auto& r : service.requests())
            if (r.path == path) {
                ++seen;
                body = json::parse(r.body);
            }
        return seen == 1 ? body : Json();
    }

    StandInDaemon daemon{(box / "q.sock").string()};
    StandInService service;

private:
    std::unique_ptr<WorkerProcess> worker_;
};

}  // namespace quindle::test
