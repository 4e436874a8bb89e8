/*
 * Passes the application's start-up and set-up calls on to the models, windows and desktop
 * services that do the work. The set-up and installation parts mostly forward to objects handed to
 * their constructors, with set-up steps travelling as names. The process part acts on the running
 * process itself and builds two helpers when they are first needed: the single-instance object,
 * shared by the calls that look for, wake and listen for another copy, and the renderer of the
 * developer modes. Desktop services, the set-up window and the developer services may be absent,
 * and calls that need them then do nothing.
 */
#include "app/AppSeams.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <QCoreApplication>
#include <QTimer>

#include "ActivationPolicy.h"
#include "app/DesktopServices.h"
#include "app/Renderer.h"
#include "app/Shots.h"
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

// --- set-up --------------------------------------------------------------------------------------

AppSetup::AppSetup(SetupModel& model, SetupWindow* window)
    : model_(model), window_(window), rehearsal_(std::make_unique<RehearsalWindow>(model.steadyClock())) {}
// Defined here because deleting the rehearsal window through its unique_ptr needs the complete
// type.
AppSetup::~AppSetup() = default;
// The set-up model's own probes: the panel's card and the set-up window ask the same ones.
LocalChecks& AppSetup::localChecks() { return model_.checks(); }

std::optional<std::string> AppSetup::payloadPath() { return model_.payloadPath(); }
void AppSetup::unregisterOwnSafariExtension() { model_.unregisterOwnSafariExtension(); }
void AppSetup::loadLocal(std::function<void()> done) { model_.loadLocal(std::move(done)); }
std::string AppSetup::localVersion() { return model_.local().version; }
bool AppSetup::notSetUp() { return model_.notSetUp(); }
// A name that matches no step is ignored and the model stays where it is.
void AppSetup::go(const std::string& step) {
    if (auto named = setupStepNamed(step)) model_.go(*named);
}
void AppSetup::showWindow() {
    if (window_) window_->show();
}
// Needs no null check, unlike the set-up window, since the constructor always makes the rehearsal
// window.
void AppSetup::showRehearsal() { rehearsal_->show(); }
// Gives the step as a name, the form go() takes, or nothing when no reopening step is held.
std::optional<std::string> AppSetup::takeReopen() {
    if (auto step = SetupReopen::take()) return std::string(setupStepName(*step));
    return std::nullopt;
}

// --- installation and updates ----------------------------------------------------------------------

AppInstall::AppInstall(LoginAgent& agent, ProfilePrompt& prompt, Updater& updater)
    : agent_(agent), prompt_(prompt), updater_(updater) {}

bool AppInstall::loginAgentWanted() { return agent_.wanted(); }
void AppInstall::leaveNote() { agent_.leaveNote(); }
bool AppInstall::takeNote() { return agent_.takeNote(); }
// When nothing was started the application simply keeps running.
void AppInstall::handOverAndQuit() { agent_.handOverAndQuit(); }
void AppInstall::sayInstalled() { agent_.sayInstalled(); }
void AppInstall::askProfileSoon() { prompt_.askSoon(); }
void AppInstall::startUpdater() { updater_.start(); }
bool AppInstall::runsUs() { return agent_.runsUs(); }

// --- the process ----------------------------------------------------------------------------------

AppProcess::AppProcess(DesktopServices* services, std::optional<Developer> developer)
    : services_(services), developer_(std::move(developer)) {}
AppProcess::~AppProcess() = default;

// With the signal ignored, writing to a pipe or socket whose reader has gone fails with EPIPE
// instead of ending the process.
void AppProcess::ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void AppProcess::becomeAccessory() {
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
}

std::string AppProcess::bundlePath() { return Bundle::main().path().string(); }
std::optional<std::string> AppProcess::bundleIdentifier() { return Bundle::main().identifier(); }
std::string AppProcess::rootPrefix() { return Model::Options::standardRootPrefix(); }

// The error_code overload makes a path that cannot be examined count as not installed instead of
// throwing. With a root prefix of "/tmp/x" the file looked for is
// "/tmp/x/Library/quindle/quindled".
bool AppProcess::daemonInstalled() {
    std::error_code error;
    return std::filesystem::exists(rootPrefix() + "/Library/quindle/quindled", error);
}

// The object made here is kept, so reopenOther() and observeReopen() work on the same address.
bool AppProcess::anotherInstance() {
    if (!instance_) instance_ = std::make_unique<SingleInstance>(SingleInstance::standardAddress());
    return instance_->anotherRunning();
}

// Has an effect only after anotherInstance() or observeReopen() has made the instance object.
void AppProcess::reopenOther() {
    if (instance_) instance_->askToReopen();
}

// The handler is connected before listening starts, so an early request finds it in place. Failing
// to listen is only reported on stderr, and the application runs on without hearing such requests.
void AppProcess::observeReopen(std::function<void()> reopen) {
    if (!instance_) instance_ = std::make_unique<SingleInstance>(SingleInstance::standardAddress());
    QObject::connect(instance_.get(), &SingleInstance::reopenAsked, instance_.get(), [reopen] { reopen(); });
    if (!instance_->listen())
        std::fprintf(stderr, "QuindleBar: cannot listen at %s\n", instance_->address().toLocal8Bit().constData());
}

// Only asks the event loop to stop, so the code after a call still runs; before the loop has
// started it has no effect.
void AppProcess::exit(int status) { QCoreApplication::exit(status); }

// The renderer is held in a member so that it outlives this call, and it ends the application
// through the callback, which uses this object.
void AppProcess::runDeveloperMode(DeveloperMode mode, const LaunchArguments& arguments) {
    if (!developer_) return;
    renderer_ = std::make_unique<Renderer>(
        Renderer::Services{developer_->daemon, developer_->setup, &developer_->setupModel, &developer_->updater,
                           developer_->wall},
        Shots::built(), [this](int status) { exit(status); });
    renderer_->start(mode, arguments);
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

// The task runs from the event loop, so even with a delay of 0 it starts after the caller has
// returned to the loop. The application object is the context: once it is destroyed, a waiting
// task is dropped.
void AppProcess::after(std::chrono::milliseconds delay, std::function<void()> task) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
}

std::string AppProcess::version() { return std::string(Version::current); }

}  // namespace quindle
