#pragma once
// A simulated Mac for the set-up's tests: QUINDLE_SIM_ROOT points at a sandbox holding the
// simulated account tools, the set-up's pauses are recorded instead of waited (each moves the
// set-up's clock on by its length), and the daemon's socket is a path where nothing listens.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "Sandbox.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"
#include "setup/Setup.h"

namespace quindle::test {

/// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) old_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SetupRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(box / "Library/quindle/state");
        std::filesystem::create_directories(box / "sim");
        installMacTools(box.path());
        Setup::now = [this] { return clock; };
        Setup::sleep = [this](double seconds) {
            pauses.push_back(seconds);
            clock += seconds;
        };
    }
    void TearDown() override { Setup::useRealTime(); }

    /// Adds an account to the simulated Mac, as a line of its user database and, with a
    /// password, a directory record that accepts it.
    void account(const std::string& name, int uid, const std::string& realName = "",
                 const std::optional<std::string>& password = std::nullopt) {
        std::string passwd = box.read("private/etc/passwd");
        passwd += name + ":*:" + std::to_string(uid) + ":20:" + realName + ":/Users/" + name + ":/bin/zsh\n";
        box.write("private/etc/passwd", passwd);
        box.write("private/var/db/dslocal/nodes/Default/users/" + name, "");
        if (password) {
            ASSERT_EQ(LocalPasswords::set(name, *password), std::nullopt);
        }
        box.write("sim/users", box.read("sim/users") + name + "\n");
    }
    /// Puts a name on one of the simulation's lists (admins, hidden, tokens, disabled).
    void list(const std::string& file, const std::string& name) {
        box.write("sim/" + file, box.read("sim/" + file) + name + "\n");
    }
    /// Makes the calls that begin with these words fail from now on.
    void refuse(const std::string& rule) { box.write("sim/fail", box.read("sim/fail") + rule + "\n"); }

    /// Every tool call so far, each as its words (the tool's name first).
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& line : text::split(box.read("sim/calls"), '\n'))
            if (!line.empty()) out.push_back(text::split(line, '\t'));
        return out;
    }
    std::vector<std::string> lines(const std::string& relative) const {
        std::vector<std::string> out;
        for (auto& line : text::split(box.read(relative), '\n'))
            if (!line.empty()) out.push_back(std::move(line));
        return out;
    }

    Sandbox box;
    ScopedVariable simRoot{"QUINDLE_SIM_ROOT", box.path().string()};
    ScopedVariable socket{"QUINDLE_SOCKET", (box / "no-daemon.sock").string()};
    Date clock = Date::since1970(1'772'000'000);
    std::vector<double> pauses;
};

}  // namespace quindle::test
