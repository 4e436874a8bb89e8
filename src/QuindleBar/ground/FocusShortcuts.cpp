#include "ground/FocusShortcuts.h"

#include <cstdio>

#include "base/ProcessRunner.h"

namespace quindle {

FocusShortcuts::FocusShortcuts(std::string rootPrefix, Log log)
    : rootPrefix_(std::move(rootPrefix)), log_(std::move(log)) {}

void FocusShortcuts::notice(const Snapshot& snapshot, const std::optional<Snapshot>&) {
    const bool now = snapshot.focusUntil.has_value();
    if (!running_) {
        running_ = now;
        return;
    }
    if (*running_ == now) return;
    running_ = now;
    const std::string& name = now ? snapshot.focusStartShortcut : snapshot.focusEndShortcut;
    if (!name.empty()) run(name);
}

void FocusShortcuts::run(const std::string& name) {
    // Not waited for; whatever the Shortcut does or says is its own. The name is the user's and
    // may begin with a dash: after "--" the tool reads it as a name, never as an option.
    const std::string program = rootPrefix_ + "/usr/bin/shortcuts";
    auto started = ProcessRunner::start(program, {"shortcuts", "run", "--", name});
    if (!started.started && log_) log_(notRunLine(name, started.launchError));
}

Model::Follower FocusShortcuts::follower() {
    return [this](Model&, const Snapshot& snapshot, const std::optional<Snapshot>& before) { notice(snapshot, before); };
}

std::string FocusShortcuts::notRunLine(const std::string& name, const std::string& reason) {
    return "quindle: the Shortcut \"" + name + "\" did not run: " + reason;
}

FocusShortcuts::Log FocusShortcuts::standardError() {
    return [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

}  // namespace quindle
