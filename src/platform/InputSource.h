#pragma once
// The user's input as the menu-bar application may watch it: mouse and keyboard events with the
// process that posted them (0 for the hardware), whether listening to the keyboard is granted,
// and the screen lock of the login session with its changes.
//
//   auto input = InputSource::simulated(root);
//   input->monitor(InputSource::Events::mouse, [&](const InputSource::Event& e) { saw(e); });
//   input->observeLock([&](bool locked) { report(); });
//   // on the main loop, when input->delivery() says something may have happened:
//   input->deliver();
//
// The stand-in reads a simulated Mac below the root prefix, whose files tests and a person edit:
// - the grant is InputMonitoring's (<root>/sim/input-monitoring);
// - the screen is locked while <root>/sim/screen-locked exists; a change between two looks is
//   one lock or unlock;
// - each line "<pid> <type>" appended to <root>/sim/input-events is one event: the source
//   process id and the event type's number (1 left mouse down, 5 mouse moved, 10 key down, ...),
//   both whole decimal numbers. Any other line is skipped; lines already there when the source is
//   made are not events. A keyboard event reaches a keyboard monitor only while the grant is there.
// The stand-in is called on a change of those files, the grant's among them (and of the folder
// that holds them), never polled. Without a root prefix (this machine's own desktop) no event
// comes and the lock is unknown.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Delivery.h"

namespace quindle::platform {

class InputSource {
public:
    struct Event {
        int32_t sourcePid = 0;  ///< the process that posted it; 0 when it came from the hardware
        int64_t type = 0;       ///< the event type's number

        bool operator==(const Event&) const = default;
    };
    /// What a monitor watches: mouse buttons, moves, drags and the scroll wheel; or key presses
    /// and modifier changes.
    enum class Events { mouse, keyboard };

    /// The event type numbers a monitor of that kind receives.
    static bool covers(Events kind, int64_t type);

    virtual ~InputSource() = default;
    /// Whether listening to the keyboard is granted, asked without prompting.
    virtual bool listenGranted() = 0;
    /// The login session's lock; absent when the session does not say.
    virtual std::optional<bool> sessionLocked() = 0;
    /// Installs a global monitor; false when the system gives none.
    virtual bool monitor(Events kind, std::function<void(const Event&)> handler) = 0;
    /// From now on tells `changed` of every lock (true) and unlock (false) of the screen.
    virtual void observeLock(std::function<void(bool locked)> changed) = 0;
    /// Hands over what happened since the last call, in order: first a lock change, then the
    /// events. Where the system delivers on its own this does nothing. Main thread only.
    virtual void deliver() = 0;
    /// When `deliver` is worth calling.
    virtual Delivery delivery() const = 0;
    /// Whether a change of the grant is among what `delivery` watches, so that whoever waits for
    /// it hears of it there. The system tells of no such change: it must be asked again now and
    /// then.
    virtual bool grantWatched() const { return false; }

    /// The stand-in below `rootPrefix` (nothing comes when it is empty).
    static std::unique_ptr<InputSource> simulated(const std::string& rootPrefix);

    /// Where the simulated Mac keeps its lock and its events, below the root prefix.
    static constexpr const char* lockFile = "/sim/screen-locked";
    static constexpr const char* eventsFile = "/sim/input-events";
    /// A line longer than this is not an event.
    static constexpr size_t longestLine = 64;
};

}  // namespace quindle::platform
