#include "rules/Names.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include "base/Text.h"

namespace quindle::names {

namespace {

// No valid name comes near this many bytes; longer text is refused before any Unicode work.
constexpr size_t maxNameBytes = 16 * 1024;
// Hosts longer than this are left as typed (and then refused): no valid host needs more.
constexpr size_t maxIdnaInputBytes = 64 * 1024;

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Lower-cases with a fast path for the ASCII names that make up almost every call.
std::string lower(std::string_view s) { return isAscii(s) ? text::asciiLower(s) : text::lowercased(s); }

// True when s holds `min`..`max` user-perceived characters and each is a letter or a number (by
// its first code point, so a letter with combining marks counts as a letter) or exactly one of
// the ASCII characters in `extra`.
bool namedWith(std::string_view s, size_t max, std::string_view extra) {
    if (s.empty() || s.size() > maxNameBytes || !text::isValidUtf8(s)) return false;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return false;
    it->setText(u);
    size_t count = 0;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (++count > max) return false;
        UChar32 first = u.char32At(start);
        if (text::isLetter(static_cast<char32_t>(first)) || text::isNumber(static_cast<char32_t>(first))) continue;
        bool single = end - start == 1;
        if (!(single && first < 0x80 && extra.find(static_cast<char>(first)) != std::string_view::npos)) return false;
    }
    return count >= 1;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The host conversion a URL parser applies: UTS #46, non-transitional, with the bidi and joiner
// checks, without the hyphen and DNS length checks.
const UIDNA* urlIdna() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? made : nullptr);
    }();
    return idna.get();
}

std::optional<std::string> hostToAscii(const std::string& host) {
    const UIDNA* idna = urlIdna();
    if (!idna || host.size() > maxIdnaInputBytes) return std::nullopt;
    constexpr uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                 UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    std::string out(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        out.assign(static_cast<size_t>(length), '\0');
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length < 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    if (!isAscii(out)) return std::nullopt;
    return text::asciiLower(out);
}

// Each non-ASCII byte as a lower-case %xx escape; ASCII stays as it is, so a character a path may
// not hold is still refused by validSite rather than hidden in an escape.
std::string percentEncodeNonAscii(std::string_view path) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(path.size() * 3);
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(char c) { return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Host equals the rule's host or lies below it.
bool hostUnder(std::string_view host, std::string_view rule) {
    if (host == rule) return true;
    return host.size() > rule.size() && text::endsWith(host, rule) && host[host.size() - rule.size() - 1] == '.';
}

}  // namespace

std::string cleanSite(std::string_view typed) {
    // Lower-casing would turn broken bytes into U+FFFD and then into a valid-looking escape.
    if (!text::isValidUtf8(typed)) return std::string(typed);
    std::string s = text::trimBlanks(text::lowercased(typed));
    if (size_t scheme = s.find("://"); scheme != std::string::npos) s.erase(0, scheme + 3);
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (isAscii(s)) return s;

    size_t slash = s.find('/');
    std::string host = s.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : s.substr(slash);
    if (!isAscii(host)) {
        if (auto ascii = hostToAscii(host)) host = std::move(*ascii);
    }
    if (!isAscii(path)) path = percentEncodeNonAscii(path);
    return host + path;
}

bool validSite(std::string_view site) {
    size_t slash = site.find('/');
    std::string_view host = site.substr(0, slash);
    if (host.empty() || host.size() > maxHostLength) return false;
    if (host.front() == '.' || host.back() == '.' || host.find('.') == std::string_view::npos) return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    if (slash == std::string_view::npos) return true;

    std::string_view path = site.substr(slash + 1);
    if (path.empty() || path.size() > maxPathLength) return false;
    if (path.back() == '/' || path.find("//") != std::string_view::npos) return false;
    static constexpr std::string_view pathChars = "-._~!$&'()*+,;=:@%/";
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || pathChars.find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool validUser(std::string_view name) { return namedWith(name, maxUserLength, "._-"); }

bool serviceRecord(std::string_view name) { return !name.empty() && name.front() == '_'; }

bool validName(std::string_view name) {
    if (!namedWith(name, maxSetNameLength, "_-")) return false;
    // The command words would read these as the verbs that add and remove sets, so a change meant
    // for the set could land on another. Sets are told apart without regard to case.
    const std::string lowered = text::asciiLower(name);
    return lowered != "add" && lowered != "remove";
}

bool validApp(std::string_view id) {
    if (id.empty() || id.front() == '.' || id.back() == '.' || id.find('.') == std::string_view::npos) return false;
    return namedWith(id, maxAppLength, ".-_");
}

std::string normalHost(std::string_view host) {
    std::string out = lower(host);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

bool covers(const std::vector<std::string>& rules, std::string_view host) {
    std::string h = normalHost(host);
    return std::any_of(rules.begin(), rules.end(), [&](const std::string& rule) { return hostUnder(h, rule); });
}

bool isPath(std::string_view site) { return site.find('/') != std::string_view::npos; }

std::string normalPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int high = hexValue(path[i + 1]);
            int low = hexValue(path[i + 2]);
            if (high >= 0 && low >= 0) {
                char decoded = static_cast<char>(high * 16 + low);
                if (isUnreserved(decoded)) {
                    out.push_back(decoded);
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(path[i]);
    }
    return lower(out);
}

std::string plainPath(std::string_view path) {
    std::string withoutParameters;
    withoutParameters.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == ';') {
            while (i + 1 < path.size() && path[i + 1] != '/') ++i;
            continue;
        }
        withoutParameters.push_back(path[i]);
    }
    std::string out;
    out.reserve(withoutParameters.size());
    for (char c : withoutParameters) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> pathRule(const std::vector<std::string>& rules, std::string_view host, std::string_view path) {
    std::string h = normalHost(host);
    std::string p = normalPath(path);
    if (size_t cut = p.find_first_of("?#"); cut != std::string::npos) p.resize(cut);
    p = plainPath(p);
    while (p.size() > 1 && p.back() == '/') p.pop_back();

    for (const auto& rule : rules) {
        size_t slash = rule.find('/');
        if (slash == std::string::npos) continue;
        std::string_view ruleHost = std::string_view(rule).substr(0, slash);
        std::string rulePath = plainPath(std::string_view(rule).substr(slash));
        while (!rulePath.empty() && rulePath.back() == '/') rulePath.pop_back();
        if (rulePath.empty()) rulePath = rule.substr(slash);
        if (!hostUnder(h, ruleHost)) continue;
        if (p == rulePath || (text::startsWith(p, rulePath) && p.size() > rulePath.size() && p[rulePath.size()] == '/'))
            return rule;
    }
    return std::nullopt;
}

}  // namespace quindle::names
