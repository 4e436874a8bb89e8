/*
 * Turns category identifiers into display names and carries the application list to and from JSON
 * text. The list functions rest on the code for a single entry, where anything unreadable throws;
 * they catch that, so one bad entry costs the whole list. The namespace's decode and read parse
 * alike and differ only in how failure looks: an empty list or no value.
 */
#include "state/AppInventory.h"

#include <array>
#include <utility>

#include "base/Text.h"

namespace quindle {

namespace {

constexpr std::string_view kPrefix = "public.app-category.";

// Matched exactly, so an identifier must be spelled as it stands here, in lower case with hyphens.
// Each kind of game needs its own row, since no rule reduces "puzzle-games" to "games".
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kCategories = {{
    {"business", "Business"},
    {"developer-tools", "Developer Tools"},
    {"education", "Education"},
    {"entertainment", "Entertainment"},
    {"finance", "Finance"},
    {"games", "Games"},
    {"graphics-design", "Graphics & Design"},
    {"healthcare-fitness", "Health & Fitness"},
    {"lifestyle", "Lifestyle"},
    {"medical", "Medical"},
    {"music", "Music"},
    {"news", "News"},
    {"photography", "Photography"},
    {"productivity", "Productivity"},
    {"reference", "Reference"},
    {"social-networking", "Social Networking"},
    {"sports", "Sports"},
    {"travel", "Travel"},
    {"utilities", "Utilities"},
    {"video", "Video"},
    {"weather", "Weather"},
    {"action-games", "Games"},
    {"adventure-games", "Games"},
    {"arcade-games", "Games"},
    {"board-games", "Games"},
    {"card-games", "Games"},
    {"casino-games", "Games"},
    {"dice-games", "Games"},
    {"educational-games", "Games"},
    {"family-games", "Games"},
    {"kids-games", "Games"},
    {"music-games", "Games"},
    {"puzzle-games", "Games"},
    {"racing-games", "Games"},
    {"role-playing-games", "Games"},
    {"simulation-games", "Games"},
    {"sports-games", "Games"},
    {"strategy-games", "Games"},
    {"trivia-games", "Games"},
    {"word-games", "Games"},
}};

// Each word's first character upper case and the rest lower case; words are separated by
// white space, which is kept as it stands.
std::string capitalised(std::string_view s) {
    // Casing goes by code point, not by byte, so a letter of several bytes is changed whole.
    std::u32string cps = text::codePoints(s);
    std::string out;
    bool atWordStart = true;
    for (char32_t c : cps) {
        std::string one = text::fromCodePoints(std::u32string(1, c));
        if (text::isWhitespace(c)) {
            out += one;
            atWordStart = true;
        } else if (atWordStart) {
            out += text::uppercased(one);
            atWordStart = false;
        } else {
            out += text::lowercased(one);
        }
    }
    return out;
}

}  // namespace

std::string AppInfo::categoryName(std::string_view identifier) {
    std::string rest;
    // Drops the prefix wherever it occurs and copies the other bytes. Near the end substr returns
    // a shorter piece, so the comparison fails there without reading past the text.
    for (size_t i = 0; i < identifier.size();) {
        if (identifier.substr(i, kPrefix.size()) == kPrefix) {
            i += kPrefix.size();
        } else {
            rest.push_back(identifier[i]);
            ++i;
        }
    }
    for (const auto& [id, name] : kCategories)
        if (id == rest) return std::string(name);
    // Reached by an empty identifier and by one that is the prefix alone.
    if (rest.empty()) return {};
    // For example, "public.app-category.home-audio" is "home-audio" by now, becomes "home audio"
    // here and comes back as "Home Audio".
    for (char& c : rest)
        if (c == '-') c = ' ';
    return capitalised(rest);
}

Json toJson(const AppInfo& app) {
    return Json{{"id", app.id}, {"name", app.name}, {"category", app.category}, {"icon", app.icon}};
}

void decode(const Json& j, AppInfo& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    AppInfo a;
    a.id = r.require<std::string>("id");
    a.name = r.require<std::string>("name");
    a.category = r.require<std::string>("category");
    a.icon = r.require<std::string>("icon");
    // Assigned last, so a throw above leaves the caller's entry as it was.
    out = std::move(a);
}

namespace AppInventory {

std::string encode(const std::vector<AppInfo>& apps) {
    try {
        Json list = Json::array();
        for (const auto& app : apps) list.push_back(toJson(app));
        return json::write(list, json::Style::compact);
    } catch (const std::exception&) {
        return "[]";
    }
}

std::vector<AppInfo> decode(std::string_view bytes) {
    try {
        std::vector<AppInfo> apps;
        quindle::decode(json::parse(bytes), apps, JsonContext{});
        return apps;
    } catch (const std::exception&) {
        return {};
    }
}

// Tells an empty list from unreadable bytes, which decode gives back alike: "[]" yields an empty
// vector, broken text no value.
std::optional<std::vector<AppInfo>> read(std::string_view bytes) {
    try {
        std::vector<AppInfo> apps;
        quindle::decode(json::parse(bytes), apps, JsonContext{});
        return apps;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace AppInventory

}  // namespace quindle
