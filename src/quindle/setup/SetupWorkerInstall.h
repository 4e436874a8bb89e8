#pragma once
// The set-up worker's installation of the application's payload, and what its operations on the
// installation, the menu-bar application and the browsers share (the operations themselves and
// the worker's protocol are in SetupWorker.h):
//
//   > {"op":"install","payload":"/Applications/quindle.app/Contents/Resources/payload","user":"anna"}
//   < {"answering":true,"loaded":true,"ok":true,"text":"Quindle 0.9.59 is installed and running.","version":"0.9.59"}
//
// Everything the installation takes from an application bundle is taken from a copy staged in a
// folder only root can reach: the signature and the version are checked on that copy, and the
// files are installed from the same copy, so nobody can swap them between the check and the copy.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

/// The payload files an installation needs, in the order they are looked for.
extern const std::vector<std::string> payloadFiles;

/// The maker's public key (hexadecimal) whose seal a copy must carry to count as signed: the
/// key the build trusts, the same one the updater checks a new release against.
extern std::string releaseKey;

/// Where a path on the Mac, as the application sends it, is on this machine: normalised, below
/// the simulated root when there is one. Empty for a path that is not absolute.
std::string hostPath(const std::string& macPath);

/// Puts the payload in place; every failure is a reply ({"ok":false,"text":...}).
Json install(const std::string& payload, const std::string& consoleUser, bool trial);

/// A copy of an application bundle in a fresh folder that only root can reach, removed with it.
class StagedApp {
public:
    /// Copies `app` (with ditto); none when the folder cannot be made or the copy fails, with the
    /// tool's words in `output`.
    static std::optional<StagedApp> of(const std::string& app, std::string* output = nullptr);
    StagedApp(StagedApp&& other) noexcept;
    StagedApp& operator=(StagedApp&&) = delete;
    ~StagedApp();

    /// The folder the copy is in, and the copy (<folder>/quindle.app).
    const std::string& folder() const { return folder_; }
    std::string app() const { return folder_ + "/quindle.app"; }

private:
    explicit StagedApp(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

/// Whether codesign accepts the bundle, everything in it, as sealed by the maker (`releaseKey`).
bool signedRelease(const std::string& app);

inline constexpr std::string_view installedApp = "/Applications/quindle.app";
inline constexpr std::string_view unsignedCopy = "This copy of Quindle isn't signed by Ostrel Studio, so it isn't installed.";

}  // namespace quindle::SetupWorker
