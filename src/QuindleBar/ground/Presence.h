#pragma once
// The reporter of the user's presence: it watches the user's own mouse and keyboard input (only
// what comes from the hardware), the screen lock and the application in front, and tells the
// daemon with ["presence", idle seconds, "locked"/"unlocked", frontmost identifier or "-"] every
// 10 s and at once when the screen locks or unlocks. Nothing is sent before the first hardware
// event. It keeps a small log of its progress in ~/Library/Logs/quindle-bar.log.
//
//   Presence presence(*input, *apps, Presence::Options::standard(daemon));
//   presence.start();
//   if (presence.keyboardCovered()) ...   // the Breaks pane, handed the program's reporter
//
// Everything runs on the main thread except the sending, which runs on the thread pool; the
// accepted-report flag is the one value both touch.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "InputSource.h"
#include "Workspace.h"
#include "base/Time.h"
#include "ground/DaemonConnection.h"

namespace quindle {

class DeliveryWatch;

class Presence : public QObject {
    Q_OBJECT

public:
    struct Options {
        /// The daemon the reports go to.
        DaemonConnection daemon{std::string()};
        /// The log file; empty: standard error only.
        std::string logFile;
        std::chrono::milliseconds interval{10000};
        /// How often the input source is asked for what happened, where it must be polled (it
        /// says so); a source that delivers itself, or through its files, needs no timer.
        std::chrono::milliseconds deliverInterval{100};
        std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
        /// Each log line also goes here (standard error in the program).
        std::function<void(const std::string& line)> echo = standardError();

        /// `daemon`, and the log in the home folder.
        static Options standard(DaemonConnection daemon);
    };

    Presence(platform::InputSource& input, platform::Workspace::Applications& apps, Options options);
    ~Presence() override;

    /// Watches the lock, the mouse and (when granted) the keyboard, and starts the report timer.
    /// Called once.
    void start();
    /// Sends one report now, when hardware input has been seen.
    void report();
    /// One input event: only those from the hardware (source process 0) count.
    void saw(const platform::InputSource::Event& event);
    /// Installs the keyboard monitor, once.
    void watchKeyboard();
    /// The local time as "yyyy-MM-dd HH:mm:ss".
    std::string stamp() const;

    bool keyboardCovered() const { return keyboardCovered_; }
    bool locked() const { return locked_; }
    bool seenHardware() const { return seenHardware_; }
    /// Whether the report timer runs.
    bool ticking() const { return timer_.isActive(); }
    /// What calls the input source to deliver; none before `start`.
    const DeliveryWatch* delivering() const { return deliver_.get(); }
    /// Whether the daemon has accepted a report once.
    bool reported() const { return shared_->reported.load(); }

    /// The words of one report.
    static std::vector<std::string> words(int64_t idleSeconds, bool locked, const std::string& frontmost);
    static std::function<void(const std::string&)> standardError();

private:
    /// What the sending on the thread pool shares with the reporter, and may outlive it: a
    /// report waits for the daemon's answer up to a minute, far too long to hold up a quit.
    struct Shared {
        std::atomic<bool> reported{false};
        std::mutex logLock;
        std::string logFile;
        std::shared_ptr<const Clock> clock;
        std::function<void(const std::string&)> echo;

        void say(const std::string& message);
        /// Says nothing more: the log file and the echo are the caller's, who may be gone once
        /// the reporter is. A line being said meanwhile is finished first.
        void fallSilent();
    };

    void say(const std::string& message) { shared_->say(message); }
    /// Adds the keyboard once the grant is there.
    void lookForGrant();
    /// Runs the timer while it has something to do.
    void keepTimer();

    platform::InputSource& input_;
    platform::Workspace::Applications& apps_;
    Options options_;
    std::shared_ptr<Shared> shared_;

    int monitors_ = 0;
    Date lastHuman_;
    bool seenHardware_ = false;
    QTimer timer_;
    std::unique_ptr<DeliveryWatch> deliver_;
    bool locked_ = false;
    bool keyboardCovered_ = false;
};

}  // namespace quindle
