/*
 * Holds the fixed texts of the set-up steps in one table and reads them by step. The step's
 * numeric value is the row index, so the rows and the enumeration must change together. The way
 * back from a name is a search through the same table.
 */
#include "models/SetupStep.h"

namespace quindle {

namespace {

struct Row {
    std::string_view name, title, symbol, caption;
};

/// In the order of the enumeration.
constexpr std::array<Row, 12> rows = {{
    {"welcome", "Welcome", "hand.wave", "What Quindle does"},
    {"install", "Install", "shippingbox", "The app and its background service"},
    {"keyboard", "Keyboard", "keyboard", "So Quindle knows you're there"},
    {"you", "You", "person", "Your email address"},
    {"guardian", "Your Zorivode", "shield", "Who holds the keys"},
    {"management", "Management", "checkmark.shield", "Recovery Lock and locked settings"},
    {"guardianAccount", "Zorivode account", "key", "The only administrator"},
    {"accounts", "Accounts", "person.2", "Who else can log in"},
    {"fileVault", "FileVault", "lock.doc", "The recovery key, kept safe"},
    {"chrome", "Browsers", "safari", "Safari and Chrome"},
    {"summary", "Summary", "checklist", "Where your Mac stands"},
    {"maintenance", "Overview", "square.grid.2x2", "Your Mac at a glance"},
}};

// For example, keyboard has the value 2 and reads the third row. The index is unchecked, so the
// step must be one of the enumeration's cases.
const Row& row(SetupStep step) { return rows[static_cast<size_t>(step)]; }

}  // namespace

std::string_view setupStepName(SetupStep step) { return row(step).name; }
std::string_view setupStepTitle(SetupStep step) { return row(step).title; }
std::string_view setupStepSymbol(SetupStep step) { return row(step).symbol; }
std::string_view setupStepCaption(SetupStep step) { return row(step).caption; }

// Only the name column is compared: "maintenance" finds its step, while its title "Overview" gives
// none, as does an empty text.
std::optional<SetupStep> setupStepNamed(std::string_view name) {
    for (SetupStep step : allSetupSteps)
        if (setupStepName(step) == name) return step;
    return std::nullopt;
}

}  // namespace quindle
