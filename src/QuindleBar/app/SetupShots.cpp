/*
 * Fills the screenshot tool's table with makers that turn fixed sample data, or the set-up model
 * handed over in the context, into widgets. Nothing is built when `addSetupShots` runs: it only
 * stores closures, and a widget comes into being when its maker is called with a context. The
 * sidebar needs nothing from that context, the two cards need its set-up model and give nullptr
 * without one, and the installer views take its render modes and sample phases.
 */
#include "app/SetupShots.h"

#include <algorithm>

#include "app/Shots.h"
#include "install/InstallerView.h"
#include "models/SetupModel.h"
#include "setup/InPersonPasswordCard.h"
#include "setup/SetupSidebar.h"
#include "setup/StopProtectingCard.h"

namespace quindle {

SetupLayout::Sidebar sampleSetupSidebar(bool unlocked) {
    SetupLayout::Sidebar s;
    const SetupStep done[] = {SetupStep::keyboard, SetupStep::you, SetupStep::guardian};
    s.rows.push_back({SetupStep::maintenance, true, false});
    // Skips the first two entries of `setupRun`, so the run must hold at least two; the
    // maintenance row is pushed by hand above because it is the selected one.
    for (auto it = setupRun.begin() + 2; it != setupRun.end(); ++it)
        s.rows.push_back({*it, false, std::find(std::begin(done), std::end(done), *it) != std::end(done)});
    s.rowsReact = true;
    s.lock = unlocked ? SetupLayout::Lock::unlocked : SetupLayout::Lock::button;
    s.lockEnabled = !unlocked;
    return s;
}

void addSetupShots(Shots::Makers& makers) {
    // `try_emplace` leaves a key that is already there alone, so a maker registered earlier wins
    // over the one here.
    auto keep = [&makers](const std::string& key, Shots::Maker maker) { makers.try_emplace(key, std::move(maker)); };
    for (bool unlocked : {false, true}) {
        const std::string key = unlocked ? "sidebar-setup-unlocked" : "sidebar-setup";
        keep(key, [unlocked](const Shots::Context&) -> QWidget* {
            auto* sidebar = new SetupSidebar({});
            sidebar->setState(sampleSetupSidebar(unlocked));
            return sidebar;
        });
    }
    // The stop card follows the Mac's own facts, which the renderer has the set-up model gather.
    keep("stopcard", [](const Shots::Context& c) -> QWidget* {
        return c.setupModel ? new StopProtectingCard(*c.setupModel) : nullptr;
    });
    // The installer's states, each on a fresh model that lives as long as its view.
    struct Installer {
        const char* piece;
        bool finished;
        bool fresh;
    };
    for (const Installer& state : {Installer{"progress", false, false}, Installer{"update-ready", true, false},
                                   Installer{"fresh-ready", true, true}}) {
        // `state` is captured by value because the list it comes from is gone once the loop ends.
        // The piece "update-ready" gives the key "installer-update-ready".
        keep(std::string("installer-") + state.piece, [state](const Shots::Context& c) -> QWidget* {
            auto* model = new SetupModel(SetupModel::Options::standard(DaemonConnection::standard()));
            model->setRenderModes(c.modes);
            std::vector<SetupModel::Phase> phases;
            for (const auto& p : state.finished ? c.samples.finishedPhases : c.samples.progressPhases)
                phases.push_back({p.title, p.done});
            model->setPhases(std::move(phases));
            if (state.finished) {
                model->setInstallFinished(true);
                model->setInstallWasFresh(state.fresh);
            }
            auto* view = new InstallerView(*model);
            // The model has no parent, so the view's end is what frees it; `destroyed` comes after
            // InstallerView's own destructor has run, so the view never outlives its model.
            QObject::connect(view, &QObject::destroyed, model, &QObject::deleteLater);
            return view;
        });
    }
    keep("setup-079-card",
                [](const Shots::Context& c) -> QWidget* {
                    return c.setupModel ? new InPersonPasswordCard(*c.setupModel) : nullptr;
                });
}

}  // namespace quindle
