#pragma once
// One-time secrets on show in the set-up window: at most one on the secret card and one
// administrator password shown to a Zorivode in person. A secret stays on show for ten minutes
// at most and disappears as soon as the situation it was shown for ends (the window closes,
// opens again or moves to another page); the root worker ending leaves it on show.

#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle {

struct SetupSecrets {
    struct Shown {
        std::string label;  ///< shown above the secret, e.g. "Administrator password"
        std::string value;
        Date at;            ///< when it was put on show

        bool operator==(const Shown&) const = default;
    };

    /// Moments of the set-up that concern shown secrets.
    enum class Moment { windowClosed, windowOpened, pageChanged, workerEnded };

    /// Seconds a secret stays on show.
    static constexpr double lasts = 600;

    std::optional<Shown> card;
    std::optional<Shown> inPerson;

    bool isEmpty() const { return !card && !inPerson; }

    /// Puts a secret on the card, replacing any.
    void show(std::string label, std::string value, Date at);
    /// Puts the administrator password on show for a Zorivode at the Mac, replacing any.
    void showInPerson(std::string value, Date at);
    void clearCard() { card.reset(); }
    void clearInPerson() { inPerson.reset(); }

    /// True for the moments that end the situation a secret was shown for.
    static bool clears(Moment moment);
    void pass(Moment moment);
    /// Hides each secret that has been on show for `lasts` seconds or more at `now`.
    void expire(Date now);

    bool operator==(const SetupSecrets&) const = default;
};

}  // namespace quindle
