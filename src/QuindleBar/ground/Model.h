#pragma once
// The one model of the menu-bar application: the only place where its windows meet the daemon.
//
// It asks the daemon for the status snapshot every 2 s and publishes it (or a text that says why
// there is none), hands every snapshot that decodes to its followers, sends the views' command
// words, reveals the temporary administrator's password after a fresh authorization, and keeps
// the inventory of installed applications (taken at start and every 6 hours, and sent to the
// daemon). Every property below is read and written on the main thread; each has a change signal.
// Requests to the daemon run on the thread pool and hand their results back to the main thread.
//
//   Model model(Model::Options::standard(daemon)); // starts polling and the first inventory
//   QObject::connect(&model, &Model::snapChanged, view, [&] { view->show(model.snap()); });
//   model.send({"open", "news", "reading", "the", "paper"});   // reply in lastReply()/lastReplyOK()

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QTimer>

#include "base/Reply.h"
#include "base/Time.h"
#include "changes/Snapshot.h"
#include "ground/AppInventoryScanner.h"
#include "ground/DaemonConnection.h"
#include "ground/RenderModes.h"
#include "ground/SettingsPanes.h"
#include "ground/SteadyClock.h"
#include "ground/WallClock.h"
#include "state/AppInventory.h"

namespace quindle {

class Model : public QObject {
    Q_OBJECT

public:
    /// Told, in list order on the main thread, of every snapshot that decodes, once it is
    /// published: the model, the new snapshot and the one published before it (absent when none).
    /// A reply found the same as the last one (its clock aside) is not read, and not told again.
    using Follower = std::function<void(Model& model, const Snapshot& snapshot, const std::optional<Snapshot>& before)>;

    /// Sentences the model publishes.
    static constexpr const char* notRunning = "Quindle isn't running. Open Setup to check it.";
    static constexpr const char* notInstalled = "Quindle isn't installed on your Mac. Open Setup to install it.";
    static constexpr const char* needsUpdating =
        "Quindle needs updating. Open Setup, then Overview, and press Update Quindle.";
    static constexpr const char* commandNotSent = "Quindle isn't running.";
    static constexpr const char* revealPrompt = "Quindle wants to show the admin password.";

    struct Options {
        /// The daemon the model asks, and hands to every view that asks it something.
        DaemonConnection daemon{std::string()};
        /// Put before every Mac path the model reads or runs (empty on a Mac).
        std::string rootPrefix;
        std::chrono::milliseconds pollInterval{2000};
        std::chrono::milliseconds inventoryInterval{6 * 3600 * 1000};
        /// Takes the application inventory; runs on the thread pool.
        std::function<std::vector<AppInventoryScanner::Found>()> scan = [] { return AppInventoryScanner::scan(); };
        /// In the order they are told; the application gives its own.
        std::vector<Follower> followers;
        /// What the views that wait go by (the codes pane's refresh, a copied password's minute).
        /// None: a real one of its own.
        SteadyClock* steadyClock = nullptr;
        /// What the views that show a time read it by; it outlives the model. None: the
        /// machine's wall clock.
        const Clock* wallClock = nullptr;

        /// `daemon`, and the root prefix of QUINDLE_SIM_ROOT.
        static Options standard(DaemonConnection daemon);
        /// QUINDLE_SIM_ROOT, or empty on a Mac.
        static std::string standardRootPrefix();
    };

    /// Starts at once: the first snapshot request, the poll timer, the first inventory and the
    /// inventory timer.
    explicit Model(Options options, QObject* parent = nullptr);
    ~Model() override;

    // --- published state --------------------------------------------------------------------
    /// The clock the model's views wait on.
    SteadyClock& steadyClock() const { return *steady_; }
    /// The clock the model's views tell the time by.
    const Clock& wallClock() const { return givenWall(options_.wallClock); }
    /// How a render asks the views of this model to draw; the application keeps the start values,
    /// a render sets them before it builds a view.
    const RenderModes& renderModes() const { return renderModes_; }
    void setRenderModes(RenderModes modes) { renderModes_ = modes; }
    /// The last snapshot that decoded; absent while the daemon does not answer or refuses.
    const std::optional<Snapshot>& snap() const { return snap_; }
    /// A settings pane a view asks the settings window to show.
    std::optional<SettingsPanes::Pane> wantedPane() const { return wantedPane_; }
    /// Why there is no current snapshot; absent after every snapshot that decodes.
    const std::optional<std::string>& error() const { return error_; }
    /// The text of the last command reply, and whether it was a success.
    const std::string& lastReply() const { return lastReply_; }
    bool lastReplyOK() const { return lastReplyOK_; }
    /// True while at least one command (or batch, or password fetch) is under way.
    bool busy() const { return busyCount_ > 0; }
    /// The temporary administrator's password once revealed; emptied by every poll that does not
    /// show an administrator window that is on.
    const std::string& adminPassword() const { return adminPassword_; }
    /// Every application of the last inventory, in scan order.
    const std::vector<AppInfo>& apps() const { return apps_; }
    /// The name of a set whose add-members sheet the settings window is asked to open.
    const std::optional<std::string>& openAddFor() const { return openAddFor_; }
    /// A request that the codes pane open its add-a-code sheet.
    bool wantsNewCode() const { return wantsNewCode_; }
    /// Where each scanned application lies, by bundle identifier.
    const std::map<std::string, std::string>& appPaths() const { return appPaths_; }
    /// A snapshot request is under way (at most one at a time).
    bool refreshing() const { return refreshing_; }
    /// The daemon the model talks to: views and sheets ask it through this.
    const DaemonConnection& daemon() const { return options_.daemon; }

    void setWantedPane(std::optional<SettingsPanes::Pane> pane);
    void setLastReply(std::string text);
    void setOpenAddFor(std::optional<std::string> set);
    void setWantsNewCode(bool wanted);

    /// Publishes a snapshot fetched elsewhere (the screenshot tool's) as the current one, as a
    /// poll would; the followers are not told.
    void adopt(Snapshot snapshot);

    // --- actions ----------------------------------------------------------------------------
    /// Asks for a snapshot now unless one is already being asked for.
    void refresh();
    /// Sends the words as they are; the reply lands in lastReply and lastReplyOK, then a snapshot
    /// is asked for.
    void send(std::vector<std::string> words);
    /// A rule change: "change" followed by the words.
    void change(std::vector<std::string> words);
    /// Several rule changes one after the other, reported as one reply: the first line of each
    /// reply, in order, success only when every one succeeded. An empty list does nothing.
    /// `answered`, when given, learns on the main thread whether each command, in list order, was
    /// answered ok (a refused or unsent one is not), before the joined reply is published.
    void sendAll(std::vector<std::vector<std::string>> commands,
                 std::function<void(const std::vector<bool>& ok)> answered = {});
    /// Asks the person at the Mac to authenticate, then fetches the administrator's password.
    /// Blocks while the system's dialog is up.
    void revealAdminPassword();
    /// Takes a fresh application inventory now.
    void scanApps();

    /// The name of the first scanned application of that identifier, else the identifier.
    std::string appName(const std::string& bundleIdentifier) const;
    /// The icon of that application, or the generic application icon when it was not scanned.
    QIcon icon(const std::string& bundleIdentifier) const;

    /// Opens the web service's page at `path` (such as "/member") in the default browser.
    void openWebsite(const std::string& path);
    /// Opens a Terminal window that runs "quindle shell".
    void openShell();

    // --- what the model decides, for tests and views ------------------------------------------
    /// The outcome of one snapshot request.
    struct Poll {
        /// unchanged: the document read last came again (its clock aside), and was not read.
        enum class Kind { decoded, refused, noReply, undecodable, unchanged };
        Kind kind = Kind::noReply;
        std::optional<Snapshot> snapshot;  ///< when decoded
        std::string text;                  ///< the reply's text when refused
        bool daemonInstalled = false;      ///< <root>/Library/quindle/quindled exists (no reply)
        /// The reply line when decoded; the one it was found the same as when unchanged.
        std::shared_ptr<const std::string> source;
    };
    /// Reads a snapshot reply line (absent: none came; `daemonInstalled` is asked only then, or
    /// when the line does not read); `last`: the line read last.
    static Poll readPoll(const std::optional<std::string>& line, const std::function<bool()>& daemonInstalled,
                         std::shared_ptr<const std::string> last = nullptr);
    /// Two snapshot documents say the same apart from their top-level "now", the daemon's clock
    /// at the answer, which nothing shows.
    static bool sameSnapshot(std::string_view a, std::string_view b);
    /// The same for two reply lines that carry snapshot documents, compared as they came, before
    /// either is read: only a successful reply in the daemon's own form can be the same as another.
    static bool sameReply(std::string_view a, std::string_view b);
    /// The same, with where the clock's value stands in `a` already known (`clockIn(a)`).
    static bool sameReply(std::string_view a, std::optional<std::pair<size_t, size_t>> clockInA, std::string_view b);
    /// Where the value of the document's top-level "now" stands in a successful reply line as the
    /// daemon writes it; absent in any other line.
    static std::optional<std::pair<size_t, size_t>> clockIn(std::string_view line);
    /// The error text a poll publishes; absent for a decoded snapshot.
    static std::optional<std::string> errorText(const Poll& poll);
    /// The password in an ok reply to "admin show": the first line beginning "Password:", the rest
    /// trimmed of spaces and tabs; absent when there is no such line.
    static std::optional<std::string> passwordIn(const std::string& replyText);
    /// The requests that hand the inventory to the daemon: one `apps` request when the list fits
    /// a request line, else parts that each fit ("1/n" ... "n/n"). The first `AppInventory::limit`
    /// entries go, within the daemon's `AppInventory::byteLimit`; past that an entry goes without
    /// its icon, and one that cannot fit a line even so is left out.
    static std::vector<std::vector<std::string>> inventoryRequests(const std::vector<AppInfo>& apps);
    /// The one reply of a batch: the first non-empty line of each reply (or its whole text when it
    /// has none) joined by line feeds; ok when every reply was.
    static Reply batchReply(const std::vector<Reply>& replies);
    /// The web page's address: the service's base followed by `path`; absent when that is not a
    /// valid address on the service's own host.
    static std::optional<std::string> websiteAddress(const std::string& path);

signals:
    void snapChanged();
    void wantedPaneChanged();
    void errorChanged();
    void lastReplyChanged();
    void lastReplyOKChanged();
    void busyChanged();
    void adminPasswordChanged();
    void appsChanged();
    void openAddForChanged();
    void wantsNewCodeChanged();

private:
    void applyPoll(Poll poll);
    void applyReply(const Reply& reply);
    void applyInventory(std::vector<AppInventoryScanner::Found> found);
    void beginBusy();
    void endBusy();
    void setError(std::optional<std::string> error);
    void setAdminPassword(std::string password);
    void setLastReplyOK(bool ok);
    void startSnapshotRequest();

    std::optional<Snapshot> snap_;
    /// The text `snap_` was read from, while it is a polled one.
    std::shared_ptr<const std::string> snapSource_;
    /// clockIn(*snapSource_).
    std::optional<std::pair<size_t, size_t>> sourceClock_;
    /// The snapshot reply as it arrives, kept from poll to poll (one request at a time).
    std::string pollLine_;
    std::optional<SettingsPanes::Pane> wantedPane_;
    std::optional<std::string> error_;
    std::string lastReply_;
    bool lastReplyOK_ = true;
    int busyCount_ = 0;
    std::string adminPassword_;
    std::vector<AppInfo> apps_;
    std::optional<std::string> openAddFor_;
    bool wantsNewCode_ = false;
    std::map<std::string, std::string> appPaths_;

    Options options_;
    GivenSteadyClock steady_{options_.steadyClock};
    RenderModes renderModes_;
    QTimer timer_;
    QTimer appsTimer_;
    bool refreshing_ = true;
};

/// "14:05" for a time today, else "Tue 14 Nov 14:05", in the calendar's zone.
std::string whenText(Date date, const Calendar& calendar, Date now);
/// A duration as a command word: "1d" for whole days, else "25h" for whole hours, else minutes
/// rounded up ("61m", "2m", "0m").
std::string cliDuration(int64_t seconds);
/// The time left from `from` to `to`, rounded up to whole seconds and never below 0: "45 s",
/// "59 min", "1 h 05 min".
std::string countdown(Date to, Date from);

}  // namespace quindle
