#pragma once
// A small reader of XML property lists (Info.plist of application bundles, configuration
// profiles). Only the XML form in UTF-8 is read; a binary property list is not readable here.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
//   <plist version="1.0">
//   <dict>
//     <key>CFBundleShortVersionString</key>
//     <string>0.9.59</string>
//   </dict>
//   </plist>
//
// Values: dict, array, string, integer, real, true/false, date (ISO 8601 in UTC) and data
// (base64). The text is outside input: nesting is limited and anything malformed fails the
// whole document.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"

namespace quindle {

/// A property list that cannot be read; `what()` says why.
struct PlistError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Plist {
public:
    enum class Kind { string, integer, real, boolean, date, data, array, dict };
    using Array = std::vector<Plist>;
    using Dict = std::map<std::string, Plist>;

    /// Deepest nesting of arrays and dictionaries that is read.
    static constexpr int maxDepth = 256;

    /// Largest property-list file that is read: many times any bundle's Info.plist or
    /// configuration profile, and still a small read.
    static constexpr size_t maxFileBytes = 4 * 1024 * 1024;

    /// Reads one XML property list. Throws PlistError.
    static Plist parse(std::string_view xml);
    /// Reads the file at `path`, which may lie where another account can write (an application's
    /// bundle): absent when it is missing, is not a regular file (a FIFO or a device is never
    /// waited on), holds more than `maxFileBytes`, cannot be read or is not a property list.
    /// `error`, when given, receives why the file could not be read, and stays empty when it
    /// was read but is no property list.
    static std::optional<Plist> load(const std::filesystem::path& path, std::string* error = nullptr);

    Plist() = default;  ///< an empty string
    static Plist makeString(std::string s);
    static Plist makeInteger(int64_t v);
    static Plist makeReal(double v);
    static Plist makeBool(bool v);
    static Plist makeDate(Date d);
    static Plist makeData(std::string bytes);
    static Plist makeArray(Array items);
    static Plist makeDict(Dict entries);

    Kind kind() const { return kind_; }

    /// Each accessor gives the value when the kind matches, else null or absent.
    const std::string* string() const { return kind_ == Kind::string ? &text_ : nullptr; }
    const std::string* data() const { return kind_ == Kind::data ? &text_ : nullptr; }
    std::optional<int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    std::optional<Date> date() const;
    const Array* array() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const Dict* dict() const { return kind_ == Kind::dict ? &dict_ : nullptr; }

    /// The value under `key` when this is a dictionary holding it, else null.
    const Plist* find(const std::string& key) const;
    /// The text under `key` when this is a dictionary holding text there, else absent.
    std::optional<std::string> stringAt(const std::string& key) const;

    bool operator==(const Plist&) const = default;

private:
    Kind kind_ = Kind::string;
    std::string text_;  // string or data bytes
    int64_t integer_ = 0;
    double real_ = 0;
    bool boolean_ = false;
    Date date_;
    Array array_;
    Dict dict_;
};

}  // namespace quindle
