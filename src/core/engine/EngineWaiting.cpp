// What waits on someone other than the user while the keys are being handed to a Zorivode: the
// lines the `waiting` command, the status text and the snapshot show.

#include <string>
#include <vector>

#include "engine/Engine.h"

namespace quindle {

std::vector<std::string> Engine::guardianWaiting() const {
    const GuardianLink& link = settings.guardianService;
    const std::vector<HandOver> handOvers = state.handOvers();
    if (!link.isSet()) {
        // A Zorivode at the Mac: only the password they still have to type back is waited for.
        for (const HandOver& h : handOvers)
            if (h.kind == "password") return {std::string(inPersonPasswordLine)};
        return {};
    }
    std::vector<std::string> lines;
    if (!link.memberEmail.empty() && link.memberStatus != "verified") lines.push_back("Confirm your email address in Setup.");
    if (link.status == "invited") lines.push_back(link.guardianEmail + " hasn't accepted being your Zorivode yet.");
    if (link.status == "declined")
        lines.push_back(link.guardianEmail + " declined to be your Zorivode. Open Setup to ask someone else.");
    if (!link.pendingGuardian.empty()) {
        std::string line = link.pendingGuardian + " takes over as your Zorivode";
        if (link.pendingGuardianAt) line += " on " + when(*link.pendingGuardianAt);
        lines.push_back(line + ", unless " + link.guardianEmail + " objects.");
    }
    for (const HandOver& h : handOvers) {
        const std::string secret = h.kind == "password" ? "administrator password" : "recovery key";
        lines.push_back(h.offeredAt ? "Your Zorivode hasn't written down the " + secret + " yet."
                                    : "The " + secret + " is on its way to your Zorivode's page.");
    }
    return lines;
}

}  // namespace quindle
