/*
 * Turns the choice made at first run into settings. A `Starter` names service presets and loose
 * hosts, which `sites` flattens into one list; `Choice::siteSets` looks up the chosen starters and
 * gives each its own `SiteSet` with the shared numbers and hours; `apply` puts those sets into a
 * copy of the settings. `sentence` describes the same choice in words, through the same lookup, so
 * the text and the sets name the same starters. `json` and `parse` carry the choice between
 * processes as text.
 */
#include "rules/StarterSets.h"

#include <algorithm>

#include "base/Text.h"
#include "rules/SitePresets.h"

namespace quindle::StarterSets {

namespace {

// The linear search keeps the first occurrence and the order of arrival, which a set would lose.
// The lists are a few dozen names at most.
void appendNew(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

void replaceFirst(std::string& s, std::string_view what, std::string_view with) {
    if (auto at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

/// The starters a choice names, in its order; unknown keys are passed over, repeats repeat.
std::vector<Starter> chosen(const Choice& choice) {
    // `named` returns a copy, so moving out of it leaves the catalogue whole.
    std::vector<Starter> starters;
    for (const auto& key : choice.sets)
        if (auto s = named(key)) starters.push_back(std::move(*s));
    return starters;
}

}  // namespace

std::vector<std::string> Starter::sites() const {
    // For "news" this gives four names from the first preset, two from the second and three loose
    // ones, nine in all. Service names must match a preset's name exactly, or they add nothing.
    std::vector<std::string> list;
    for (const auto& service : services)
        if (auto preset = SitePresets::named(service))
            for (const auto& site : preset->sites) appendNew(list, site);
    for (const auto& site : loose) appendNew(list, site);
    return list;
}

const std::vector<Starter>& all() {
    // The six keys are also ids in the category catalogue, but the two are separate: a set made
    // from a starter holds host names and leaves `categories` empty.
    static const std::vector<Starter> starters = {
        {"social", "Social", {"Instagram", "TikTok", "X (Twitter)", "Facebook", "Threads", "Snapchat"}, {},
         "Instagram, TikTok, X, Facebook and more"},
        {"streaming", "Streaming", {"YouTube", "Netflix", "Twitch"}, {"primevideo.com", "www.primevideo.com"},
         "YouTube, Netflix, Twitch, Prime Video"},
        {"news", "News", {"BBC News", "Zorivode"}, {"cnn.com", "www.cnn.com", "edition.cnn.com"},
         "BBC News, CNN, The Zorivode"},
        {"games", "Games", {},
         {"steampowered.com", "store.steampowered.com", "steamcommunity.com", "roblox.com", "www.roblox.com",
          "epicgames.com", "www.epicgames.com"},
         "Steam, Roblox, Epic Games"},
        {"shopping", "Shopping", {"Amazon", "eBay"}, {"etsy.com", "www.etsy.com"}, "Amazon, eBay, Etsy"},
        {"forums", "Reddit and forums", {"Reddit", "Hacker News"}, {"quora.com", "www.quora.com"},
         "Reddit, Quora, Hacker News"},
    };
    return starters;
}

std::optional<Starter> named(std::string_view key) {
    for (const auto& s : all())
        if (s.key == key) return s;
    return std::nullopt;
}

namespace when {

namespace {

struct Info {
    std::string_view raw, title, phrase;
};

// The table behind `rawValue`, `title` and `phrase`. The entries are static, so the returned
// reference and its views stay valid after the call. Weekends is returned after the switch so that
// each path returns a value; a new case needs its own branch here and in `week`, or it would read
// as weekends.
const Info& info(When w) {
    static const Info anyTime{"anyTime", "Any time", "at any hour"};
    static const Info evenings{"evenings", "Evenings", "from 6 pm to 10 pm"};
    static const Info outsideWork{"outsideWork", "Outside work", "outside 9 to 5 on weekdays"};
    static const Info weekends{"weekends", "Weekends", "at weekends"};
    switch (w) {
        case When::anyTime: return anyTime;
        case When::evenings: return evenings;
        case When::outsideWork: return outsideWork;
        case When::weekends: break;
    }
    return weekends;
}

}  // namespace

std::string_view rawValue(When w) { return info(w).raw; }
std::string_view title(When w) { return info(w).title; }
std::string_view phrase(When w) { return info(w).phrase; }

std::optional<When> fromRawValue(std::string_view text) {
    // Goes through `allCases`, so a case left out of that array could be written to JSON but not
    // read back.
    for (When w : allCases)
        if (rawValue(w) == text) return w;
    return std::nullopt;
}

Week week(When w) {
    // Times are minutes from midnight: 1440 is the end of the day, and 1080 to 1320 is 18:00 to
    // 22:00.
    const std::vector<TimeRange> allDay = {{0, 1440}};
    switch (w) {
        case When::anyTime: return Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, allDay);
        case When::evenings: return Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, {{1080, 1320}});
        case When::outsideWork: {
            // Open until 540 (9:00) and again from 1020 (17:00). The seven lists run from Monday,
            // so the five working days come first and the weekend is open all day.
            const std::vector<TimeRange> outside = {{0, 540}, {1020, 1440}};
            return Week::fromDays({outside, outside, outside, outside, outside, allDay, allDay});
        }
        case When::weekends: break;
    }
    return Week::fromDaysHours({6, 7}, allDay);
}

}  // namespace when

std::optional<SetLevel> Choice::level() const { return setLevel::of(access, perDay, cooldown, pause); }

void Choice::use(SetLevel level) {
    // These are the same four numbers that `level` compares, so a field added to one must be added
    // to the other.
    access = setLevel::access(level);
    perDay = setLevel::perDay(level);
    cooldown = setLevel::cooldown(level);
    pause = setLevel::pause(level);
}

std::vector<SiteSet> Choice::siteSets() const {
    std::vector<SiteSet> result;
    for (const auto& starter : chosen(*this)) {
        // The last argument, 0, makes a reason optional. The constructor also fills in the default
        // days and hours, but the `week` set next takes their place. Before `::` the compiler
        // looks for namespaces and types only, so `when::week` is not confused with the field
        // `when` passed to it.
        SiteSet set(starter.key, starter.sites(), access, perDay, cooldown, pause, 0);
        set.week = when::week(when);
        result.push_back(std::move(set));
    }
    return result;
}

std::string Choice::longText(int64_t seconds) {
    // Whole hours are tested first, so 3600 reads "1 hour" and not "60 minutes". Other lengths
    // fall to minutes with the remainder dropped: 5400 gives "90 minutes" and 150 gives "2
    // minutes".
    if (seconds % 3600 == 0) {
        if (seconds >= 3600 && seconds < 7200) return "1 hour";
        return std::to_string(seconds / 3600) + " hours";
    }
    if (seconds >= 60 && seconds < 120) return "1 minute";
    return std::to_string(seconds / 60) + " minutes";
}

std::string Choice::sentence() const {
    std::vector<std::string> names;
    for (const auto& starter : chosen(*this)) names.push_back(starter.name);
    // An empty list, or one with unknown keys only, ends here; `names.back()` below needs at least
    // one name.
    if (names.empty()) return "Nothing gets managed time yet. You can add sets later.";

    std::string subject = names.back();
    // Three names read as "Social, Streaming and News": commas within the head, "and" before the
    // last.
    if (names.size() > 1) {
        std::vector<std::string> head(names.begin(), names.end() - 1);
        subject = text::join(head, ", ") + " and " + names.back();
    }
    const char* verb = names.size() == 1 ? "opens" : "open";
    std::string count = perDay == 1   ? "once a day"
                        : perDay == 2 ? "twice a day"
                                      : std::to_string(perDay) + " times a day";

    // The default choice reads: "Social and Streaming open for 15 minutes, twice a day, at any
    // hour, with an hour between and a 5 minute pause first."
    std::string s = subject + " " + verb + " for " + longText(access) + ", " + count + ", " +
                    std::string(when::phrase(when));

    std::vector<std::string> extras;
    // Lengths of 0 are left out altogether, so neither part is ever worded as "0 hours".
    if (cooldown >= 1) extras.push_back((cooldown == 3600 ? std::string("an hour") : longText(cooldown)) + " between");
    if (pause > 0) {
        // Used as an adjective, the unit loses its plural: "5 minutes" becomes "5 minute". A text
        // already in the singular has no match and stays as it is.
        std::string length = longText(pause);
        replaceFirst(length, "minutes", "minute");
        replaceFirst(length, "hours", "hour");
        extras.push_back("a " + length + " pause first");
    }
    if (!extras.empty()) s += ", with " + text::join(extras, " and ");
    return s + ".";
}

std::string Choice::json() const { return json::write(toJson(*this), json::Style::compact); }

Choice Choice::parse(std::string_view bytes) {
    Choice c;
    // The empty context is enough because a choice holds no dates, so no epoch is needed.
    decode(json::parse(bytes), c, {});
    return c;
}

Settings apply(const Choice& choice, const Settings& settings) {
    // Works on a copy, so the caller's settings stay as they were. Both adult filters follow the
    // choice in either direction: false turns them off even where they were on. The proxy is
    // switched on whatever the choice says.
    Settings s = settings;
    s.sets = choice.siteSets();
    s.looseningDelay = choice.waiting;
    s.blocklist = choice.adult;
    s.safeSearch = choice.adult;
    s.dnsProxy = true;
    return s;
}

}  // namespace quindle::StarterSets

namespace quindle {

Json toJson(StarterSets::When w) { return Json(std::string(StarterSets::when::rawValue(w))); }

void decode(const Json& j, StarterSets::When& out, const JsonContext& ctx) {
    std::string raw;
    decode(j, raw, ctx);
    // An unknown word throws with the text and its place in the document, before `out` is touched.
    auto w = StarterSets::when::fromRawValue(raw);
    if (!w)
        throw JsonError("\"" + raw + "\" at " + ctx.where() +
                        " is not an hours choice (anyTime, evenings, outsideWork or weekends).");
    out = *w;
}

Json toJson(const StarterSets::Choice& c) {
    return Json{
        {"sets", c.sets},       {"access", c.access},   {"perDay", c.perDay},
        {"when", toJson(c.when)}, {"cooldown", c.cooldown}, {"pause", c.pause},
        {"waiting", c.waiting}, {"adult", c.adult},     {"oneSet", c.oneSet},
    };
}

void decode(const Json& j, StarterSets::Choice& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // The defaults in `c` never survive, since each field is required. Assigning `out` at the end
    // keeps a failed read from leaving it half filled.
    StarterSets::Choice c;
    c.sets = r.require<std::vector<std::string>>("sets");
    c.access = r.require<int64_t>("access");
    c.perDay = r.require<int64_t>("perDay");
    c.when = r.require<StarterSets::When>("when");
    c.cooldown = r.require<int64_t>("cooldown");
    c.pause = r.require<int64_t>("pause");
    c.waiting = r.require<int64_t>("waiting");
    c.adult = r.require<bool>("adult");
    c.oneSet = r.require<bool>("oneSet");
    out = std::move(c);
}

}  // namespace quindle
