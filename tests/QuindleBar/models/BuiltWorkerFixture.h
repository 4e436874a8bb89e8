#pragma once
// The set-up model with a built tool as its root set-up worker on a simulated Mac: the stand-in
// administrator dialog starts the worker as root, the stand-in Mac tools answer below the test's
// root, and a stand-in daemon listens on the socket. The worker insists on root, so the tests are
// skipped when the test run is not root. The person at the Mac is an administrator, so one session
// lasts the whole test.

#include <string>

#include <unistd.h>

#include "MacTools.h"
#include "SetupTesting.h"
#include "StandInDaemon.h"
// The rules' header brings Week::slots(), which Qt's keyword would otherwise take.
#undef slots
#include "rules/Settings.h"
#include "TestPaths.h"

namespace quindle::test {

class BuiltWorkerFixture : public SetupFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the set-up worker runs only as root, and this test run is not root";
        ASSERT_TRUE(installMacTools(root.path()));
        // The daemon's log exists on an installed Mac; the set-up only appends to it.
        root.write("Library/quindle/quindle.log", "");
        setEnv("QUINDLE_SOCKET", daemon.path());
        socketPath = daemon.path();
        personIsAdmin = true;
        tool = quindle::test::toolProgram();
    }

    void store(const Settings& settings) { root.write("Library/quindle/settings.json", settings.json()); }

    StandInDaemon daemon{(root / "q.sock").string()};
};

}  // namespace quindle::test
