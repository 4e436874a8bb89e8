#pragma once
// The fixed sample data of the onboarding, set-up and installer screenshots: plainly fictitious
// addresses, a session, the wizard's protect steps and the installer's phases. Nothing here is
// real or reaches the daemon, the web service or the Mac; the screenshot tool alone reads it (and
// the wizard's rehearsal, which changes nothing, takes the same sample password).
//
//   model.email = RenderSamples::fixed().memberEmail;

#include <string>
#include <vector>

#include "changes/Snapshot.h"

namespace quindle {

struct RenderSamples {
    std::string memberEmail = "alex@example.com";
    std::string returningEmail = "sam@example.com";
    std::string guardianEmail = "robin@example.net";
    std::string sessionToken = "t";
    std::string emailCode = "418";  ///< as typed so far
    std::vector<std::string> accountSets{"social", "streaming"};
    /// The sample Zorivode password of the renders and the rehearsal; never a live one.
    std::string guardianPassword = "copper meadow bridge falcon fig quill";

    /// One step of the wizard's protect screen; steps without a state have not started.
    struct ProtectState {
        std::string step;  ///< the protect step's raw value ("install", ...)
        bool done = true;  ///< else the step waits for the user
        std::string text;
        std::string action;  ///< the button of a waiting step
    };
    /// In step order: six done, two waiting; "fileVault" and "browsers" have none.
    std::vector<ProtectState> protectStates;

    /// One phase of the installer's progress page.
    struct Phase {
        std::string title;
        bool done = false;
    };
    /// The "progress" sample: four phases done, the fifth under way.
    std::vector<Phase> progressPhases;
    /// The "update-ready" and "fresh-ready" samples: one finished phase.
    std::vector<Phase> finishedPhases{{"x", true}};

    /// The Breaks pane's still: breaks on, 12 of 15 min away in this hour, presence reported a
    /// moment ago, the rules' default grace steps.
    Snapshot::Breaks breaks;

    /// The one set of samples, the same in every image.
    static const RenderSamples& fixed();
};

}  // namespace quindle
