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
#include "app/QuindleBarApp.h"
#include "app/SetupWindow.h"
#include "ground/Model.h"
#include "settings/BlockingPane.h"
#include "ui/Look.h"

int main(int argc, char** argv) {
    using namespace quindle;
    const LaunchArguments arguments = LaunchArguments::read(std::vector<std::string>(argv + 1, argv + argc));

    // The set-up model runs the program this way to read a fresh grant: nothing else may happen.
    if (arguments.keyboardCheck) {
        const bool granted = platform::InputMonitoring::granted(Model::Options::standard().rootPrefix);
        std::fputs(granted ? "granted\n" : "no\n", stdout);
        return 0;
    }

    QApplication application(argc, argv);
    application.setApplicationName("QuindleBar");
    application.setQuitOnLastWindowClosed(false);
    ui::Look::install();

    AppSetup setup;
    AppInstall install;
    SetupWindow::configure({.install = &install});
    DesktopServices services(Model::Options::standard().rootPrefix);
    AppProcess process(&services, &setup);
    BlockingPane::plugIn(process);
    std::unique_ptr<Model> model;
    std::unique_ptr<QuindleBarApp> bar;
    // Once the event loop runs, as the Mac's "did finish launching".
    QTimer::singleShot(0, &application, [&] {
        const LaunchMode mode = runLaunch(arguments, setup, install, process);
        // A developer mode runs on its own model and windows: no menu-bar item, and no
        // followers that would run Shortcuts, hide applications or restart the Dock.
        if (mode == LaunchMode::secondInstance || mode == LaunchMode::developer) return;
        Model::Options options = Model::Options::standard();
        options.followers = services.followers();
        model = std::make_unique<Model>(std::move(options));
        bar = std::make_unique<QuindleBarApp>(*model, platform::StatusItem::make(), setup);
    });
    const int status = application.exec();
    bar.reset();
    model.reset();
    return status;
}
