/*
 * Keeps settings as one JSON object per suite, in a file below the home folder. Getters load and
 * parse the whole file again on each call; setters load it, change one key and hand the whole
 * document to save, which swaps the file in one step. A value of another kind than the one asked
 * for is not converted.
 */
#include "UserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quindle::platform {

namespace {

// A missing file, text that doesn't parse and a document that isn't an object all read as an empty
// store. The last argument of parse turns exceptions off.
nlohmann::json load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto doc = nlohmann::json::parse(bytes.str(), nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

std::optional<UserDefaults> UserDefaults::suite(const std::string& name) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    // The name becomes part of a single file name, so a slash, which would lead into another
    // folder, is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return UserDefaults(std::filesystem::path(home) / "Library" / "Preferences" / (name + ".json"));
}

bool UserDefaults::boolean(const std::string& key) const { return booleanValue(key) == BooleanValue::yes; }

UserDefaults::BooleanValue UserDefaults::booleanValue(const std::string& key) const {
    auto doc = load(file_);
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return BooleanValue::absent;
    // A stored 1 or "true" is other, so boolean() answers false for it.
    if (!it->is_boolean()) return BooleanValue::other;
    return it->get<bool>() ? BooleanValue::yes : BooleanValue::no;
}

void UserDefaults::setBoolean(const std::string& key, bool value) {
    auto doc = load(file_);
    doc[key] = value;
    save(doc);
}

std::optional<double> UserDefaults::date(const std::string& key) const {
    auto doc = load(file_);
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    auto at = it->find("date");
    if (at == it->end() || !at->is_number()) return std::nullopt;
    const double seconds = at->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

void UserDefaults::setDate(const std::string& key, double secondsSince1970) {
    auto doc = load(file_);
    // Wrapped in an object to keep dates apart from plain numbers: number() finds none at this
    // key, and date() ignores a bare number.
    doc[key] = {{"date", secondsSince1970}};
    save(doc);
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto doc = load(file_);
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

void UserDefaults::setNumber(const std::string& key, double value) {
    // JSON can't hold NaN or infinity, so the old value stays.
    if (!std::isfinite(value)) return;
    auto doc = load(file_);
    doc[key] = value;
    save(doc);
}

std::optional<std::string> UserDefaults::text(const std::string& key) const {
    auto doc = load(file_);
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void UserDefaults::setText(const std::string& key, const std::string& value) {
    auto doc = load(file_);
    doc[key] = value;
    save(doc);
}

void UserDefaults::remove(const std::string& key) {
    auto doc = load(file_);
    if (doc.erase(key) == 0) return;
    save(doc);
}

void UserDefaults::save(const nlohmann::json& doc) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Written beside the store and renamed over it, so a reader never sees half a document.
    auto temporary = file_;
    // The process id keeps two processes from writing to the same temporary file.
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        // Bytes that aren't valid UTF-8 are written as the replacement character; the default
        // handler would throw.
        out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // Flushing here brings out write errors before the rename, so the store keeps its old
        // contents.
        if (!out.flush()) {
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    std::filesystem::rename(temporary, file_, ec);
    if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace quindle::platform
