#pragma once
// Stand-in for the per-user defaults store of the Mac: one named suite of the user who runs the
// process, kept as a small JSON document at ~/Library/Preferences/<suite>.json. Another
// application's preferences ("com.apple.dock") are a suite like any other. Changes go to disk at
// once, so there is nothing to synchronise.
//
//   auto dock = UserDefaults::suite("com.apple.dock");
//   if (dock && dock->booleanValue("showhidden") != UserDefaults::BooleanValue::yes) dock->setBoolean("showhidden", true);

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace quindle::platform {

class UserDefaults {
public:
    /// The suite of the user who runs the process; nothing when it cannot be opened (no home
    /// folder in the environment, or a suite name that is not a plain file name).
    static std::optional<UserDefaults> suite(const std::string& name);
    /// A store kept in the given file (tests, and suites of other users).
    static UserDefaults inFile(std::filesystem::path file) { return UserDefaults(std::move(file)); }

    /// How the value under a key reads as a Boolean: absent, true, false, or a value of another
    /// kind (a string, a number).
    enum class BooleanValue { absent, yes, no, other };

    /// The Boolean under key; false when absent or of another kind, as on the Mac.
    bool boolean(const std::string& key) const;
    BooleanValue booleanValue(const std::string& key) const;
    /// Stores a Boolean under key. A store that cannot be written keeps its old value silently,
    /// as the Mac's defaults do.
    void setBoolean(const std::string& key, bool value);
    /// The date under key, in seconds since 1970; absent when the key is missing or holds no date
    /// (a Boolean, a number, a text).
    std::optional<double> date(const std::string& key) const;
    /// Stores a date under key, kept apart from a plain number so that neither reads as the other.
    void setDate(const std::string& key, double secondsSince1970);
    /// The number under key; absent when the key is missing or holds anything else (a Boolean,
    /// a date, a text).
    std::optional<double> number(const std::string& key) const;
    /// Stores a number (a non-finite one is not stored).
    void setNumber(const std::string& key, double value);
    /// The text under key; absent when the key is missing or holds anything else.
    std::optional<std::string> text(const std::string& key) const;
    void setText(const std::string& key, const std::string& value);
    /// Removes the value under key, whatever its kind; a store that cannot be written keeps it.
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

private:
    explicit UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}
    void save(const nlohmann::json& doc);
    std::filesystem::path file_;
};

}  // namespace quindle::platform
