// install-walk: a first install from the disk image on a simulated Mac (QUINDLE_SIM_ROOT), driven
// through the set-up model as the installer window drives it, printing each progress line, notice
// and problem as it comes. The administrator dialog is the stand-in's (QUINDLE_AUTH_DIALOG), the
// Mac's tools the simulated ones; when launchd is told to hold the daemon's job, the walk starts
// the installed daemon as launchd would (unless <root>/daemon.pid names one started before), and
// writes its process id there.
//
//   install-walk "/Volumes/quindle 0.9.59/quindle.app"

#include <spawn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <QCoreApplication>
#include <QTimer>

#include "models/SetupModel.h"

extern char** environ;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* rootValue = std::getenv("QUINDLE_SIM_ROOT");
    if (argc != 2 || !rootValue) {
        std::cerr << "usage: QUINDLE_SIM_ROOT=<root> install-walk <Mac path of the app on its volume>\n";
        return 2;
    }
    const std::string root = rootValue;
    auto options = quindle::SetupModel::Options::standard(quindle::DaemonConnection::standard());
    options.bundlePath = root + argv[1];
    options.makeOnboarding = nullptr;
    quindle::SetupModel model(options);

    size_t shown = 0;
    QObject::connect(&model, &quindle::SetupModel::phasesChanged, [&] {
        const auto& phases = model.phases();
        for (; shown < phases.size() && phases[shown].done; ++shown) std::cout << "  [done] " << phases[shown].title << "\n";
        if (shown < phases.size()) std::cout << "  [....] " << phases[shown].title << "\n";
        std::cout.flush();
    });
    QObject::connect(&model, &quindle::SetupModel::noticeChanged, [&] {
        if (!model.notice().empty()) std::cout << "  notice: " << model.notice() << std::endl;
    });
    QObject::connect(&model, &quindle::SetupModel::problemChanged, [&] {
        if (!model.problem().empty()) std::cout << "  problem: " << model.problem() << std::endl;
    });

    // launchd's part: the job it was told to hold runs.
    pid_t daemon = 0;
    QTimer launchd;
    QObject::connect(&launchd, &QTimer::timeout, [&] {
        const std::string program = root + "/Library/quindle/quindled";
        // One daemon at a time: an earlier walk's daemon still runs.
        if (daemon != 0 || std::filesystem::exists(root + "/daemon.pid") ||
            !std::filesystem::exists(root + "/sim/launchd/studio.ostrel.quindle"))
            return;
        char* args[] = {const_cast<char*>(program.c_str()), nullptr};
        if (::posix_spawn(&daemon, program.c_str(), nullptr, nullptr, args, environ) != 0) daemon = 0;
        if (daemon == 0) return;
        std::ofstream(root + "/daemon.pid") << daemon << "\n";
        std::cout << "  (launchd holds the job now, and starts " << program.substr(root.size()) << ")" << std::endl;
    });
    launchd.start(100);

    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        model.checkInstalled();
        std::cout << (model.installed() ? "An update" : "A first install") << " from " << argv[1] << ":" << std::endl;
        model.installApp([&] {
            status = model.installFinished() ? 0 : 1;
            std::cout << (status == 0 ? "The install finished." : "The install did not finish.") << std::endl;
            app.exit(status);
        });
    });
    return app.exec();
}
