/*
 * Turns a level into its four numbers and its words, and turns numbers or words back into a level.
 * One table of constants feeds the accessors, the name lookup, the match on numbers and the JSON
 * form, so a changed number or name carries through to all of them. Reading JSON goes through the
 * same exact-text lookup as command words.
 */
#include "rules/SetLevel.h"

namespace quindle::setLevel {

namespace {

struct Numbers {
    int64_t access, perDay, cooldown, pause;
    std::string_view raw, blurb;
};

// The entries are static, so the returned reference and its string views stay valid for the whole
// run. A value outside the enum falls through to the closed entry, the strictest one.
const Numbers& numbers(SetLevel level) {
    static const Numbers gentle{1800, 6, 900, 60, "gentle", "30 min at a time, 6 a day, 15 min cooldown, 1 min pause"};
    static const Numbers patient{900, 2, 3600, 300, "patient", "15 min at a time, twice a day, 1 h cooldown, 5 min pause"};
    // What makes a closed set closed is its count of 0; the rest are patient's numbers.
    static const Numbers closed{900, 0, 3600, 300, "closed", "stays closed until your Zorivode changes it"};
    switch (level) {
        case SetLevel::gentle: return gentle;
        case SetLevel::patient: return patient;
        case SetLevel::closed: break;
    }
    return closed;
}

}  // namespace

int64_t access(SetLevel level) { return numbers(level).access; }
int64_t perDay(SetLevel level) { return numbers(level).perDay; }
int64_t cooldown(SetLevel level) { return numbers(level).cooldown; }
int64_t pause(SetLevel level) { return numbers(level).pause; }
std::string_view rawValue(SetLevel level) { return numbers(level).raw; }
std::string_view blurb(SetLevel level) { return numbers(level).blurb; }

std::optional<SetLevel> fromRawValue(std::string_view text) {
    for (SetLevel level : allCases)
        if (rawValue(level) == text) return level;
    return std::nullopt;
}

std::string title(SetLevel level) {
    std::string t(rawValue(level));
    // The shift works because each raw value starts with a lower-case ASCII letter: 'g' becomes
    // 'G'.
    t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

// A count of 0 decides alone, so 1800, 0, 900, 60 is closed although three numbers are gentle's.
// Otherwise all four must match: 900, 2, 3600, 300 is patient, but a pause of 299 gives nothing.
std::optional<SetLevel> of(int64_t access, int64_t perDay, int64_t cooldown, int64_t pause) {
    if (perDay == 0) return SetLevel::closed;
    for (SetLevel level : {SetLevel::patient, SetLevel::gentle}) {
        const Numbers& n = numbers(level);
        if (access == n.access && perDay == n.perDay && cooldown == n.cooldown && pause == n.pause) return level;
    }
    return std::nullopt;
}

// Relies on the enum being declared loosest first; reordering its cases would change the answers.
bool tighter(SetLevel a, SetLevel than) { return static_cast<int>(than) < static_cast<int>(a); }

}  // namespace quindle::setLevel

namespace quindle {

Json toJson(SetLevel level) { return Json(std::string(setLevel::rawValue(level))); }

void decode(const Json& j, SetLevel& out, const JsonContext& ctx) {
    std::string raw;
    decode(j, raw, ctx);
    auto level = setLevel::fromRawValue(raw);
    // Thrown before the assignment below, so a bad word leaves `out` as it was.
    if (!level) throw JsonError("\"" + raw + "\" at " + ctx.where() + " is not a level (gentle, patient or closed).");
    out = *level;
}

}  // namespace quindle
