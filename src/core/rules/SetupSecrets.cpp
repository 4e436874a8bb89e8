/*
 * Puts secrets on show with the time they appeared and takes them down again, either at a moment
 * of the set-up or by age. The two slots are filled separately but cleared by the same rules.
 */
#include "rules/SetupSecrets.h"

#include <utility>

namespace quindle {

void SetupSecrets::show(std::string label, std::string value, Date at) {
    card = Shown{std::move(label), std::move(value), at};
}

void SetupSecrets::showInPerson(std::string value, Date at) {
    inPerson = Shown{"Administrator password", std::move(value), at};
}

bool SetupSecrets::clears(Moment moment) { return moment != Moment::workerEnded; }

void SetupSecrets::pass(Moment moment) {
    if (!clears(moment)) return;
    card.reset();
    inPerson.reset();
}

void SetupSecrets::expire(Date now) {
    // The limit is inclusive: a secret shown 599 seconds ago stays, one shown 600 seconds ago
    // goes.
    auto over = [&](const std::optional<Shown>& shown) { return shown && now - shown->at >= lasts; };
    if (over(card)) card.reset();
    if (over(inPerson)) inPerson.reset();
}

}  // namespace quindle
