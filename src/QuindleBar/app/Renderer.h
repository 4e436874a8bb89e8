#pragma once
// The developer screenshot tool: draws the application's views into PNG files, or opens them in
// windows for a person to look at. The launch sequence hands over to it instead of starting the
// menu-bar program's background services.
//
//   QuindleBar --render /tmp/shots               stills of the panel, the panes and the sidebars
//   QuindleBar --render-windows /tmp/shots --open  the same in real windows, expanded
//   QuindleBar --render-onboarding /tmp/shots    the wizard, set-up and installer screens (samples)
//   QuindleBar --windows                         live windows; the program keeps running
//
// What is drawn is what the makers it is handed make (Shots.h). The views read how to draw
// (RenderModes.h) from their models, which the renderer and the makers make with the renderer's
// modes. Main thread only.
//
//   Renderer renderer({daemon, setup, &setupModel, &updater}, Shots::built(), exit);
//   renderer.start(mode, arguments);

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "changes/Snapshot.h"
#include "ground/Brand.h"
#include "ground/DaemonConnection.h"
#include "ground/LaunchArguments.h"
#include "app/Shots.h"
#include "ground/RenderModes.h"
#include "ground/WallClock.h"

class QWidget;

namespace quindle {

class Model;
class SetupModel;
class SetupSeams;
class Updater;

class Renderer {
public:
    /// What the program hands the renderer: the daemon, the set-up window's seams, the
    /// program's set-up model and updater, and its wall clock, which the live windows tell the
    /// time by. Left out (a test's start): the daemon's own socket as it is named at each request,
    /// a set-up model of the renderer's own, no updater, the machine's clock.
    struct Services {
        std::optional<DaemonConnection> daemon;
        SetupSeams& setup;
        SetupModel* setupModel = nullptr;
        Updater* updater = nullptr;
        const Clock* wall = nullptr;
    };
    /// The moment the renders of the fixed samples draw at, whatever the time: two runs draw the
    /// same pictures, and a sample's dark and light twins, and the samples among themselves, tell
    /// the same times. A Tuesday, 10:30 UTC. The renders of the daemon's snapshot draw at the
    /// snapshot's own moment instead: its times were told against the daemon's clock.
    static Date drawnAt() { return Date::since1970(1773138600); }
    /// The longest a render waits, past its delay, for the data its views show, unless told.
    static constexpr std::chrono::milliseconds defaultDataLimit{15000};
    /// How long the views may settle (and the model poll) before they are drawn.
    struct Delays {
        std::chrono::milliseconds stills{1000};
        std::chrono::milliseconds onboarding{2000};
        std::chrono::milliseconds windows{2500};
        /// The longest a render waits, past its delay, for the data its views show.
        std::chrono::milliseconds dataLimit{defaultDataLimit};
        /// How often the live panel window is compared with its content.
        std::chrono::milliseconds refit{1000};
    };
    /// Draws with `services` the views `makers` make; `finish` ends the process with a status
    /// once a render is done (tests catch it instead).
    Renderer(Services services, Shots::Makers makers, std::function<void(int status)> finish);

    /// The makers of the entries' views; an entry with none (or an empty one) is passed over.
    Shots::Makers makers;
    /// How the views draw, set by each render mode before it builds anything and handed to the
    /// models the views are made on.
    RenderModes modes;
    Delays delays;
    std::function<void(int status)> finish;
    /// The windows a render mode keeps alive until they are captured (or, for the live windows,
    /// for the life of the process). Each mode replaces the whole list.
    std::vector<QWidget*> kept;

    /// Backgrounds of the stills, around the view: near-black for dark files, light grey else.
    static QColor background(Brand::Appearance appearance);
    /// "dark" or "light".
    static const char* word(Brand::Appearance appearance);
    /// A file is dark when its path ends with "dark.png".
    static Brand::Appearance appearanceOf(const std::string& path);

    /// The daemon's snapshot, or why there is none (the socket client's description, or the
    /// decoder's for a refusal or a text that is not a snapshot).
    struct Fetched {
        std::optional<Snapshot> snapshot;
        std::string failure;
    };
    /// Asks `daemon` for one snapshot; blocks for that exchange.
    static Fetched fetchSnapshot(const DaemonConnection& daemon);

    /// Runs a developer mode with the arguments' values (the launch sequence's step 6).
    void start(DeveloperMode mode, const LaunchArguments& arguments);

    /// The still renders into `folder`; ends the process (1 without a snapshot).
    void run(const std::string& folder);
    /// The window renders into `folder`; ends the process (1 without a snapshot).
    void runWindows(const std::string& folder, bool expand);
    /// The onboarding, set-up and installer renders from sample data; ends the process.
    void renderOnboarding(const std::string& folder);
    /// The live windows on a live model; returns at once and leaves them open.
    void openWindows();

    /// Draws `view` `width` points wide (its own height) on the file's background at device
    /// pixel ratio 2 and writes it as a PNG to `path`. False, with the reason on standard error,
    /// when nothing could be drawn or the file could not be written. Takes the view.
    static bool write(QWidget* view, const std::string& path, int width);

    /// One window to capture into one file.
    struct Shot {
        QWidget* window;
        std::string path;
    };
    /// Draws each window's content at ratio 2 under a plain strip with its title (offscreen
    /// windows have no title bar of their own; an untitled window gets no strip) into its file, in order. False when any file could
    /// not be written (each said on standard error); the others are still written.
    static bool capture(const std::vector<Shot>& shots);

    /// Whether a view (or one inside it) still waits for the data it shows: the Codes pane for its
    /// first list, the panel's set-up card for its checks, a names sheet for its first names, the
    /// installer for its release notes.
    static bool waitsForData(const QWidget* root);
    /// Runs the event loop until no view of `roots` waits for its data and `more` (when given)
    /// answers false, or `limit` has passed; then lets the views lay out what came. So a picture
    /// shows what its view shows once its data is in, not what a delay happened to catch. False
    /// when the limit cut the wait short.
    static bool settle(const std::vector<QWidget*>& roots, const std::function<bool()>& more = {},
                       std::chrono::milliseconds limit = defaultDataLimit);

    /// Makes the window fit its content when their heights differ by more than 2 points; whether
    /// it did.
    static bool refit(QWidget* window);

private:
    DaemonConnection daemon() const;
    SetupModel* setupModel();
    Model& freshModel();
    Shots::Context context(Brand::Appearance appearance);
    /// An empty folder name is refused before anything is drawn: its files would land at "/".
    bool refuseEmpty(const std::string& folder);
    /// The fetched snapshot becomes the model's, and the renders' clock stops at its moment; none
    /// means the mode ends here with status 1.
    bool adoptSnapshot(Model& model);
    /// Makes the entry's window in one appearance and adds it to the shots.
    void addShot(const Shots::Entry& entry, const Shots::Context& context, const std::string& folder,
                 std::vector<Shot>& shots);
    void keep(const std::vector<Shot>& shots);

    Services services_;
    /// What the renders' timers hang on, so that none outlives the renderer.
    QObject timers_;
    /// The renderer's one model; it lives as long as the application.
    Model* model_ = nullptr;
    /// The renders' clock: stopped at the fetched snapshot's moment for a render of the daemon's
    /// snapshot, at `drawnAt` for the onboarding renders.
    ManualClock stopped_{drawnAt()};
    /// What the sample Mac's views tell the time by in every mode.
    const ManualClock samples_{drawnAt()};
    /// What the views of the mode that runs tell the time by: `stopped_` for a render, the
    /// program's clock for the live windows.
    const Clock* wall_ = &stopped_;
};

}  // namespace quindle
