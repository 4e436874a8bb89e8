#pragma once
// The workspace: opening an address with the user's default handler, opening a file with the
// application that takes it, the icon the Finder shows for a file, and the user's running
// applications (hiding them, the frontmost one, each one brought to the front, asking one to quit
// and ending one that does not).
//
//   Workspace::openURL("https://api.quindle.ostrel.studio/member");
//   Workspace::openFile("/private/var/folders/xy/T/quindle.Ab12/quindle-management.mobileconfig");
//   auto icon = Workspace::iconFile("/Applications/Notes.app");   // .../Resources/AppIcon.icns
//   auto apps = Workspace::applications(root);
//   for (const auto& app : apps->running()) if (app.bundleIdentifier == "com.apple.notes") apps->hide(app.pid);
//
// The stand-in on this machine opens nothing. It records every address and file it is asked to
// open and, in a simulated run (QUINDLE_SIM_ROOT set), appends each as one line to
// <root>/sim/opened, so a test or a rehearsal sees what would have opened. A file's icon is an image file: for a bundle,
// the file its Contents/Info.plist names under CFBundleIconFile in Contents/Resources (".icns"
// or ".png" added to a name without an extension). Anything else has no icon file of its own; the
// caller then draws its generic icon, as the Finder would.
//
// The running applications of the stand-in are those of a simulated Mac, kept in
// <root>/sim/workspace.json, which tests and a person edit:
//
//   { "apps": [ { "pid": 501, "bundleIdentifier": "com.apple.Notes", "name": "Notes", "hidden": false } ],
//     "frontmost": 501 }
//
// An entry without a whole-number "pid" above 0 is left out, and so is a later entry of the same
// pid; a "bundleIdentifier" or "name" that is not a string counts as missing, a "hidden" that is
// not a Boolean as false. A document that does not read gives no applications. Hiding and
// showing write "hidden" back into the document (only the one entry changes, other keys stay);
// hiding the frontmost application leaves none frontmost, as the Mac brings another forward.
// "frontmost" naming another pid than at the last look is that application brought to the front.
// Asking an application to quit takes its entry out of the document, unless the entry says
// "ignoresQuit": true (a copy that stays); force-terminating takes it out whatever it says. Both
// are recorded (`endRequests`).
// The stand-in is called on a change of that document (and of its folder), never polled. With no
// root prefix (this machine's own desktop) no application is known.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Delivery.h"

namespace quindle::platform::Workspace {

/// Hands the address to the default handler; false when nothing took it.
bool openURL(const std::string& url);

/// The addresses this process has opened, oldest first (the stand-in's record).
std::vector<std::string> openedURLs();

/// Hands the file at `path` to the application that opens its kind (a configuration profile: the
/// system's profile installer); false when nothing took it.
bool openFile(const std::string& path);

/// The files this process has opened, oldest first (the stand-in's record).
std::vector<std::string> openedFiles();

/// In a simulated run (QUINDLE_SIM_ROOT set), appends `what` as one line to <root>/sim/opened, the
/// one record of what the stand-ins would have opened; otherwise does nothing.
void noteOpened(const std::string& what);

/// The image file shown as the icon of the file at `path`; absent when it has none of its own.
/// The icon name is outside input: a name that would reach out of the resources folder is none.
std::optional<std::filesystem::path> iconFile(const std::filesystem::path& path);

/// One running application of the user.
struct RunningApplication {
    int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;  ///< as the bundle writes it
    std::optional<std::string> name;              ///< the localised name
    bool hidden = false;

    bool operator==(const RunningApplication&) const = default;
};

/// The running applications, their hiding and their activations. Main thread only.
class Applications {
public:
    using Activated = std::function<void(const RunningApplication& app)>;

    virtual ~Applications() = default;
    /// Every running application, in the system's order.
    virtual std::vector<RunningApplication> running() = 0;
    /// The application in front; absent when there is none.
    virtual std::optional<RunningApplication> frontmost() = 0;
    /// Hides or shows one application; false when the system refused (no such application).
    virtual bool hide(int32_t pid) = 0;
    virtual bool unhide(int32_t pid) = 0;
    /// Asks one application to quit, as its Quit command would; it may refuse or take its time.
    /// False when there is no such application.
    virtual bool terminate(int32_t pid) = 0;
    /// Ends one application at once, whatever it is doing; false when there is no such application.
    virtual bool forceTerminate(int32_t pid) = 0;
    /// From now on tells `activated` of every application brought to the front.
    virtual void observeActivations(Activated activated) = 0;
    /// Hands over what happened since the last call; where the system delivers on its own this
    /// does nothing. The stand-in looks at its document here.
    virtual void deliver() = 0;
    /// When `deliver` is worth calling.
    virtual Delivery delivery() const = 0;
};

/// The stand-in: the simulated Mac's applications below `rootPrefix` (none when it is empty).
std::unique_ptr<Applications> applications(const std::string& rootPrefix);

/// One request to end an application, as the stand-in records it.
struct EndRequest {
    int32_t pid = 0;
    bool forced = false;
    bool operator==(const EndRequest&) const = default;
};

/// The requests to end an application this process has made, oldest first (the stand-in's record).
std::vector<EndRequest> endRequests();

/// Where the simulated Mac keeps its running applications, below the root prefix.
inline constexpr const char* simulatedApplicationsFile = "/sim/workspace.json";

}  // namespace quindle::platform::Workspace
