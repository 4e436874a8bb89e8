#pragma once
// What the set-up window shows, decided from the set-up model alone: the whole window's content,
// the sidebar's rows and lock, the cards above the page, the footer's buttons and the keys the
// window answers. The views only draw these.
//
//   const auto footer = SetupLayout::footer(model);
//   next->setVisible(footer.next); next->setEnabled(footer.nextEnabled);

#include <optional>
#include <string>
#include <vector>

#include <Qt>

#include "models/SetupStep.h"

namespace quindle {

class SetupModel;

namespace SetupLayout {

inline constexpr const char* lockTooltip =
    "Changes need the administrator password, which your Zorivode holds. You enter it once while this window is open.";
inline constexpr const char* unlockedText = "Unlocked for changes";
inline constexpr const char* lockedText = "Unlock to make changes";
inline constexpr const char* working = "Working...";
inline constexpr const char* sidebarSubtitle = "Setup";

/// The onboarding wizard, the disk-image copy's installer, or the sidebar beside the step's page.
enum class Content { onboarding, installer, classic };
Content content(const SetupModel& m);

/// The sidebar's lock: the unlocked badge, the locked badge as a button, or nothing.
enum class Lock { unlocked, button, none };

struct Row {
    SetupStep step;
    bool selected = false;
    bool done = false;
    bool operator==(const Row&) const = default;
};

struct Sidebar {
    std::vector<Row> rows;
    /// A click on a row goes to its step; before the daemon is installed rows only show.
    bool rowsReact = false;
    Lock lock = Lock::none;
    /// The lock button can be pressed.
    bool lockEnabled = false;
    bool operator==(const Sidebar&) const = default;
};
Sidebar sidebar(const SetupModel& m);

/// "Version " and the running program's version.
std::string versionLine();

/// The cards above the page, top to bottom.
struct Cards {
    bool secret = false;
    bool leftGuardian = false;
    bool inPerson = false;
    bool operator==(const Cards&) const = default;
};
Cards cards(const SetupModel& m);

/// The banners under the page: the notice above the problem.
struct Banners {
    std::optional<std::string> notice;
    std::optional<std::string> problem;
    bool operator==(const Banners&) const = default;
};
Banners banners(const SetupModel& m);

struct Footer {
    bool working = false;  ///< the spinner and "Working..."
    bool back = false;
    bool backEnabled = false;
    bool next = false;
    bool nextEnabled = false;
    /// Return presses Next: no text field of the page has the focus.
    bool nextOnReturn = false;
    bool done = false;  ///< Escape presses it
    bool operator==(const Footer&) const = default;
};
Footer footer(const SetupModel& m);

/// What a key pressed in the window does.
enum class Key { pass, up, down, next, done };
/// `editingText`: a text field or text view has the keyboard focus. Arrows move the step unless
/// a modifier is held or text is edited; Return and Enter press Next, Escape Done, when the
/// footer offers them and no modifier is held.
Key key(int key, Qt::KeyboardModifiers modifiers, bool editingText, const Footer& footer);

}  // namespace SetupLayout
}  // namespace quindle
