// QuindleBar: the menu-bar application of the logged-in user.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "InputMonitoring.h"
#include "StatusItem.h"
#include "app/AppSeams.h"
#include "app/DesktopServices.h"
#include "app/Launch.h"
#include "app/Panes.h"
#include "app/QuindleBarApp.h"
#include "app/SetupWindow.h"
#include "ground/DaemonConnection.h"
#include "ground/Model.h"
#include "ground/SteadyClock.h"
#include "models/LoginAgent.h"
#include "models/MacChecks.h"
#include "models/ProfilePrompt.h"
#include "models/SetupModel.h"
#include "models/Updater.h"
#include "settings/BlockingPane.h"
#include "ui/Look.h"

int main(int argc, char** argv) {
    using namespace quindle;
    const LaunchArguments arguments = LaunchArguments::read(std::vector<std::string>(argv + 1, argv + argc));
    const std::string root = Model::Options::standardRootPrefix();

    // The set-up model runs the program this way to read a fresh grant: nothing else may happen.
    if (arguments.keyboardCheck) {
        const bool granted = platform::InputMonitoring::granted(root);
        std::fputs(granted ? "granted\n" : "no\n", stdout);
        return 0;
    }

    QApplication application(argc, argv);
    application.setApplicationName("QuindleBar");
    application.setQuitOnLastWindowClosed(false);
    ui::Look::install();

    // What the application is made of, each part handed the parts it uses.
    // The one steady clock every wait goes by, and the one wall clock every time shown is told by.
    QtSteadyClock steady;
    const SystemClock wall;
    // The one way to the daemon, and this Mac's probes (the set-up model's and the prompt's).
    const DaemonConnection daemon = DaemonConnection::standard();
    auto checks = std::make_shared<MacChecks>(MacChecks::standard(daemon));
    // The process as the set-up model and the launch agent end it, with no services of its own.
    auto quitting = std::make_shared<AppProcess>();
    // Installation and updates: the updater, the Chrome-profile prompt, the launch agent.
    Updater::Options updaterOptions = Updater::Options::standard();
    updaterOptions.steadyClock = &steady;
    Updater updater(std::move(updaterOptions));
    ProfilePrompt::Options promptOptions = ProfilePrompt::Options::standard(checks);
    promptOptions.clock = &steady;
    ProfilePrompt prompt(std::move(promptOptions));
    LoginAgent::Options agentOptions = LoginAgent::Options::standard(&prompt, quitting);
    agentOptions.clock = &steady;
    LoginAgent agent(std::move(agentOptions));
    auto install = std::make_shared<AppInstall>(agent, prompt, updater);
    // The set-up model, its window and its seam.
    SetupModel::Options setupOptions = SetupModel::Options::standard(daemon);
    setupOptions.checks = checks;
    setupOptions.process = quitting;
    setupOptions.install = install;
    setupOptions.updater = &updater;
    setupOptions.steadyClock = &steady;
    setupOptions.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &wall);
    SetupModel setupModel(std::move(setupOptions));
    // Made after the set-up model it follows, so that it goes first.
    SetupWindow setupWindow({.model = &setupModel, .install = install.get()});
    AppSetup setup(setupModel, &setupWindow);
    // The desktop services (presence, closed apps, the Shortcuts, the Dock) and the process.
    DesktopServices desktop(root, daemon);
    AppProcess process(&desktop, AppProcess::Developer{daemon, setup, setupModel, updater, &wall});
    // The settings window's panes, with what they lead to.
    SettingsPanes::PaneMakers panes = settingsPanes(setup, &desktop.presence());
    panes[SettingsPanes::Pane::blocking] = BlockingPane::maker(process);
    // The model and the menu-bar item with its windows, once the launch says they run.
    std::unique_ptr<Model> model;
    std::unique_ptr<QuindleBarApp> bar;
    // Once the event loop runs, as the Mac's "did finish launching".
    QTimer::singleShot(0, &application, [&] {
        const LaunchMode mode = runLaunch(arguments, setup, *install, process);
        // A developer mode runs on its own model and windows: no menu-bar item, and no
        // followers that would run Shortcuts, hide applications or restart the Dock.
        if (mode == LaunchMode::secondInstance || mode == LaunchMode::developer) return;
        Model::Options options = Model::Options::standard(daemon);
        options.followers = desktop.followers(updater);
        options.steadyClock = &steady;
        options.wallClock = &wall;
        model = std::make_unique<Model>(std::move(options));
        bar = std::make_unique<QuindleBarApp>(*model, platform::StatusItem::make(), setup,
                                              BarServices{&updater, panes});
    });
    const int status = application.exec();
    bar.reset();
    model.reset();
    return status;
}
