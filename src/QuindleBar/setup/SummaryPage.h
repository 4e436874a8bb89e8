#pragma once
// The set-up window's summary page, the last step of the walk: the worker's summary of the Mac as
// rows of a group (each fact's name beside its value, in the worker's words), a warning card while anybody but the Zorivode is an administrator (with the
// way to the accounts step), and what still waits on the Zorivode. It changes nothing itself;
// `SummaryView` decides what shows from the model's summary fields.
//
//   auto* page = new SummaryPage(model);   // the set-up window shows it on its step

#include <string>
#include <vector>

#include <QWidget>

#include "setup/SetupPageKit.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class SetupModel;
class SymbolLine;
namespace ui {
class Card;
class Row;
class RowGroup;
}

namespace SummaryView {

inline constexpr const char* title = "Summary";
inline constexpr const char* intro =
    "How your Mac is set up now. The Zorivode's account is hidden on purpose; any other hidden or unexpected account "
    "is a warning sign. Your Zorivode sees this summary too.";
inline constexpr const char* loading = SetupPageKit::loading;
inline constexpr const char* nothing = "Nothing to show.";
inline constexpr const char* tryAgain = "Try again";
inline constexpr const char* adminsHeading = "Administrators other than the Zorivode";
inline constexpr const char* adminsNote =
    "Quindle works only when the Zorivode is the only administrator. Any other administrator, including you, could "
    "undo it.";
inline constexpr const char* accounts = "Accounts";
inline constexpr const char* waitingHeading = "Waiting";
inline constexpr const char* waitingNote =
    "You'll get a notification and an email when each one is done. Then open this window again.";

/// One fact of the summary: a line's words before its first ": " and after it.
struct Fact {
    std::string name, value;
    bool operator==(const Fact&) const = default;
};
/// The facts of the worker's lines, in order: a line holding several, "; " apart, gives one each;
/// a line without ": " is a name alone. Every word of the lines is kept.
std::vector<Fact> facts(const std::vector<std::string>& lines);

/// What the summary card holds.
enum class Card { lines, loading, nothing };
Card card(const std::vector<std::string>& lines, bool busy);
bool adminsShown(bool onlyGuardianAdmin, const std::vector<std::string>& lines);

}  // namespace SummaryView

class SummaryPage : public QWidget {
public:
    explicit SummaryPage(SetupModel& model, QWidget* parent = nullptr);

    // What tests look at.
    ui::Card* summaryCard() const { return summary_; }
    /// The rows of the facts, and the group that holds them (hidden without lines).
    const std::vector<ui::Row*>& factRows() const { return rows_; }
    ui::RowGroup* factsGroup() const { return facts_; }
    QLabel* loadingLabel() const { return loading_; }
    QWidget* nothingRow() const { return nothing_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    ui::Card* adminsCard() const { return admins_; }
    QPushButton* accountsButton() const { return accounts_; }
    ui::Card* waitingCard() const { return waitingCard_; }
    const std::vector<SymbolLine*>& waitingLines() const { return waitingLines_; }
    QLabel* waitingNote() const { return waitingNote_; }

private:
    void refresh();
    void rebuildLines();
    void rebuildWaiting();

    SetupModel& m_;
    ui::Card* summary_ = nullptr;
    ui::RowGroup* facts_ = nullptr;
    std::vector<ui::Row*> rows_;
    QLabel* loading_ = nullptr;
    QWidget* nothing_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    ui::Card* admins_ = nullptr;
    QPushButton* accounts_ = nullptr;
    ui::Card* waitingCard_ = nullptr;
    QWidget* waitingHolder_ = nullptr;
    std::vector<SymbolLine*> waitingLines_;
    QLabel* waitingNote_ = nullptr;
};

}  // namespace quindle
