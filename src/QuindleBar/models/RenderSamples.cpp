/*
 * Builds the one set of sample data that the screenshots draw from. Plain values are defaults in
 * the header; those composed from other samples or from the program's own texts are filled in
 * here, on the first call of fixed().
 */
#include "models/RenderSamples.h"

#include "base/Version.h"
#include "rules/StarterSets.h"

namespace quindle {

const RenderSamples& RenderSamples::fixed() {
    // A static local is set up once, even when threads race to the first call; the lambda allows
    // it to be filled in step by step and still be const.
    static const RenderSamples samples = [] {
        RenderSamples s;
        const std::string& member = s.memberEmail;
        const std::string& guardian = s.guardianEmail;
        // Apart from the install line, these sentences repeat those of answer() in
        // RehearsalOnboarding.cpp. Nothing ties the two together, so a change of wording has to be
        // made in both.
        s.protectStates = {
            {"install", true, "Quindle is installed.", ""},
            {"account", true, "This Mac is on " + member + ".", ""},
            // A new wizard model still holds the default starter choice.
            {"rules", true, StarterSets::Choice{}.sentence(), ""},
            {"guardian", true, "Invitation sent to " + guardian + ".", ""},
            {"keyboard", true, "On.", ""},
            {"guardianAccount", true, "Made. Its password is ready for " + guardian + " on their page.", ""},
            {"guardianConfirms", false,
             "Waiting for " + guardian +
                 " to confirm the administrator password on their page. You can carry on: what you chose is "
                 "blocked now, and you stay an administrator until they do.",
             "My Zorivode is here"},
            {"management", false,
             "Approve it in System Settings, under Device Management. It turns on Recovery Lock and keeps "
             "Quindle's settings in place.",
             "Open System Settings"},
        };
        // The third title contains the current version, so that image changes with each version.
        s.progressPhases = {
            {"Your administrator password", true},
            {"Stopping any earlier Quindle", true},
            {"Copying Quindle " + std::string(Version::current) + " into Applications", true},
            {"Updating Quindle's background service", true},
            {"Making sure Quindle is ready", false},
        };
        s.breaks.enabled = true;
        s.breaks.credit = 720;
        s.breaks.required = 900;
        s.breaks.window = 3600;
        s.breaks.warn = 300;
        s.breaks.idle = 120;
        // Follows from the two values above: 900 required less 720 credited leaves 180 seconds.
        // Change them together, or the still contradicts itself.
        s.breaks.needed = 180;
        s.breaks.grace = {180, 120, 60};
        s.breaks.presenceAge = 4;
        s.breaks.humanIdle = 40;
        return s;
    }();
    return samples;
}

}  // namespace quindle
