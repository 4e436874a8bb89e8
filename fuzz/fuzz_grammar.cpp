// Command words and typed sites reach these parsers straight from the control socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "base/Text.h"
#include "rules/Names.h"
#include "rules/Week.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto words = text::words(input);

    // An accepted duration lies between 0 and maxDuration, both included, and durationText must be
    // able to word it.
    if (auto seconds = parseDuration(input)) {
        if (*seconds < 0 || *seconds > maxDuration) __builtin_trap();
        durationText(*seconds);
    }
    if (auto range = TimeRange::parse(input)) {
        // Times are minutes of one day: the start is at most 1439 and the end may be 1440, so no
        // range is empty or runs past midnight.
        if (!(0 <= range->start && range->start < range->end && range->end <= 1440)) __builtin_trap();
        if (TimeRange::parse(range->text()) != range) __builtin_trap();
    }
    if (auto days = Weekday::parse(words)) Weekday::text(*days);
    if (auto week = Week::parse(words)) {
        if (Week::parse(week->words()) != week) __builtin_trap();
        week->text();
        // Both sides are built afresh from the same slots, so this also fails if fromSlots gives
        // differing weeks.
        if (!Week::fromSlots(week->slots()).isSubset(Week::fromSlots(week->slots()))) __builtin_trap();
        if (!week->intersection(*week).isSubset(*week)) __builtin_trap();
    }

    std::string site = names::cleanSite(input);
    // cleanSite can return text that is still no site, so the result is checked before it serves
    // as a rule.
    if (names::validSite(site)) {
        names::covers({site}, input);
        names::pathRule({site}, input, input);
    }
    names::validUser(input);
    names::validName(input);
    names::validApp(input);
    // Here the rules are the raw words, neither cleaned nor checked.
    names::pathRule(words, input, input);

    try {
        Week w;
        decode(json::parse(input), w, {});
        w.text();
        w.isSubset(w);
    } catch (const JsonError&) {
    }
    return 0;
}
