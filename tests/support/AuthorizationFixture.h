#pragma once
// A sandboxed simulated root and the settings that decide what the stand-in administrator dialog
// answers, put back as they were when the test ends.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {

class AuthorizationFixture : public ::testing::Test {
protected:
    AuthorizationFixture() {
        setEnv("QUINDLE_SIM_ROOT", root.path().string());
        setEnv("QUINDLE_AUTH_DIALOG", "allow");
        setEnv("QUINDLE_AUTH_DIALOG_LOG", (root / "dialog.log").string());
        unsetEnv("QUINDLE_AUTH_GRANT_LIFETIME");
    }
    ~AuthorizationFixture() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    void setEnv(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unsetEnv(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    /// The prompts of the dialogs shown so far, one a line.
    std::string dialogs() const { return root.read("dialog.log"); }

    static std::string standin(const std::string& name) { return std::string(standinsDir()) + "/" + name; }

    Sandbox root;

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quindle::test
