#pragma once
// The set-up model's fixture (SetupTesting.h) for the tests that show the set-up window's pages:
// stills show the application's images from the built bundle.

#include <cstdlib>
#include <filesystem>

#include "SetupTesting.h"
#include "TestPaths.h"
#include "ground/Bundle.h"

namespace quindle::test {

class SetupViewFixture : public SetupFixture {
protected:
    SetupViewFixture() {
#ifdef QUINDLE_WITH_APP
        // Stills show the application's images (its icon in the sidebar's header) as the
        // application does: from the built bundle, the main one while the test draws.
        if (std::getenv("QUINDLE_SHOTS_DIR")) Bundle::useAsMain(std::filesystem::path(appBundle()));
#endif
    }
    ~SetupViewFixture() override {
        // Sessions still open end with the model, before the pages' updater goes.
        forgetModel();
#ifdef QUINDLE_WITH_APP
        if (std::getenv("QUINDLE_SHOTS_DIR")) Bundle::useAsMain(std::nullopt);
#endif
    }
};

}  // namespace quindle::test
