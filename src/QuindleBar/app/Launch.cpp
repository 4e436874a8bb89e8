/*
 * Decides which way the program was started and runs what that start needs, through three seams.
 * The early exits come first: installer copy, second instance, developer mode. Past them the
 * background services start, and then the first matching case decides whether set-up is shown, an
 * announcement is made or an update is offered; later cases are not looked at.
 */
#include "app/Launch.h"

#include "ground/Bundle.h"

namespace quindle {

namespace {

/// Task A: the installation is announced once the menu bar has settled, then set-up is offered
/// when the Mac is not set up yet.
void announceInstalled(SetupSeams& setup, InstallSeams& install, ProcessSeams& process) {
    // The task runs after runLaunch has returned and holds references, so the seams must outlive
    // the delay. Whether the Mac is set up is asked then, not now.
    process.after(announceDelay, [&setup, &install] {
        install.sayInstalled();
        if (setup.notSetUp()) setup.showWindow();
    });
}

/// Task B: the installed tools are older or newer than this program: set-up offers the update.
void offerUpdate(SetupSeams& setup, ProcessSeams& process) {
    setup.loadLocal([&setup, &process] {
        if (setup.localVersion() != process.version()) setup.showWindow();
    });
}

}  // namespace

LaunchMode runLaunch(const LaunchArguments& arguments, SetupSeams& setup, InstallSeams& install,
                     ProcessSeams& process) {
    process.ignoreBrokenPipe();
    process.becomeAccessory();
    const bool developer = arguments.developer();
    const bool payload = setup.payloadPath().has_value();

    // Tested before the instance check, so an installer copy opens its window even while another
    // instance runs.
    if (!inApplications(process.bundlePath(), process.rootPrefix()) && payload && !developer) {
        setup.unregisterOwnSafariExtension();
        setup.showWindow();
        setup.loadLocal([] {});
        return LaunchMode::installerCopy;
    }

    if (process.bundleIdentifier() && !developer) {
        if (process.anotherInstance()) {
            process.reopenOther();
            process.exit(0);
            // Returning here keeps the launch from going on should the seam's exit come back to
            // its caller.
            return LaunchMode::secondInstance;
        }
        process.observeReopen([&setup] { setup.showWindow(); });
    }

    if (auto mode = developerMode(arguments)) {
        process.runDeveloperMode(*mode, arguments);
        return LaunchMode::developer;
    }

    process.startPresence();
    process.startClosedApps();
    process.applyDockFade();
    install.askProfileSoon();
    install.startUpdater();

    if (auto volume = ejectVolume(arguments.eject)) process.eject(*volume, ejectDelay);

    // A missing daemon outranks the arguments below: with `updated` set as well, set-up is shown
    // and no announcement is made.
    if (!process.daemonInstalled() && payload) {
        setup.showWindow();
        return LaunchMode::menuBar;
    }
    if (arguments.setup) {
        setup.showWindow();
        return LaunchMode::menuBar;
    }
    if (arguments.continueSetup) {
        setup.showWindow();
        // A Mac that is not set up yet stays at the window's own starting step instead of jumping
        // to the keyboard one.
        if (!setup.notSetUp()) setup.go("keyboard");
        return LaunchMode::menuBar;
    }
    if (arguments.updated) {
        if (install.loginAgentWanted()) {
            // The note has to be left before this process quits: a later start that reaches
            // takeNote below makes the announcement in its place.
            install.leaveNote();
            install.handOverAndQuit();
        } else {
            announceInstalled(setup, install, process);
        }
        return LaunchMode::menuBar;
    }
    if (auto step = setup.takeReopen()) {
        setup.showWindow();
        setup.go(*step);
        return LaunchMode::menuBar;
    }
    if (install.takeNote()) {
        announceInstalled(setup, install, process);
        return LaunchMode::menuBar;
    }
    if (payload) offerUpdate(setup, process);
    return LaunchMode::menuBar;
}

}  // namespace quindle
