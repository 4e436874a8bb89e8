#pragma once
// The set-up window's model: the step it shows, whether the onboarding wizard shows instead,
// which steps are done and when Next may be pressed, and the one privileged set-up session with
// the root set-up worker. The window's layout and pages read its fields and call its operations;
// each field has a change signal. Everything here runs on the main thread; the administrator
// dialog, the worker's start and every request run on the thread pool and hand their outcome
// back.
//
//   SetupModel model(SetupModel::Options::standard(daemon));   // the program's one, made by main
//   model.start();                                   // each time the window is shown
//   model.call("verify", {{"code", typed}}, false, [](const Json& reply) { ... reply["ok"] ... });
//
// Requests carry passwords and tokens, and replies carry secrets: neither is ever logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Workspace.h"
#include "base/Json.h"
#include "base/Time.h"
#include "ground/DaemonConnection.h"
#include "ground/LaunchSeams.h"
#include "ground/RenderModes.h"
#include "ground/SteadyClock.h"
#include "models/SetupOnboarding.h"
#include "models/SetupStep.h"
#include "rules/SetupSecrets.h"
#include "rules/SetupSession.h"

namespace quindle {

class PrivilegedSession;
class Updater;

class SetupModel : public QObject {
    Q_OBJECT

public:
    using Step = SetupStep;

    /// One line of install progress.
    struct Phase {
        std::string title;
        bool done = false;
        bool operator==(const Phase&) const = default;
    };

    /// One login account of the worker's "accounts" reply.
    struct AccountInfo {
        std::string name;
        std::string fullName;
        bool admin = false;
        bool hidden = false;
        bool secureToken = false;

        /// From one object of the reply: a key missing or of another type gives "" or false.
        static AccountInfo from(const Json& object);
        bool operator==(const AccountInfo&) const = default;
    };

    /// The local facts of this Mac, gathered without administrator rights.
    struct Local {
        std::string version;
        bool running = false;
        std::string guardianEmail;
        std::string guardianStatus;
        std::string memberEmail;
        std::string memberStatus;
        std::optional<Date> leaveAt;
        bool management = false;
        bool stopping = false;
        bool passwordPending = false;
        bool notSetUp = false;
        std::string fullName;
        bool safariSeen = false;
        bool safariFull = false;
        std::optional<bool> safariPrivate;  ///< absent: not known
        bool chromeSeen = false;
        bool chromeApp = false;
        bool chromeProfile = false;
        bool chromeProfileCurrent = false;
        bool guardianOnly = false;

        bool operator==(const Local&) const = default;
    };

    /// The reason macOS shows in its administrator dialog.
    static constexpr const char* why = "Quindle needs an administrator to make this change.";
    /// Seconds a request waits for the worker's answer, and the farewell "quit" for its own.
    static constexpr double requestLimit = 600;
    static constexpr double quitLimit = 5;
    /// Seconds between two looks of the idle watch, and of the secrets' expiry.
    static constexpr double idleLook = 15;
    static constexpr double secretLook = 15;
    /// Seconds the installed tool may take to say its version (a request to the daemon has
    /// MacChecks::socketLimit).
    static constexpr double versionLimit = 10;
    /// The installed command-line tool, and what its version reads as when its line is no version.
    static constexpr const char* versionTool = "/usr/local/bin/quindle";
    static constexpr const char* oldVersion = "before 0.2";
    /// A waiting line holding this marks the member's address unconfirmed.
    static constexpr const char* unconfirmedLine = "Confirm your email address";
    /// Asks of the daemon's cached set-up status, and the pauses after a "pending" answer.
    static constexpr int daemonAttempts = 8;
    static constexpr double firstPause = 0.4;
    static constexpr double laterPause = 0.8;

    struct Options {
        std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
        /// Put before every Mac path (empty on a Mac).
        std::string rootPrefix;
        /// The running application bundle.
        std::string bundlePath;
        /// The web service's API address, for the wizard's account client.
        std::string apiBase;
        double requestTimeout = requestLimit;
        /// Calls `wake` on the main thread once `seconds` have passed; empty: the steady clock's
        /// continuous reading, counting the time the Mac sleeps.
        std::function<void(double seconds, std::function<void()> wake)> sleep;

        /// The application was started with "--fresh": it behaves as on a Mac without the daemon.
        bool fresh = false;
        /// The requirement a copy's seal must meet before its own tool runs as root. Empty: the
        /// build's maker (ReleaseCheck::makerRequirement()).
        std::string requirement;
        /// The running applications (asked to quit during an install). Empty: the workspace's.
        std::shared_ptr<platform::Workspace::Applications> applications;
        /// The process (quitting after the hand-over). Empty: this application's.
        std::shared_ptr<ProcessSeams> process;
        /// The folder the device-management profile's private folder is made in. Empty: the
        /// user's temporary folder.
        std::string temporaryFolder;
        /// This process's own keyboard grant, asked without prompting. Empty: the shell's input
        /// source's (the Input Monitoring grant below the root prefix).
        std::function<bool()> keyboardGrant;
        /// Asks the system for the keyboard grant (its prompt shows the first time). Empty: the
        /// platform's.
        std::function<void()> askForKeyboard;
        /// The launch agent's seams (whether it runs this process). Empty: the application's.
        std::shared_ptr<InstallSeams> install;

        // Operations whose own work comes with later parts of the set-up model; an empty one
        // does the least that is safe (noted at each).
        /// The tool started as root, fixed by tests. Empty: `toolPath`'s own choice.
        std::function<std::string()> toolPath;
        /// Whether the daemon is installed, fixed by tests. Empty: `checkInstalled`'s own look.
        std::function<bool()> checkInstalled;
        /// The daemon says this Mac is not set up. Empty: asked of the daemon (see `notSetUp`).
        std::function<bool()> notSetUp;
        /// The probes of this Mac. Empty: the Mac's own (MacChecks::standard()).
        std::shared_ptr<LocalChecks> checks;
        /// The daemon the model asks. Its path empty: the daemon's own socket.
        DaemonConnection daemon{std::string()};
        /// The updater the Maintenance page shows. None: the page has an idle one of its own.
        Updater* updater = nullptr;
        /// What the model, its pages and its wizard wait on. None: a real one of its own.
        SteadyClock* steadyClock = nullptr;
        /// Makes the wizard's model. Empty: there is no wizard yet.
        OnboardingFactory makeOnboarding;

        /// The system clock, QUINDLE_SIM_ROOT's prefix, the running bundle, the link's default
        /// service, and `daemon`.
        static Options standard(DaemonConnection daemon);
    };

    explicit SetupModel(Options options, QObject* parent = nullptr);
    ~SetupModel() override;

    // --- published fields ---------------------------------------------------------------------
    Step step() const { return step_; }
    bool classic() const { return classic_; }
    bool busy() const { return busy_; }
    bool fieldFocused() const { return fieldFocused_; }
    bool keyboardGranted() const { return keyboardGranted_; }
    const std::string& notice() const { return notice_; }
    const std::string& problem() const { return problem_; }
    const Json& status() const { return status_; }
    const std::vector<AccountInfo>& accounts() const { return accounts_; }
    const Json& me() const { return me_; }
    const std::vector<std::string>& summaryLines() const { return summaryLines_; }
    const std::vector<std::string>& waiting() const { return waiting_; }
    const SetupSecrets& secrets() const { return secrets_; }
    bool inPersonShowing() const { return inPersonShowing_; }
    const std::string& inPersonTyped() const { return inPersonTyped_; }
    const std::string& inPersonProblem() const { return inPersonProblem_; }
    bool connected() const { return connected_; }
    int refreshCount() const { return refreshCount_; }
    bool installed() const { return installed_; }
    bool onlyGuardianAdmin() const { return onlyGuardianAdmin_; }
    bool relaunching() const { return relaunching_; }
    const Local& local() const { return local_; }
    const std::string& leftGuardian() const { return leftGuardian_; }
    const std::vector<Phase>& phases() const { return phases_; }
    bool installFinished() const { return installFinished_; }
    bool installWasFresh() const { return installWasFresh_; }
    bool installStalled() const { return installStalled_; }
    bool stoppingShown() const { return stoppingShown_; }

    void setStep(Step step);
    void setClassic(bool classic);
    void setBusy(bool busy);
    void setFieldFocused(bool focused);
    void setKeyboardGranted(bool granted);
    void setNotice(std::string notice);
    void setProblem(std::string problem);
    void setStatus(Json status);
    void setAccounts(std::vector<AccountInfo> accounts);
    void setMe(Json me);
    void setSummaryLines(std::vector<std::string> lines);
    void setWaiting(std::vector<std::string> waiting);
    void setSecrets(SetupSecrets secrets);
    void setInPersonShowing(bool showing);
    void setInPersonTyped(std::string typed);
    void setInPersonProblem(std::string problem);
    void setRefreshCount(int count);
    void setInstalled(bool installed);
    void setOnlyGuardianAdmin(bool only);
    void setRelaunching(bool relaunching);
    void setLocal(Local local);
    void setLeftGuardian(std::string name);
    void setPhases(std::vector<Phase> phases);
    void setInstallFinished(bool finished);
    void setInstallWasFresh(bool fresh);
    void setInstallStalled(bool stalled);
    void setStoppingShown(bool shown);

    // --- plain fields -------------------------------------------------------------------------
    /// Keeps the session open between the wizard's steps.
    SetupSession::Hold& hold() { return hold_; }
    const SetupSession::Hold& hold() const { return hold_; }
    /// When the session was opened or last ran a changing operation.
    Date sessionUsedAt() const { return sessionUsedAt_; }
    /// A privileged session is open.
    bool hasSession() const { return static_cast<bool>(session_); }
    /// The idle watch is running.
    bool watchingIdle() const { return watchingIdle_; }
    const Options& options() const { return options_; }

    // --- computed -----------------------------------------------------------------------------
    /// The running application lies in the Applications folder below the root prefix.
    bool runsInApplications() const;
    /// The value of `key` in `status` when it is a Bool, else false.
    bool statusFlag(const std::string& key) const;
    /// The steps the sidebar lists.
    std::vector<Step> sidebarSteps() const;
    /// Whether the sidebar marks `step` done.
    bool done(Step step) const;
    /// Whether the footer's Next is enabled.
    bool canProceed() const;
    /// Whether the window shows the onboarding wizard instead of the step pages.
    bool showsOnboarding() const;
    /// The wizard's model, made on first read; none while no factory was given.
    SetupOnboarding* onboarding();

    // --- navigation ---------------------------------------------------------------------------
    void go(Step step);
    void next();
    void back();
    /// Moves along the sidebar's list by `offset`, clamped to its ends.
    void moveStep(long long offset);
    /// Prepares the model each time the window is shown.
    void start();

    // --- the privileged session ---------------------------------------------------------------
    /// Opens the session when none runs and tells `done` whether one runs now. Callers that come
    /// while the dialog is up wait for its outcome: one dialog, one worker.
    void connect(std::function<void(bool)> done = {});
    /// Sends one operation to the worker (opening the session first when needed) and hands its
    /// reply to `done`; every failure comes back as {"ok": false, "text": ...}.
    void call(const std::string& op, Json params = Json::object(), bool quiet = false,
              std::function<void(const Json& reply)> done = {});
    /// Ends the session, sending the worker "quit", and releases the hold.
    void endSession();

    // --- operations whose work comes with later parts (see Options) ----------------------------
    std::string toolPath() const;
    /// Sets `installed`.
    void checkInstalled();

    // --- whether the Mac is set up ------------------------------------------------------------
    /// Seconds the main thread waits for the daemon's snapshot; running out counts as a failure.
    static constexpr double notSetUpLimit = 2;
    /// The daemon answers, its snapshot is signed out and protection is not stopping. Every
    /// failure (no daemon, a refusal, no snapshot, no answer within `notSetUpLimit`) gives false.
    /// Blocks the calling thread for one request.
    bool notSetUp() const;
    /// The same question asked of `daemon` within `limit` seconds.
    static bool askNotSetUp(const DaemonConnection& daemon, double limit = notSetUpLimit);

    // --- local checks and facts ---------------------------------------------------------------
    LocalChecks& checks() const { return *options_.checks; }
    /// The updater the Maintenance page shows; none when the model was given none.
    Updater* updater() const { return options_.updater; }
    /// The clock the model's waits, its pages' repeats and its wizard go by.
    SteadyClock& steadyClock() const { return *steady_; }
    /// How a render asks the views of this model to draw; the application keeps the start values,
    /// a render sets them before it builds a view.
    const RenderModes& renderModes() const { return renderModes_; }
    void setRenderModes(RenderModes modes) { renderModes_ = modes; }
    /// The person at the Mac is an administrator (asked on the calling thread).
    bool personIsAdmin() const;
    /// Gathers a new `local` off the main thread, reads the former Zorivode into `leftGuardian`,
    /// then calls `done`.
    void loadLocal(std::function<void()> done = {});
    /// Fetches `status`, `accounts` and `me`: from the worker while a session is open, else from
    /// the daemon's cached copy; then counts up `refreshCount` and calls `done`.
    void refresh(bool quiet, std::function<void()> done = {});
    /// What the step page shown now needs, then `done`.
    void load(std::function<void()> done = {});
    /// Ends the waits of the loads under way: their remaining attempts follow without pause.
    void cancelLoad();

    // --- one-time secrets and the in-person confirmation -------------------------------------
    /// The password to show the Zorivode at this Mac while it is shown.
    std::optional<std::string> inPersonSecret() const;
    /// Forgets what is shown, at every moment but the worker's end.
    void forgetSecrets(SetupSecrets::Moment moment);
    /// The expiry task is running.
    bool expiringSecrets() const { return secretExpiry_ != 0; }
    /// Asks the worker for a new Zorivode password and shows it in person.
    void showNewPasswordToGuardian(std::function<void()> done = {});
    /// Sends what the Zorivode typed back to the worker.
    void confirmGuardianHere(std::function<void()> done = {});
    /// Removes the former Zorivode account named in `leftGuardian`, then reloads the facts.
    void removeLeftGuardian(const std::string& adminUser, const std::string& password,
                            std::function<void()> done = {});

    // --- installing and updating from the disk image ---------------------------------------------
    static constexpr const char* installedApp = "/Applications/quindle.app";
    static constexpr const char* installedPayload = "/Applications/quindle.app/Contents/Resources/payload";
    /// The daemon's program: the mark of an installed daemon.
    static constexpr const char* daemonProgram = "/Library/quindle/quindled";
    static constexpr const char* toolFallback = "/usr/local/bin/quindle";
    /// The installed daemon's own tool, in the folder only root can change.
    static constexpr const char* installedTool = "/Library/quindle/quindle";
    static constexpr const char* safariExtension = "/Contents/PlugIns/quindle-safari.appex";
    static constexpr const char* missingPayload = "This copy of Quindle is missing its installer files.";
    /// What a copy whose seal does not hold is told, on a Mac without an installed worker to say it.
    static constexpr const char* unsignedCopy =
        "This copy of Quindle isn't signed by Ostrel Studio, so it isn't installed.";
    static constexpr const char* stillStarting =
        "Still starting. This can take a few minutes after an update, and this window keeps checking.";
    /// Looks while other copies quit, and how many before they are ended.
    static constexpr double quitLook = 0.25;
    static constexpr int quitLooks = 40;
    /// Checks of a daemon that has not come up, and the pause after each.
    static constexpr int readyChecks = 20;
    static constexpr double readyPause = 1;
    /// Seconds between the hand-over's start and this copy's end.
    static constexpr double quitAfterHandOver = 0.3;

    /// Installs or updates from the running (disk-image) copy, driving `phases`; then `done`.
    void installApp(std::function<void()> done = {});
    /// Installs the daemon from the running copy's payload; `done` learns whether the worker
    /// said ok.
    void install(std::function<void(bool ok)> done = {});
    /// Re-checks a finished install whose daemon has not come up.
    void checkAgain(std::function<void()> done = {});
    /// Resets the window when the daemon has disappeared.
    void watchDaemon(std::function<void()> done = {});
    /// The daemon is installed and its tools are this version.
    bool upToDate() const;
    /// Starts the installed copy (continuing the set-up, or announcing the update) and quits.
    void openInstalled(bool continueSetup);
    /// The running copy's payload folder, when it holds the daemon.
    std::optional<std::string> payloadPath() const;
    /// Takes the running copy's Safari extension out of the system's registry.
    void unregisterOwnSafariExtension() const;
    /// The Mac's own path of a path below the root prefix.
    std::string macPath(const std::string& path) const;
    /// The disk image's volume of a bundle at `macBundlePath` ("/Volumes/<name>"), if it is on one.
    static std::optional<std::string> volumeOf(const std::string& macBundlePath);
    /// The shell line that opens the installed copy a second from now.
    static std::string handOverLine(bool continueSetup, const std::optional<std::string>& volume);
    /// The root shell's line that starts a copy's own tool as the set-up worker: the bundle at
    /// `bundle` is copied into a fresh folder only root can change, its seal is checked there
    /// against `requirement`, and only then does the checked copy's tool run (else the installed
    /// one, when there is one); the folder goes when the worker ends. With neither, the line
    /// answers the first request itself, {"ok":false,"text":`unsignedCopy`}, and ends. Mac tools
    /// are named below `rootPrefix`.
    static std::string sealedWorkerLine(const std::string& rootPrefix, const std::string& bundle,
                                        const std::string& requirement);

    // --- keyboard access ----------------------------------------------------------------------
    static constexpr double keyboardAskPause = 1.5;
    static constexpr int keyboardChecks = 90;
    static constexpr double keyboardCheckPause = 2;
    static constexpr double relaunchPause = 1.2;
    static constexpr double quitAfterRelaunch = 0.2;
    static constexpr const char* agentLabel = "studio.ostrel.quindle.bar";

    /// Stops a keyboard watch: it makes no further check and tells its `done` nothing more.
    using KeyboardWatch = std::shared_ptr<bool>;
    /// This process's own grant (Options::keyboardGrant).
    bool ownKeyboardGrant() const;
    /// Marks the grant when this process has it; otherwise asks the system and watches for it,
    /// opening the Input Monitoring settings when a first check finds nothing.
    void requestKeyboard();
    /// Looks for the grant once, or up to `keyboardChecks` times `keyboardCheckPause` apart: in
    /// this process, else in a fresh copy of the application, in which case the set-up window is
    /// marked to reopen on the keyboard step and the application restarts. `done` learns whether
    /// the grant was found.
    KeyboardWatch watchKeyboardGrant(bool once, std::function<void(bool granted)> done = {});
    /// Starts the restart a second from now (through the launch agent when it runs this process)
    /// and quits shortly after.
    void relaunchApp();
    /// The shell line of the restart.
    static std::string relaunchLine(bool byAgent, unsigned userID, const std::string& macBundlePath);

    // --- device management -------------------------------------------------------------------
    static constexpr const char* profileFile = "quindle-management.mobileconfig";
    static constexpr const char* stillFetching = "fetching";
    static constexpr int profileAttempts = 60;
    static constexpr double profilePause = 0.5;
    /// Seconds between opening the profile and opening System Settings, and the profile's life.
    static constexpr double settingsPause = 1;
    static constexpr double profileLife = 120;
    static constexpr const char* profileOpened =
        "System Settings is open at Device Management. Choose Quindle, then Install.";
    static constexpr const char* profileNotSaved = "The profile couldn't be saved: ";
    static constexpr const char* profileMissing = "The profile didn't download. Try again in a minute.";

    /// Fetches the device-management profile through the daemon and hands it to the system.
    void installManagement(std::function<void()> done = {});

    // --- stopping protection and uninstalling -------------------------------------------------
    static constexpr const char* daemonSilent = "Quindle didn't respond.";
    /// Seconds between looks at a stop in progress, and how long it is waited for.
    static constexpr double stopLook = 2;
    static constexpr double stopLimit = 300;

    /// Sends one "leave" request to the daemon and shows its answer.
    void leave(bool cancel, bool uninstall, std::function<void()> done = {});
    /// Stops protecting at once, waits for the stop and resets the window.
    void stopNow(std::function<void()> done = {});
    /// Waits while the daemon reports a stop in progress, at most `stopLimit`.
    void waitForStop(std::function<void()> done = {});
    /// Removes the program through the worker and resets the window.
    void uninstall(std::function<void()> done = {});

signals:
    void stepChanged();
    void classicChanged();
    void busyChanged();
    void fieldFocusedChanged();
    void keyboardGrantedChanged();
    void noticeChanged();
    void problemChanged();
    void statusChanged();
    void accountsChanged();
    void meChanged();
    void summaryLinesChanged();
    void waitingChanged();
    void secretsChanged();
    void inPersonShowingChanged();
    void inPersonTypedChanged();
    void inPersonProblemChanged();
    void connectedChanged();
    void refreshCountChanged();
    void installedChanged();
    void onlyGuardianAdminChanged();
    void relaunchingChanged();
    void localChanged();
    void leftGuardianChanged();
    void phasesChanged();
    void installFinishedChanged();
    void installWasFreshChanged();
    void installStalledChanged();
    void stoppingShownChanged();

private:
    struct Started;
    struct Answer;

    template <class T>
    void assign(T& field, T value, void (SetupModel::*changed)());
    void setConnected(bool connected);
    Date now() const { return options_.clock->now(); }
    /// The wizard shows and is past its first screen but not at its last.
    bool wizardUnderWay() const;
    void clearBanners();

    void started(Started outcome);
    void finishConnecting(bool ok);
    void send(const std::string& op, Json params, bool quiet, std::function<void(const Json&)> done);
    void answered(const std::string& op, bool quiet, const std::shared_ptr<PrivilegedSession>& used,
                  Answer answer, const std::function<void(const Json&)>& done);
    void showOnCard(const std::string& label, const std::string& value);
    void expireSecretsLater();
    void lookAtSecretsLater(uint64_t task);
    void refreshFromWorker(bool quiet, std::function<void()> done);
    void readFromDaemon(bool quiet, std::function<void()> done);
    void askCachedStatus(bool quiet, int attempt, std::shared_ptr<bool> cancelled, std::function<void()> done);
    void summarise(std::function<void()> done);
    void watchIdle();
    void lookAtIdleLater(uint64_t watch);
    void sleep(double seconds, std::function<void()> wake);
    /// Ends this process `seconds` from now, through the process seam (Options::process, else the
    /// application's own; with neither, nothing ends).
    void quitAfter(double seconds);
    /// Whether "--fresh" was given.
    static bool launchedFresh();
    /// `toolPath`'s and `checkInstalled`'s own answers, without the options' overrides.
    std::string ownTool() const;
    bool daemonOnDisk() const;
    void endOtherCopies(const std::string& identifier, std::function<void()> done);
    void waitForCopies(std::vector<int32_t> pids, int looks, std::function<void()> done);
    void markPhase(size_t index);
    void checkReady(int check, std::function<void()> done);
    /// After a pause of `seconds`: `again` while `attempt` is below `attempts`, else `text` as the
    /// notice (or the problem), `busy` cleared and `done`.
    void retryLater(double seconds, int attempt, int attempts, std::function<void()> again, bool asProblem,
                    const char* text, std::function<void()> done);
    void askForProfile(int attempt, std::function<void()> done);
    void profileArrived(const std::string& bytes, std::function<void()> done);
    void lookAtStop(Date deadline, std::function<void()> done);
    void resetAfterStop(std::function<void()> done);
    void checkKeyboard(bool once, int check, KeyboardWatch stop, std::function<void(bool)> done);
    void freshGrantSeen(std::function<void(bool)> done);
    /// `leave`, telling `done` whether the daemon answered ok.
    void sendLeave(bool cancel, bool uninstall, std::function<void(bool ok)> done);

    Options options_;
    GivenSteadyClock steady_{options_.steadyClock};
    RenderModes renderModes_;

    Step step_ = Step::welcome;
    bool classic_ = false;
    std::unique_ptr<SetupOnboarding> onboarding_;
    bool busy_ = false;
    bool fieldFocused_ = false;
    bool keyboardGranted_ = false;
    std::string notice_;
    std::string problem_;
    Json status_ = Json::object();
    std::vector<AccountInfo> accounts_;
    Json me_ = Json::object();
    std::vector<std::string> summaryLines_;
    std::vector<std::string> waiting_;
    SetupSecrets secrets_;
    bool inPersonShowing_ = false;
    std::string inPersonTyped_;
    std::string inPersonProblem_;
    bool connected_ = false;
    int refreshCount_ = 0;
    bool installed_ = false;
    bool onlyGuardianAdmin_ = true;
    std::shared_ptr<PrivilegedSession> session_;
    Date sessionUsedAt_;
    bool watchingIdle_ = false;
    uint64_t idleWatch_ = 0;  ///< the running watch's number; a new number cancels the old watch
    SetupSession::Hold hold_;
    bool relaunching_ = false;
    Local local_;
    std::string leftGuardian_;
    std::vector<Phase> phases_;
    bool installFinished_ = false;
    bool installWasFresh_ = false;
    bool installStalled_ = false;
    bool stoppingShown_ = false;

    uint64_t secretExpiry_ = 0;  ///< the running expiry task's number; 0: none
    uint64_t expiryCount_ = 0;
    std::shared_ptr<bool> loadCancelled_ = std::make_shared<bool>(false);

    bool connecting_ = false;
    std::vector<std::function<void(bool)>> connectWaiters_;
};

}  // namespace quindle
