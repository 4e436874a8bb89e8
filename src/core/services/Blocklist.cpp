#include "services/Blocklist.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/Text.h"
#include "services/NameSet.h"

namespace quindle {

namespace {

/// Names a hosts file maps for itself; they are never blocked.
constexpr std::string_view ownNames[] = {"localhost", "localhost.localdomain", "broadcasthost"};

/// A list of about this many bytes holds about one name.
constexpr std::size_t bytesPerName = 20;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

/// Length of the horizontal white space (space, tab, carriage return, and the Unicode space
/// separators in UTF-8) that starts at `s`, or 0.
std::size_t leadingSpace(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    if (s[0] == ' ' || s[0] == '\t' || s[0] == '\r') return 1;
    if (b(0) == 0xC2 && b(1) == 0xA0) return 2;                               // U+00A0
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;               // U+1680
    if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF)) {
        return 3;                                                              // U+2000-200A, U+202F
    }
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;               // U+205F
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;               // U+3000
    return 0;
}

std::size_t trailingSpace(std::string_view s) {
    if (s.empty()) return 0;
    char last = s.back();
    if (last == ' ' || last == '\t' || last == '\r') return 1;
    for (std::size_t n : {2u, 3u}) {
        if (s.size() >= n && leadingSpace(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

std::string_view trimHorizontal(std::string_view s) {
    while (std::size_t n = leadingSpace(s)) s.remove_prefix(n);
    while (std::size_t n = trailingSpace(s)) s.remove_suffix(n);
    return s;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Lower-cases into `buffer` and returns a view of it (ASCII in place, else through ICU).
std::string_view lowered(std::string_view s, std::string& buffer) {
    if (isAscii(s)) {
        buffer.assign(s);
        for (char& c : buffer) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        buffer = text::lowercased(s);
    }
    return buffer;
}

/// The name one list line yields, in `buffer`, or nothing.
std::optional<std::string_view> nameOfLine(std::string_view line, std::string& buffer) {
    line = trimHorizontal(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') return std::nullopt;
    if (line.starts_with("||")) {
        line.remove_prefix(2);
        if (line.ends_with('^')) line.remove_suffix(1);
    }
    // The last word of the line, words parted by spaces and tabs.
    while (!line.empty() && isSpaceOrTab(line.back())) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    std::size_t start = line.size();
    while (start > 0 && !isSpaceOrTab(line[start - 1])) --start;
    std::string_view name = lowered(line.substr(start), buffer);
    if (name.starts_with("*.")) name.remove_prefix(2);
    if (std::find(std::begin(ownNames), std::end(ownNames), name) != std::end(ownNames)) return std::nullopt;
    if (name.starts_with("0.0.0.0")) return std::nullopt;
    if (name.find('.') == std::string_view::npos || name.front() == '.' || name.back() == '.') {
        return std::nullopt;
    }
    return name;
}

}  // namespace

namespace {

// Every load and every list's end moves this on. A thread keeps the sets it looked up in while it
// stays put, so a look-up shares no written memory with other threads and takes no lock.
std::atomic<uint64_t> publications{1};
std::atomic<uint64_t> nextListID{1};

struct KeptSets {
    uint64_t publication = 0;
    std::vector<std::pair<uint64_t, std::shared_ptr<const NameSet>>> sets;
};

}  // namespace

Blocklist::Blocklist() : id_(nextListID.fetch_add(1)), names_(std::make_shared<const NameSet>()) {}

Blocklist::~Blocklist() {
    // Threads drop what they kept of this list at their next look-up.
    publications.fetch_add(1, std::memory_order_release);
}

void Blocklist::load(std::string_view text, Date fetchedAt) {
    auto set = std::make_shared<NameSet>();
    set->reserve(text.size() / bytesPerName);
    std::string buffer;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (std::optional<std::string_view> name = nameOfLine(line, buffer)) set->insert(*name);
    }
    set->shrinkToFit();
    {
        std::lock_guard lock(mutex_);
        names_ = std::move(set);
        fetchedAt_ = fetchedAt;
    }
    publications.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const NameSet> Blocklist::current() const {
    std::lock_guard lock(mutex_);
    return names_;
}

const NameSet& Blocklist::snapshot() const {
    thread_local KeptSets kept;
    uint64_t now = publications.load(std::memory_order_acquire);
    if (kept.publication != now) {
        kept.sets.clear();
        kept.publication = now;
    }
    for (const auto& [id, set] : kept.sets)
        if (id == id_) return *set;
    kept.sets.emplace_back(id_, current());
    return *kept.sets.back().second;
}

bool Blocklist::contains(std::string_view host) const {
    const NameSet& set = snapshot();
    if (set.size() == 0) return false;
    thread_local std::string buffer;
    std::string_view h = lowered(host, buffer);
    while (true) {
        if (set.contains(h)) return true;
        std::size_t dot = h.find('.');
        if (dot == std::string_view::npos) return false;
        h.remove_prefix(dot + 1);
        if (h.find('.') == std::string_view::npos) return false;
    }
}

std::size_t Blocklist::count() const { return current()->size(); }

std::vector<std::string> Blocklist::names() const {
    std::shared_ptr<const NameSet> set = current();
    std::vector<std::string> out;
    out.reserve(set->size());
    set->forEach([&](std::string_view name) { out.emplace_back(name); });
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Date> Blocklist::fetchedAt() const {
    std::lock_guard lock(mutex_);
    return fetchedAt_;
}

std::size_t Blocklist::memoryBytes() const { return current()->memoryBytes(); }

}  // namespace quindle
