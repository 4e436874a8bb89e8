/*
 * Starts from the rules in force and overwrites a field only where the edit moved away from its
 * own base, so changes made meanwhile to other fields survive.
 */
#include "changes/Relaxing.h"

namespace quindle::Relaxing {

Numbers numbers(const Numbers& current, const Numbers& base, const Numbers& asked) {
    Numbers out = current;
    // With a base of 900, asking 1200 is taken, while asking 600 leaves the current value.
    if (asked.access > base.access) out.access = asked.access;
    if (asked.perDay > base.perDay) out.perDay = asked.perDay;
    if (asked.cooldown < base.cooldown) out.cooldown = asked.cooldown;
    if (asked.pause < base.pause) out.pause = asked.pause;

    if (asked.week != base.week) {
        // Merging day by day needs three lists of equal length.
        if (asked.week.size() == base.week.size() && base.week.size() == current.week.size()) {
            for (size_t day = 0; day < asked.week.size(); ++day)
                if (asked.week[day] != base.week[day]) out.week[day] = asked.week[day];
        } else {
            out.week = asked.week;
        }
    }

    // The budget, its period and earned time are one choice: take them together or not at all.
    if (asked.budget != base.budget || asked.budgetWeekly != base.budgetWeekly || asked.earned != base.earned) {
        out.budget = asked.budget;
        out.budgetWeekly = asked.budgetWeekly;
        out.earned = asked.earned;
    }
    return out;
}

}  // namespace quindle::Relaxing
