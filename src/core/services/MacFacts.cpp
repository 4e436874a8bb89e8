/*
 * Turns marker files, property lists and short texts into plain values, with a missing or
 * malformed input ending in a default result. The functions share no state and need no order of
 * calls. The Safari mark passes through two stages: the file's modification time decides whether
 * it counts, and only then do its words fill in the details. The Chrome check compares the
 * preferences in force with the profile file on disk.
 */
#include "services/MacFacts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <sys/stat.h>

#include "base/Plist.h"
#include "base/RegularFile.h"
#include "base/Text.h"

namespace quindle::MacFacts {

bool recent(double seenAt, double now) { return now - seenAt < seenWindow; }

std::optional<double> seenTime(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "12.5" passes while "12.5s" and "12 " do not. The
    // finite check is needed because from_chars also accepts "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SafariMark safariMarkWords(std::string_view text) {
    SafariMark mark;
    std::set<std::string> words;
    for (auto& word : text::split(text, ' '))
        if (!word.empty()) words.insert(word);
    mark.full = words.count("full") > 0;
    // "private" wins when both words are present; with neither, the value stays absent, which
    // differs from false.
    if (words.count("private")) mark.privateBrowsing = true;
    else if (words.count("noprivate")) mark.privateBrowsing = false;
    return mark;
}

SafariMark readSafariMark(const std::filesystem::path& path, Date now) {
    SafariMark mark;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return mark;
    const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    if (!recent(modified, now.secondsSince1970)) return mark;
    // A mark that cannot be read still shows the extension alive; it then says nothing more. It
    // lies in the person's home folder: a FIFO or a device there is not read, nor a huge file.
    mark = safariMarkWords(files::readRegular(path.string(), safariMarkBytes).value_or(""));
    // Set only after the assignment above, which replaces the whole mark and would reset this to
    // false.
    mark.seen = true;
    return mark;
}

ChromeProfile chromeProfile(const std::string& rootPrefix) {
    auto managed = Plist::load(rootPrefix + std::string(chromeManagedPreferences));
    if (!managed || !managed->dict()) return ChromeProfile::none;
    const Plist* forced = managed->find("ExtensionInstallForcelist");
    if (!forced || !forced->array()) return ChromeProfile::none;
    const bool ours = std::any_of(forced->array()->begin(), forced->array()->end(), [](const Plist& entry) {
        // A prefix test, because an entry may carry an update address after the identifier.
        return entry.string() && entry.string()->rfind(chromeExtensionID, 0) == 0;
    });
    if (!ours) return ChromeProfile::none;
    // Only a profile installed by hand can be an old one; its presence alone says so.
    if (!managed->find("_manualProfile")) return ChromeProfile::current;

    auto profile = Plist::load(rootPrefix + std::string(chromeProfileFile));
    if (!profile) return ChromeProfile::current;
    const Plist* content = profile->find("PayloadContent");
    if (!content || !content->array() || content->array()->empty()) return ChromeProfile::current;
    auto expected = content->array()->front().stringAt("PayloadUUID");
    if (!expected) return ChromeProfile::current;
    auto installed = managed->stringAt("PayloadUUID");
    // Both sides are optionals and `expected` holds a value here, so preferences without a
    // PayloadUUID compare unequal and count as outdated.
    return installed == expected ? ChromeProfile::current : ChromeProfile::outdated;
}

std::string firstLine(std::string_view output) {
    for (const auto& piece : text::split(text::trimWhitespace(output), '\n')) {
        if (piece.empty()) continue;
        const size_t start = piece.find_first_not_of(" \t");
        if (start == std::string::npos) return "";
        return piece.substr(start, piece.find_last_not_of(" \t") - start + 1);
    }
    return "";
}

bool isVersion(std::string_view line) {
    int parts = 0;
    size_t at = 0;
    while (true) {
        const size_t start = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
        // Each part needs a digit, which refuses "", ".5", "1." and "1..2".
        if (at == start) return false;
        ++parts;
        if (at == line.size()) return parts == 2 || parts == 3;
        if (line[at] != '.' || parts == 3) return false;
        ++at;
    }
}

}  // namespace quindle::MacFacts
