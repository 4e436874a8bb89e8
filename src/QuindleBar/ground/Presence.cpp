#include "ground/Presence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <QThreadPool>

#include "base/Text.h"
#include "ground/DeliveryWatch.h"

namespace quindle {

namespace {

/// The thread pool's utility priority, as the model's poll.
constexpr int utility = 0;

std::string stampAt(Date now) { return Calendar().format(now, "yyyy-MM-dd HH:mm:ss"); }

}  // namespace

Presence::Options Presence::Options::standard(DaemonConnection daemon) {
    Options options;
    options.daemon = std::move(daemon);
    if (const char* home = std::getenv("HOME"); home && *home)
        options.logFile = std::string(home) + "/Library/Logs/quindle-bar.log";
    return options;
}

std::function<void(const std::string&)> Presence::standardError() {
    return [](const std::string& line) { std::fputs(line.c_str(), stderr); };
}

Presence::Presence(platform::InputSource& input, platform::Workspace::Applications& apps, Options options)
    : input_(input), apps_(apps), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    shared_->logFile = options_.logFile;
    shared_->clock = options_.clock;
    shared_->echo = options_.echo;
    lastHuman_ = options_.clock->now();
}

Presence::~Presence() { shared_->fallSilent(); }

void Presence::start() {
    input_.observeLock([this](bool locked) {
        locked_ = locked;
        report();
    });
    if (auto locked = input_.sessionLocked()) locked_ = *locked;

    // The mouse is watched whatever the grant.
    if (input_.monitor(platform::InputSource::Events::mouse, [this](const auto& event) { saw(event); })) ++monitors_;

    const bool granted = input_.listenGranted();
    say(granted ? "input monitoring granted" : "input monitoring not granted");
    if (granted) watchKeyboard();
    say(keyboardCovered_ ? "monitoring mouse and keyboard" : "monitoring mouse only");

    timer_.setInterval(static_cast<int>(options_.interval.count()));
    connect(&timer_, &QTimer::timeout, this, [this] {
        lookForGrant();
        report();
    });
    keepTimer();

    // Only a source that must be polled wakes the application on a timer.
    deliver_ = std::make_unique<DeliveryWatch>(input_.delivery(), options_.deliverInterval, [this] {
        input_.deliver();
        if (input_.grantWatched()) lookForGrant();
    });
}

void Presence::lookForGrant() {
    if (keyboardCovered_ || !input_.listenGranted()) return;
    watchKeyboard();
    if (keyboardCovered_) say("input monitoring granted; now monitoring the keyboard too");
    keepTimer();
}

// The timer has two jobs: the reports, which begin with the first hardware event, and asking for
// a late grant where nothing says when it comes (or trying again for a monitor the system did not
// give). Without either it would only wake an idle application.
void Presence::keepTimer() {
    const bool needed =
        seenHardware_ || (!keyboardCovered_ && (!input_.grantWatched() || input_.listenGranted()));
    if (needed && !timer_.isActive()) timer_.start();
    if (!needed) timer_.stop();
}

void Presence::watchKeyboard() {
    if (keyboardCovered_) return;
    // Without a monitor the next tick tries again.
    if (!input_.monitor(platform::InputSource::Events::keyboard, [this](const auto& event) { saw(event); })) return;
    ++monitors_;
    keyboardCovered_ = true;
}

void Presence::saw(const platform::InputSource::Event& event) {
    // Posted by a program: not the person at the Mac.
    if (event.sourcePid != 0) return;
    lastHuman_ = options_.clock->now();
    if (seenHardware_) return;
    seenHardware_ = true;
    say("first hardware event seen (type " + std::to_string(event.type) + ")");
    keepTimer();
    report();
}

std::vector<std::string> Presence::words(int64_t idleSeconds, bool locked, const std::string& frontmost) {
    return {"presence", std::to_string(idleSeconds), locked ? "locked" : "unlocked", frontmost};
}

void Presence::report() {
    if (!seenHardware_) return;
    const double idle = std::trunc(options_.clock->now() - lastHuman_);
    const auto idleSeconds = static_cast<int64_t>(idle > 0 ? idle : 0);
    const std::string state = locked_ ? "locked" : "unlocked";
    std::string front = "-";
    if (auto app = apps_.frontmost(); app && app->bundleIdentifier) front = text::lowercased(*app->bundleIdentifier);

    const auto sent = words(idleSeconds, locked_, front);
    const DaemonConnection daemon = options_.daemon;
    std::shared_ptr<Shared> shared = shared_;
    QThreadPool::globalInstance()->start(
        [sent, daemon, shared, idleSeconds, state] {
            const DaemonConnection::Answer answer = daemon.ask(sent);
            if (!answer.reply) {
                shared->say("report not sent: " + answer.failure);
                return;
            }
            const Reply& reply = *answer.reply;
            if (!reply.ok) {
                shared->say("report refused: " + reply.text);
                return;
            }
            bool expected = false;
            if (shared->reported.compare_exchange_strong(expected, true))
                shared->say("first report accepted: idle " + std::to_string(idleSeconds) + " s, " + state);
        },
        utility);
}

std::string Presence::stamp() const { return stampAt(options_.clock->now()); }

void Presence::Shared::say(const std::string& message) {
    const std::string line = stampAt(clock->now()) + "  presence: " + message + "\n";
    std::lock_guard guard(logLock);
    if (echo) echo(line);
    if (logFile.empty()) return;
    // Appended; a missing folder loses the line without a word.
    std::ofstream out(logFile, std::ios::app | std::ios::binary);
    if (out) out << line;
}

void Presence::Shared::fallSilent() {
    std::lock_guard guard(logLock);
    echo = nullptr;
    logFile.clear();
}

}  // namespace quindle
