#pragma once
// Running one shell command as root after the administrator dialog.
//
// The command runs through our own command-line tool, started with administrator rights in its
// hidden root-command mode:  tool run-as-root "(<command>); printf '<marker>%d' $?"
// The privileged launcher hands back only a two-way pipe, no exit status, so the status travels
// at the very end of the output behind the exit marker:
//
//   hello\n<0x01>quindle-exit=3
//
// The reader passes everything before the marker on as output and reads the number after it.
// Where the system has no privileged launcher, the command runs through the scripting tool's
// "do shell script ... with administrator privileges" instead, carrying the same marker.
//
// Callers build the command; every outside word in it goes through `shellQuoted` (ShellQuote.h).
// The command travels as a program argument, which other users of the Mac can see: it never
// holds a secret (a secret goes through a file only root can read, or a privileged session).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "Authorization.h"

namespace quindle {

class AdminDialog {
public:
    struct Ran {
        int32_t status = 0;  ///< the command's exit status
        bool operator==(const Ran&) const = default;
    };
    struct Failed {
        std::string message;  ///< a sentence for the user
        bool operator==(const Failed&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Outcome = std::variant<Ran, Failed, Cancelled>;

    using Output = std::function<void(std::string_view)>;
    using Tick = std::function<void()>;

    /// The byte 0x01 and "quindle-exit=", 14 bytes in all.
    static constexpr std::string_view marker{"\001quindle-exit=", 14};
    /// How long the reader waits on the pipe before it calls tick again, in milliseconds.
    static constexpr int tickInterval = 200;
    /// The most the reader takes from the pipe at once.
    static constexpr size_t readSize = 4096;

    /// Runs `command` as root through `tool`'s root-command mode after the dialog has shown
    /// `why`. Calls output with each piece of the command's output (the marker removed) and tick
    /// at least every 200 ms, both on the calling thread, which it blocks until the command ends.
    static Outcome run(const std::string& command, const std::string& why, const std::string& tool,
                       const Output& output = {}, const Tick& tick = {});

    /// Asks for the right to run tools as root, showing `why`; the status of the request.
    static platform::OSStatus authorize(platform::Authorization& auth, const std::string& why);

    /// Reads the pipe `fd` to its end and takes the exit status from behind the marker.
    static Outcome collect(int fd, std::string_view marker, const Output& output = {}, const Tick& tick = {});

    /// The path `run` takes when the system has no privileged launcher: the scripting tool asks
    /// for the administrator and runs the command itself. Reports the command's own exit status
    /// and output, never the scripting tool's.
    static Outcome runThroughOsascript(const std::string& command, const Output& output = {},
                                       const Tick& tick = {});

    /// The system's privileged launcher, looked up once; nullptr when the system has none.
    static platform::ExecuteWithPrivileges executeWithPrivileges();

    /// The running program's own executable, symbolic links resolved.
    static std::string ownPath();
};

}  // namespace quindle
