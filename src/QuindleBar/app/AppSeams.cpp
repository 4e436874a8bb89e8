#include "app/AppSeams.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <QCoreApplication>
#include <QTimer>

#include "ActivationPolicy.h"
#include "app/DesktopServices.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "base/Version.h"
#include "ground/Bundle.h"
#include "ground/Ejector.h"
#include "ground/Model.h"
#include "models/LoginAgent.h"
#include "models/ProfilePrompt.h"
#include "models/SetupModel.h"
#include "models/SetupReopen.h"
#include "models/Updater.h"
#include "onboarding/RehearsalWindow.h"

namespace quindle {

// The parts below the program that were given no seams of their own use these.
[[maybe_unused]] const bool ownSeamsSet = [] {
    OwnSeams::install = [] { return std::shared_ptr<InstallSeams>(std::make_shared<AppInstall>()); };
    OwnSeams::process = [] { return std::shared_ptr<ProcessSeams>(std::make_shared<AppProcess>()); };
    return true;
}();

// --- set-up --------------------------------------------------------------------------------------

AppSetup::AppSetup() = default;
AppSetup::~AppSetup() = default;
// The set-up model's own probes: the panel's card and the set-up window ask the same ones.
LocalChecks& AppSetup::localChecks() { return SetupModel::shared().checks(); }

void AppSetup::createShared() { SetupModel::shared(); }

std::optional<std::string> AppSetup::payloadPath() { return SetupModel::shared().payloadPath(); }
void AppSetup::unregisterOwnSafariExtension() { SetupModel::shared().unregisterOwnSafariExtension(); }
void AppSetup::loadLocal(std::function<void()> done) { SetupModel::shared().loadLocal(std::move(done)); }
std::string AppSetup::localVersion() { return SetupModel::shared().local().version; }
bool AppSetup::notSetUp() { return SetupModel::shared().notSetUp(); }
void AppSetup::go(const std::string& step) {
    if (auto named = setupStepNamed(step)) SetupModel::shared().go(*named);
}
void AppSetup::showWindow() { SetupWindow::show(); }
void AppSetup::showRehearsal() { RehearsalWindow::show(); }
std::optional<std::string> AppSetup::takeReopen() {
    if (auto step = SetupReopen::take()) return std::string(setupStepName(*step));
    return std::nullopt;
}

// --- installation and updates ----------------------------------------------------------------------

bool AppInstall::loginAgentWanted() { return LoginAgent::shared().wanted(); }
void AppInstall::leaveNote() { LoginAgent::shared().leaveNote(); }
bool AppInstall::takeNote() { return LoginAgent::shared().takeNote(); }
// When nothing was started the application simply keeps running.
void AppInstall::handOverAndQuit() { LoginAgent::shared().handOverAndQuit(); }
void AppInstall::sayInstalled() { LoginAgent::shared().sayInstalled(); }
void AppInstall::askProfileSoon() { ProfilePrompt::shared().askSoon(); }
void AppInstall::startUpdater() { Updater::shared().start(); }
bool AppInstall::runsUs() { return LoginAgent::shared().runsUs(); }

// --- the process ----------------------------------------------------------------------------------

AppProcess::AppProcess(DesktopServices* services, SetupSeams* setup) : services_(services), setup_(setup) {}
AppProcess::~AppProcess() = default;

void AppProcess::ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void AppProcess::becomeAccessory() {
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
}

std::string AppProcess::bundlePath() { return Bundle::main().path().string(); }
std::optional<std::string> AppProcess::bundleIdentifier() { return Bundle::main().identifier(); }
std::string AppProcess::rootPrefix() { return Model::Options::standard().rootPrefix; }

bool AppProcess::daemonInstalled() {
    std::error_code error;
    return std::filesystem::exists(rootPrefix() + "/Library/quindle/quindled", error);
}

bool AppProcess::anotherInstance() {
    if (!instance_) instance_ = std::make_unique<SingleInstance>(SingleInstance::standardAddress());
    return instance_->anotherRunning();
}

void AppProcess::reopenOther() {
    if (instance_) instance_->askToReopen();
}

void AppProcess::observeReopen(std::function<void()> reopen) {
    if (!instance_) instance_ = std::make_unique<SingleInstance>(SingleInstance::standardAddress());
    QObject::connect(instance_.get(), &SingleInstance::reopenAsked, instance_.get(), [reopen] { reopen(); });
    if (!instance_->listen())
        std::fprintf(stderr, "QuindleBar: cannot listen at %s\n", instance_->address().toLocal8Bit().constData());
}

void AppProcess::exit(int status) { QCoreApplication::exit(status); }

void AppProcess::runDeveloperMode(DeveloperMode mode, const LaunchArguments& arguments) {
    static AppSetup ownSetup;
    Renderer::start(mode, arguments, setup_ ? *setup_ : ownSetup);
}

void AppProcess::startPresence() {
    if (services_) services_->presence().start();
}
void AppProcess::startClosedApps() {
    if (services_) services_->closedApps().start();
}
void AppProcess::applyDockFade() {
    if (services_) services_->dockFade().apply();
}

void AppProcess::eject(const std::string& volume, std::chrono::milliseconds delay) {
    Ejector::ejectLater(rootPrefix(), volume, delay);
}

void AppProcess::after(std::chrono::milliseconds delay, std::function<void()> task) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
}

std::string AppProcess::version() { return std::string(Version::current); }

}  // namespace quindle
