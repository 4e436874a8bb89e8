#pragma once
// A simulated root for the adapter's tests that run the Mac's tools: every tool is the recording
// stand-in (tests/standins/tool) copied below the root at its Mac path, the platform stand-ins
// read their data below the same root (QUINDLE_SIM_ROOT), and each test scripts the answers.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimRoot.h"
#include "base/Text.h"

namespace quindle::test {

class ToolRoot : public SimRoot {
protected:
    void SetUp() override {
        SimRoot::SetUp();
        const char* was = std::getenv("QUINDLE_SIM_ROOT");
        savedSimRoot_ = was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
        std::filesystem::create_directories(box / "standin");
        for (std::string_view tool : {"/usr/bin/dscl", "/usr/sbin/dseditgroup", "/usr/bin/dscacheutil", "/usr/bin/id",
                                      "/usr/sbin/sysadminctl", "/usr/bin/pkill", "/usr/bin/pgrep", "/bin/ps",
                                      "/usr/bin/shasum", "/bin/launchctl", "/usr/bin/sntp", "/usr/sbin/systemsetup",
                                      "/usr/bin/killall", "/usr/bin/security", "/usr/bin/profiles", "/usr/sbin/ioreg",
                                      "/usr/bin/pmset", "/usr/bin/pwpolicy"})
            install("tool", tool);
    }
    void TearDown() override {
        if (savedSimRoot_)
            ::setenv("QUINDLE_SIM_ROOT", savedSimRoot_->c_str(), 1);
        else
            ::unsetenv("QUINDLE_SIM_ROOT");
        SimRoot::TearDown();
    }

    /// Makes the tool called `name` (its file name) answer with this shell text.
    void script(std::string_view name, std::string_view body) {
        box.write("standin/" + std::string(name) + ".sh", body);
    }

    using Call = std::vector<std::string>;

    /// Every call so far: the tool's Mac path, then its arguments.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (const auto& line : text::split(box.read("standin/calls"), '\n')) {
            if (line.empty()) continue;
            Call call = text::split(line, '\t');
            if (!call.empty() && call.back().empty()) call.pop_back();
            out.push_back(std::move(call));
        }
        return out;
    }

    /// The calls of one tool, each without the tool's path.
    std::vector<Call> callsOf(std::string_view tool) const {
        std::vector<Call> out;
        for (auto& call : calls())
            if (!call.empty() && call.front() == tool) out.emplace_back(call.begin() + 1, call.end());
        return out;
    }

    void forgetCalls() { std::filesystem::remove(box / "standin/calls"); }

    /// The daemon log's lines.
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (auto& line : text::split(box.read("Library/quindle/quindle.log"), '\n'))
            if (!line.empty()) out.push_back(line);
        return out;
    }

private:
    std::optional<std::string> savedSimRoot_;
};

}  // namespace quindle::test
