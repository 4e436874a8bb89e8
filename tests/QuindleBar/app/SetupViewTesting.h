#pragma once
// The set-up model's fixture (SetupTesting.h) for the tests that show the set-up window's pages:
// the Maintenance page reads its release feed from where nothing listens, and stills show the
// application's images from the built bundle.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "SetupTesting.h"
#include "ground/Bundle.h"
#include "models/Updater.h"
#include "setup/MaintenancePage.h"

namespace quindle::test {

class SetupViewFixture : public SetupFixture {
protected:
    SetupViewFixture() {
        // The Overview page reads the release feed when shown: here from where nothing listens.
        Updater::Options quiet;
        quiet.feed = "http://127.0.0.1:9/release.json";
        quiet.rootPrefix = root.path().string();
        quiet.home = root.path();
        quiet.toolLimit = 5;
        quietUpdater_ = std::make_unique<Updater>(quiet);
        MaintenancePage::useUpdater(quietUpdater_.get());
#ifdef QUINDLEBAR_BUNDLE
        // Stills show the application's images (its icon in the sidebar's header) as the
        // application does: from the built bundle, the main one while the test draws.
        if (std::getenv("QUINDLE_SHOTS_DIR")) Bundle::useAsMain(std::filesystem::path(QUINDLEBAR_BUNDLE));
#endif
    }
    ~SetupViewFixture() override {
        // Sessions still open end with the model, before the pages' updater goes.
        forgetModel();
        MaintenancePage::useUpdater(nullptr);
#ifdef QUINDLEBAR_BUNDLE
        if (std::getenv("QUINDLE_SHOTS_DIR")) Bundle::useAsMain(std::nullopt);
#endif
    }

private:
    std::unique_ptr<Updater> quietUpdater_;
};

}  // namespace quindle::test
