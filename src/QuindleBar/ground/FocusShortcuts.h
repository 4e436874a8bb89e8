#pragma once
// The user's focus Shortcuts: the one named to run when a focus session starts, and the one to
// run when it ends. The daemon keeps the session; each decoded snapshot tells whether one runs.
//
//   FocusShortcuts shortcuts(root);
//   model followers: shortcuts.follower()   // "<root>/usr/bin/shortcuts run -- <name>" at a change
//
// The first snapshot after the start only sets what is known: a session already running does
// not run the start Shortcut, and one that ended while the program was not running does not run
// the end one. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "changes/Snapshot.h"
#include "ground/Model.h"

namespace quindle {

class FocusShortcuts {
public:
    /// Where a line about a Shortcut that did not start goes (standard error in the program).
    using Log = std::function<void(const std::string& line)>;

    explicit FocusShortcuts(std::string rootPrefix, Log log = standardError());

    /// Compares the new snapshot with what was known and runs a Shortcut when focus started or
    /// ended. Only the new snapshot counts; `before` is not looked at.
    void notice(const Snapshot& snapshot, const std::optional<Snapshot>& before);
    /// Whether a session ran at the last snapshot; absent before the first.
    std::optional<bool> running() const { return running_; }

    Model::Follower follower();

    /// `quindle: the Shortcut "<name>" did not run: <reason>`.
    static std::string notRunLine(const std::string& name, const std::string& reason);
    static Log standardError();

private:
    void run(const std::string& name);

    std::string rootPrefix_;
    Log log_;
    std::optional<bool> running_;
};

}  // namespace quindle
