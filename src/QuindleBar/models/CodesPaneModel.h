#pragma once
// What the Codes pane knows and does, without a window: the codes list it loaded, the codes it
// may still show, its two banners, the confirmation and sheets it asks for, and the one runner
// through which every request of the pane goes. The pane asks the daemon ("codes" followed by
// its words) through the model's connection, off the main thread; everything here is read and written on the main
// thread, and every change is announced by `changed`.
//
//   CodesPaneModel codes(model.daemon());  // the application model's daemon
//   codes.startRefresh();                  // loads now and every 30 s until stopRefresh()
//   Task<bool> sent = codes.run({"reads", "c1", "3"});   // reply -> banner, then a reload
//
// Tests and the screenshot tool hand in their own wall clock and transport.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "base/Json.h"
#include "base/Reply.h"
#include "base/Time.h"
#include "ground/DaemonConnection.h"
#include "ground/SteadyClock.h"
#include "ground/Task.h"
#include "link/CodeShown.h"
#include "link/KeptCodes.h"

namespace quindle {

class CodesPaneModel : public QObject {
    Q_OBJECT

public:
    /// A confirmation waiting for the user; its button sends `words` (after "codes").
    struct Ask {
        std::string title;
        std::string message;
        std::string button;
        bool destructive = false;
        std::vector<std::string> words;
        /// The words joined with single spaces.
        std::string id() const;
        bool operator==(const Ask&) const = default;
    };

    /// The code screen to present as a sheet.
    struct Screen {
        enum class Step { read, set };
        std::string id;
        Step step = Step::read;
        bool operator==(const Screen&) const = default;
    };

    /// Sends "codes" followed by the words and answers the reply; blocks, and runs off the main
    /// thread. It may throw: any failure counts as the daemon not running.
    using Transport = std::function<Reply(const std::vector<std::string>& words)>;

    static constexpr const char* notRunning = "Quindle isn't running.";
    static constexpr const char* unavailableText = "Codes aren't available yet.";
    static constexpr const char* loadingText = "Loading your codes...";
    /// Seconds between the loads of the list while the pane is shown.
    static constexpr double refreshSeconds = 30;
    /// The wait between a successful add and the set screen it opens.
    static constexpr double setScreenPause = 0.35;
    /// The delay of a list that gave none, and before any list.
    static constexpr int64_t defaultDelay = 21600;
    /// The digit counts the add sheet offers.
    static constexpr int minDigits = 4;
    static constexpr int maxDigits = 8;

    /// Asks `daemon`.
    static Transport socketTransport(DaemonConnection daemon);

    /// Refreshes and pauses on `steady`.
    CodesPaneModel(const Clock& wall, Transport transport, SteadyClock& steady, QObject* parent = nullptr);
    /// Asking `daemon`.
    CodesPaneModel(const DaemonConnection& daemon, const Clock& wall, SteadyClock& steady, QObject* parent = nullptr);
    ~CodesPaneModel() override;

    // --- what the pane decides, for tests and views ------------------------------------------
    /// The list in an ok reply: only a JSON object or array parses; anything else gives none.
    static std::optional<KeptCodes> readList(const Reply& reply);
    /// The object of an ok reply; an empty object for text that is no JSON object.
    static Json replyObject(const std::string& text);
    /// The revealed codes still to keep against a new list: a code "setting", or "showing" until
    /// a `showUntil` later than `now`, matched by id against the first code of that id.
    static std::map<std::string, CodeShown> keptShown(const std::map<std::string, CodeShown>& shown,
                                                      const KeptCodes& list, Date now);
    /// The name the add sheet sends: trimmed of spaces and tabs at both ends.
    static std::string addName(const std::string& typed);
    /// "Make a code" may be pressed.
    static bool canMake(const std::string& typed, bool busy);
    /// The words of "Make a code": "add", the digits in decimal, the trimmed name as one word.
    static std::vector<std::string> addWords(int digits, const std::string& typed);

    // --- state -------------------------------------------------------------------------------
    const std::optional<KeptCodes>& data() const { return data_; }
    const std::map<std::string, CodeShown>& shown() const { return shown_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<std::string>& note() const { return note_; }
    bool busy() const { return busy_; }
    const std::optional<Ask>& asking() const { return asking_; }
    const std::optional<std::string>& settingsFor() const { return settingsFor_; }
    bool adding() const { return adding_; }
    const std::optional<Screen>& screen() const { return screen_; }
    const std::optional<std::string>& confirmSet() const { return confirmSet_; }
    const std::string& newLabel() const { return newLabel_; }
    int newDigits() const { return newDigits_; }
    const std::optional<std::string>& lastShown() const { return lastShown_; }
    /// Why the codes are unavailable, when the daemon said (a Mac not set up, an address not
    /// confirmed); absent otherwise. It outlives the problem banner that first said it.
    const std::optional<std::string>& unavailableWhy() const { return unavailableWhy_; }
    /// "Codes aren't available yet.", followed by why when that is known.
    std::string unavailableLine() const;
    /// Why a new code cannot be added now: the list is still loading, or codes are unavailable
    /// (`unavailableLine`); absent beside an available list.
    std::optional<std::string> newCodeRefusal() const;
    /// The list's delay, or the default before any list.
    int64_t delay() const { return data_ ? data_->delay : defaultDelay; }
    /// The code of that id in the list, if any.
    const KeptCode* code(const std::string& id) const;

    void setProblem(std::optional<std::string> text);
    void setNote(std::optional<std::string> text);
    void setAsking(std::optional<Ask> ask);
    void setSettingsFor(std::optional<std::string> id);
    void setAdding(bool adding);
    void setScreen(std::optional<Screen> screen);
    void setConfirmSet(std::optional<std::string> id);
    void setNewLabel(std::string label);
    void setNewDigits(int digits);

    /// A time as the pane writes it: "HH:mm" today, else "EEE d MMM HH:mm", local time.
    std::string when(Date date) const;
    const Clock& wall() const { return wall_; }
    SteadyClock& steady() const { return steady_; }

    // --- actions -----------------------------------------------------------------------------
    /// Sends "codes" and the words; a transport failure answers not ok "Quindle isn't running.".
    Task<Reply> send(std::vector<std::string> words);
    /// Loads the list; a failure shows only while no list ever loaded.
    Task<void> load();
    /// Sends the words, turns the reply into a banner, keeps revealed codes, reloads the list;
    /// answers whether the reply was ok.
    Task<bool> run(std::vector<std::string> words);

    /// Loads at once and then every 30 s on the steady clock, until stopped.
    void startRefresh();
    void stopRefresh();
    bool refreshing() const { return !refresh_.done(); }

    /// The toolbar's add request: used up, and opens the add sheet only beside an available list;
    /// beside none it shows why in the problem banner (once a list or a refusal is in), also after
    /// the banner that first said it was closed.
    void takeNewCodeRequest();
    /// The confirmation's button: clears it and runs its words.
    void confirmAsking();
    /// The confirmation dismissed: cleared, nothing sent.
    void dismissAsking();
    /// "Make a code": adds, and on success empties the name, closes the sheet and, 0.35 s later,
    /// opens the set screen for the new code.
    Task<void> makeCode();

    /// Reveals the code and, when its value came back, opens its screen at `step`.
    Task<void> open(KeptCode code, Screen::Step step);
    /// "Hide now" on the read screen: hides the code and closes the screen on an ok reply.
    Task<void> hideNow(std::string id);
    /// "I've used it. Set a new code": the screen up turns to its set step; nothing is sent.
    void toSetStep();
    /// The set confirmation's "It's set. Hide it": confirms the code of `confirmSet` and closes
    /// the screen on an ok reply. The confirmation is gone either way.
    Task<void> confirmSetting();

signals:
    void changed();

private:
    Task<void> refreshLoop();
    void apply(const std::vector<std::string>& words, const Reply& reply);

    const Clock& wall_;
    SteadyClock& steady_;
    Transport transport_;
    std::optional<KeptCodes> data_;
    std::map<std::string, CodeShown> shown_;
    std::optional<std::string> problem_;
    std::optional<std::string> unavailableWhy_;
    std::optional<std::string> note_;
    bool busy_ = false;
    std::optional<Ask> asking_;
    std::optional<std::string> settingsFor_;
    bool adding_ = false;
    std::optional<Screen> screen_;
    std::optional<std::string> confirmSet_;
    std::string newLabel_;
    int newDigits_ = 4;
    std::optional<std::string> lastShown_;
    Task<void> refresh_;
};

}  // namespace quindle
