#pragma once
// When the privileged set-up session and the root set-up worker end.
//
// A person who is not an administrator of this Mac gets one changing worker command per
// authorisation, unless a multi-step set-up holds the session; an unused session ends after
// 120 seconds (900 while held), and the worker ends itself 900 seconds after its last changing
// command. Commands that only read never count as use.

#include <set>
#include <string>
#include <string_view>

namespace quindle::SetupSession {

/// The worker commands that only read.
extern const std::set<std::string, std::less<>> readOnly;

/// Seconds the worker waits for a changing request before it ends itself.
inline constexpr double workerIdle = 900;

/// Whether a multi-step set-up holds the session open.
struct Hold {
    bool held = false;

    /// Held exactly when the system's own web service is the Zorivode.
    void firstSetupStep(bool quindleIsGuardian) { held = quindleIsGuardian; }
    void handedOverToSetup() { held = false; }
    void workerEnded() { held = false; }
    void done() { held = false; }

    bool operator==(const Hold&) const = default;
};

/// True when the session ends right after `command`: a changing command, sent for a person who
/// is not an administrator, while nothing holds the session.
bool endsAfter(std::string_view command, bool personIsAdmin, bool held);

/// Seconds a session lives without use.
inline constexpr double idle(bool held) { return held ? 900 : 120; }

}  // namespace quindle::SetupSession
