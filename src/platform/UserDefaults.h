#pragma once
// Stand-in for the per-user defaults store of the Mac: one named suite of the user who runs the
// process, kept as a small JSON document at ~/Library/Preferences/<suite>.json.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quindle::platform {

class UserDefaults {
public:
    /// The suite of the user who runs the process; nothing when it cannot be opened (no home
    /// folder in the environment, or a suite name that is not a plain file name).
    static std::optional<UserDefaults> suite(const std::string& name);
    /// A store kept in the given file (tests, and suites of other users).
    static UserDefaults inFile(std::filesystem::path file) { return UserDefaults(std::move(file)); }

    /// The Boolean under key; false when absent or of another kind, as on the Mac.
    bool boolean(const std::string& key) const;
    /// Stores a Boolean under key. A store that cannot be written keeps its old value silently,
    /// as the Mac's defaults do.
    void setBoolean(const std::string& key, bool value);

    const std::filesystem::path& file() const { return file_; }

private:
    explicit UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}
    std::filesystem::path file_;
};

}  // namespace quindle::platform
