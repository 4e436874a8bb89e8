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
// What is drawn is the shot registry's (Shots.h). The views read how to draw from RenderModes
// (`Renderer::stills`, `Renderer::expandAll`), which the render modes set before they build
// anything. Main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "changes/Snapshot.h"
#include "ground/Brand.h"
#include "ground/DaemonConnection.h"
#include "ground/LaunchArguments.h"
#include "ground/RenderModes.h"

class QWidget;

namespace quindle {

class Model;
class SetupModel;
class SetupSeams;
class Updater;

struct Renderer : RenderModes {
    /// The windows a render mode keeps alive until they are captured (or, for the live windows,
    /// for the life of the process). Each mode replaces the whole list.
    static inline std::vector<QWidget*> kept;

    /// How long the views may settle (and the model poll) before they are drawn.
    static inline std::chrono::milliseconds stillsDelay{1000};
    static inline std::chrono::milliseconds onboardingDelay{2000};
    static inline std::chrono::milliseconds windowsDelay{2500};
    /// The longest a render waits, past its delay, for the data its views show.
    static inline std::chrono::milliseconds dataLimit{15000};
    /// How often the live panel window is compared with its content.
    static inline std::chrono::milliseconds refitInterval{1000};
    /// Ends the process with a status once a render is done; tests catch it instead.
    static std::function<void(int status)> finish;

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

    /// What the program hands the renderer: the daemon, the set-up window's seams, and the
    /// program's set-up model and updater. Left out (a test's start): the daemon's own socket
    /// as it is named at each request, a set-up model of the renderer's own, no updater.
    struct Services {
        std::optional<DaemonConnection> daemon;
        SetupSeams& setup;
        SetupModel* setupModel = nullptr;
        Updater* updater = nullptr;
    };
    /// Runs a developer mode with the arguments' values (the launch sequence's step 6), drawing
    /// with `services` from then on.
    static void start(DeveloperMode mode, const LaunchArguments& arguments, const Services& services);

    /// The still renders into `folder`; ends the process (1 without a snapshot).
    static void run(const std::string& folder, SetupSeams& setup);
    /// The window renders into `folder`; ends the process (1 without a snapshot).
    static void runWindows(const std::string& folder, bool expand, SetupSeams& setup);
    /// The onboarding, set-up and installer renders from sample data; ends the process.
    static void renderOnboarding(const std::string& folder, SetupSeams& setup);
    /// The live windows on a live model; returns at once and leaves them open.
    static void openWindows(SetupSeams& setup);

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
    /// answers false, or `dataLimit` has passed; then lets the views lay out what came. So a
    /// picture shows what its view shows once its data is in, not what a delay happened to catch.
    /// False when the limit cut the wait short.
    static bool settle(const std::vector<QWidget*>& roots, const std::function<bool()>& more = {});

    /// Makes the window fit its content when their heights differ by more than 2 points; whether
    /// it did.
    static bool refit(QWidget* window);
};

}  // namespace quindle
