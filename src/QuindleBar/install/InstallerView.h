#pragma once
// The installer: the page the set-up window shows while the application runs from outside
// Applications (normally its disk image). It installs the program, updates an installed copy or
// reinstalls the same version, follows that run phase by phase, and hands over to the installed
// copy. It changes nothing itself: it draws the set-up model's install fields and calls its
// `installApp`, `checkAgain` and `openInstalled`; its own work is reading this version's release
// notes from the release feed.
//
//   auto* installer = new InstallerView(setupModel);
//
// Which view shows, and every text and state it shows, are the plain functions below; the widget
// rebuilds its column from them whenever one of the model's fields changes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "models/SetupModel.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quindle {

/// What the installer calls; the set-up model's own operations unless a test gives others.
struct InstallerOptions {
    std::function<void()> installApp;
    std::function<void()> checkAgain;
    std::function<void(bool continueSetup)> openInstalled;
    /// The release feed's address; empty: the updater's.
    std::string feed;
};

class InstallerView : public QWidget {
public:
    using Options = InstallerOptions;
    using Phase = SetupModel::Phase;

    /// The views of the page.
    enum class View { start, checking, upToDate, progress, freshReady, updateReady };

    static constexpr int columnWidth = 540, spacing = 16, sideMargin = 32, endMargin = 24;
    static constexpr int minimumWidth = 760, minimumHeight = 620, markSide = 64;

    static constexpr const char* missingFiles =
        "This copy of Quindle is missing its installer files. Download Quindle again and open the new copy.";
    static constexpr const char* passwordOnce = "macOS asks for an administrator password once.";
    static constexpr const char* checking = "Checking what's installed...";
    static constexpr const char* nothingToUpdate = "There's nothing to update.";
    static constexpr const char* findSetup = "To find Setup, click Quindle in the menu bar, then Setup.";
    static constexpr const char* reinstall = "Reinstall anyway";
    static constexpr const char* openQuindle = "Open Quindle";
    static constexpr const char* keepOpen = "Keep this window open. It goes on by itself.";
    static constexpr const char* stillStarting = "The files are in place. Quindle is still starting.";
    static constexpr const char* stalledNote =
        "After an update, Quindle can take a few minutes to start. This window keeps checking, or you can open "
        "Quindle now.";
    static constexpr const char* checkAgainTitle = "Check again";
    static constexpr const char* checkingTitle = "Checking...";
    static constexpr const char* installedTitle = "Quindle is installed";
    static constexpr const char* installedLead = "Nothing is blocked yet. Next, set it up. It takes about 5 minutes.";
    static constexpr const char* setUp = "Set up Quindle";
    static constexpr const char* updatedLead = "Your rules, Zorivode and settings are as they were.";
    static constexpr const char* whatsNew = "What's new";
    static constexpr const char* ejects =
        "Quindle opens in the menu bar, and this window closes. The disk image ejects by itself.";

    /// The view the model's fields choose, first match: finished, a run's phases, up to date,
    /// installed with a daemon that answers but no version, else the start.
    static View page(const SetupModel& m);

    // The start view.
    static std::string startTitle(bool installed);
    static std::string startLead(bool installed, const std::string& installedVersion);
    static std::string startButton(bool installed);
    /// "Quindle <v> is already installed".
    static std::string upToDateTitle();

    // The progress view.
    static std::string progressTitle(bool fresh);
    static std::string progressLead(bool stalled, bool fresh);
    /// Finished phases and the bar's total (at least 1).
    static int finishedCount(const std::vector<Phase>& phases);
    static int total(const std::vector<Phase>& phases);
    /// "2 of 5".
    static std::string countLine(const std::vector<Phase>& phases);
    /// The first open phase while there is no problem; none otherwise.
    static std::optional<size_t> active(const std::vector<Phase>& phases, const std::string& problem);
    /// The line under the active phase of that index.
    static std::optional<std::string> detail(size_t index, bool fresh);
    static std::string openTitle(bool fresh);

    // The finished views.
    static std::string readyTitle();
    /// The three things the set-up asks for: title and caption.
    static const std::vector<std::pair<std::string, std::string>>& setupAsks();

    explicit InstallerView(SetupModel& model, Options options = {}, QWidget* parent = nullptr);

    SetupModel& model() const { return m_; }
    View view() const { return view_; }
    const std::string& notes() const { return notes_; }
    /// Fetches this version's notes from the feed; they show in the update-finished view.
    void loadNotes();
    /// A fetch of the notes is under way.
    bool loadingNotes() const { return loadingNotes_ > 0; }

    // What tests look at; nullptr where the view shows none.
    QLabel* titleLabel() const { return title_; }
    QLabel* leadLabel() const { return lead_; }
    QLabel* warningLabel() const { return warning_; }
    QPushButton* mainButton() const { return main_; }
    QPushButton* linkButton() const { return link_; }
    /// The button Return presses.
    QPushButton* defaultButton() const { return default_; }
    QLabel* countLabel() const { return count_; }
    QLabel* problemLabel() const { return problem_; }
    QWidget* stalledBox() const { return stalled_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QPushButton* openButton() const { return open_; }
    QWidget* notesCard() const { return notesCard_; }
    QLabel* notesLabel() const { return notesLabel_; }
    /// One per phase row: its title, its detail (nullptr without one), and whether it spins.
    struct PhaseRow {
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        bool spinning = false;
        std::string mark;  ///< the symbol, empty while spinning
    };
    const std::vector<PhaseRow>& phaseRows() const { return phaseRows_; }
    /// The `checkAgain` calls the stalled box started on coming into view.
    int stalledChecks() const { return stalledChecks_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void clear();
    void buildStart();
    void buildChecking();
    void buildUpToDate();
    void buildProgress();
    void buildFreshReady();
    void buildUpdateReady();
    QLabel* caption(const std::string& text, bool centred);
    void addTitle(const std::string& title, const std::string& lead);

    SetupModel& m_;
    Options options_;
    View view_ = View::start;
    std::string notes_;
    int loadingNotes_ = 0;
    bool stalledShown_ = false;
    int stalledChecks_ = 0;

    QScrollArea* scroll_ = nullptr;
    QWidget* holder_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* lead_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* main_ = nullptr;
    QPushButton* link_ = nullptr;
    QPushButton* default_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* stalled_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QPushButton* open_ = nullptr;
    QWidget* notesCard_ = nullptr;
    QLabel* notesLabel_ = nullptr;
    std::vector<PhaseRow> phaseRows_;
};

}  // namespace quindle
