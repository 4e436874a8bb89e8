#pragma once
// Merges an edit of one set's rules onto the rules in force, three ways: `current` (in force
// now), `base` (what the edit started from) and `asked` (what the edit asks for). Only what the
// edit changed is carried, and of the four numbers only changes in the loosening direction.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quindle::Relaxing {

struct Numbers {
    std::vector<std::vector<std::string>> week;  ///< one list per day; only compared
    int64_t access = 0;
    int64_t perDay = 0;
    int64_t cooldown = 0;
    int64_t pause = 0;
    std::optional<int64_t> budget;
    bool budgetWeekly = false;
    bool earned = false;

    bool operator==(const Numbers&) const = default;
};

/// `current` with the loosening number changes, and every week and budget change, of `asked`
/// against `base`.
Numbers numbers(const Numbers& current, const Numbers& base, const Numbers& asked);

/// `current` without the members the edit removed (in `base`, not in `asked`); additions are
/// not carried.
template <class Set>
Set members(const Set& current, const Set& base, const Set& asked) {
    Set out;
    for (const auto& member : current)
        if (!(base.count(member) > 0 && asked.count(member) == 0)) out.insert(member);
    return out;
}

}  // namespace quindle::Relaxing
