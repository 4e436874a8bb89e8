#pragma once
// Ready-made sets for a new user, and the choice made in the first-run onboarding.
//
// The onboarding builds a `Choice`, shows its sentence and sends it as JSON to the root set-up
// worker, which reads it back and applies it to the settings it writes. The JSON form has nine
// keys, all written and all required on reading (unknown keys are ignored):
//
//   {"access":900,"adult":true,"cooldown":3600,"oneSet":false,"pause":300,"perDay":2,
//    "sets":["social","streaming"],"waiting":21600,"when":"anyTime"}

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "rules/SetLevel.h"
#include "rules/Settings.h"
#include "rules/SiteSet.h"
#include "rules/Week.h"

namespace quindle::StarterSets {

struct Starter {
    std::string key;                    ///< lower case; names the set made from it
    std::string name;                   ///< shown to the user
    std::vector<std::string> services;  ///< service preset names whose host names it takes
    std::vector<std::string> loose;     ///< further host names of no preset
    std::string blurb;

    /// The presets' names in order, then the loose names, each once; unknown presets give none.
    std::vector<std::string> sites() const;

    bool operator==(const Starter&) const = default;
};

/// The hours at which starter sets may be opened. The raw value (JSON form) is the case name.
enum class When { anyTime, evenings, outsideWork, weekends };

namespace when {

inline constexpr std::array<When, 4> allCases = {When::anyTime, When::evenings, When::outsideWork, When::weekends};

std::string_view rawValue(When w);
/// The case whose word is exactly the text (case included), else nothing.
std::optional<When> fromRawValue(std::string_view text);
std::string_view title(When w);   ///< "Any time"
std::string_view phrase(When w);  ///< "at any hour", as it reads in the sentence
Week week(When w);

}  // namespace when

struct Choice {
    std::vector<std::string> sets = {"social", "streaming"};  ///< starter keys, in order
    int64_t access = 900;      ///< seconds of one access
    int64_t perDay = 2;
    When when = When::anyTime;
    int64_t cooldown = 3600;   ///< seconds
    int64_t pause = 300;       ///< seconds
    int64_t waiting = 21600;   ///< seconds a loosening change waits
    bool adult = true;         ///< the adult-site list and forced Safe Search
    bool oneSet = false;       ///< one set for all the starters instead of one per starter

    /// The level whose numbers the choice's four numbers match; any choice of 0 a day is closed.
    std::optional<SetLevel> level() const;
    /// Takes the level's four numbers; the other fields stay.
    void use(SetLevel level);
    /// One set per chosen starter, named by its key. `oneSet` plays no part here.
    std::vector<SiteSet> siteSets() const;
    /// The choice in one sentence for the user.
    std::string sentence() const;
    /// Seconds as the sentence words them: "15 minutes", "1 hour", "2 hours".
    static std::string longText(int64_t seconds);

    /// Compact JSON with sorted keys.
    std::string json() const;
    /// Throws JsonError when a key is missing, of the wrong type, or "when" is no known word.
    static Choice parse(std::string_view bytes);

    bool operator==(const Choice&) const = default;
};

/// The six starters in catalogue order.
const std::vector<Starter>& all();
/// The first starter whose key is exactly the text.
std::optional<Starter> named(std::string_view key);
/// A copy of the settings with the choice's sets in place of the old ones, its loosening delay,
/// its adult-site choice for both the list and Safe Search, and the DNS proxy on.
Settings apply(const Choice& choice, const Settings& settings);

}  // namespace quindle::StarterSets

namespace quindle {

Json toJson(StarterSets::When w);
void decode(const Json& j, StarterSets::When& out, const JsonContext& ctx);
Json toJson(const StarterSets::Choice& c);
void decode(const Json& j, StarterSets::Choice& out, const JsonContext& ctx);

}  // namespace quindle
