#pragma once
// What the wizard's frame and its sign-in screens decide, kept apart from the widgets so tests
// can ask without a window: each screen's column width, stage and Back target, the stage line's
// words, the footer's account line, the code entry's cleaning and its active box, and the texts
// that depend on the model.
//
//   const auto layout = OnboardingFrame::layoutOf(model.screen(), model.returning());
//   if (layout.back) backButton->show();

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "models/OnboardingModel.h"

namespace quindle::OnboardingFrame {

using Screen = OnboardingModel::Screen;

/// The stages the stage line walks through, in order.
inline constexpr std::array<std::string_view, 4> stages = {"Account", "Zorivode", "Managed time", "Protect"};

/// Where a screen stands in the frame.
struct Layout {
    int column = 540;                 ///< the widest the content column grows, in points
    std::optional<int> stage;         ///< none: no stage line (and no footer)
    std::optional<Screen> back;       ///< where Back leads; none: no Back button
    bool footer = true;
    bool operator==(const Layout&) const = default;
};
/// The screen's place; `returning` picks the returning member's stage for `back`.
Layout layoutOf(Screen screen, bool returning);

/// Whether the frame makes `screen` anew when the account's facts change: the screens that draw
/// them (the returning member's summary and its stage, the closing screen). Any other screen
/// stays as it is, or follows them by itself (the protect screen's list): a sign-in that learns
/// the account and moves on at once must not make the screen it leaves anew, whose field would
/// take the keyboard for an instant before the next screen does.
bool remadeWithAccount(Screen screen);

/// The stage line's spoken form: "Step 3 of 4, Managed time"; a stage outside the table names
/// the nearest end of it.
std::string stageLabel(int stage);

/// "Signed in as <address>" below every screen with a session but the last; none otherwise.
std::optional<std::string> signedInText(Screen screen, const std::optional<AccountSession>& session);

/// Does what Back does: the problem goes first, then the wizard moves to the target, if any.
void goBack(OnboardingModel& model);

// The rehearsal banner.
inline constexpr const char* bannerTitle = "Rehearsal: nothing on this Mac or the service changes.";
inline constexpr const char* bannerHint =
    "An address with \"back\" in it is a returning person, \"guardian\" has a password, anything else is new. "
    "Any six digits are the code.";

// The code entry.
inline constexpr int codeLength = 6;
inline constexpr const char* codeFieldName = "The six-digit code";
/// The first six characters of `typed` that Unicode counts as numeric, in order.
std::string cleanCode(std::string_view typed);
/// What the code entry does with a new value of the code: write the clean value back and stop
/// there (the write comes back as a change of its own), or, once it is clean, submit a full code
/// when nothing is under way.
struct CodeChange {
    std::optional<std::string> write;
    bool submit = false;
    bool operator==(const CodeChange&) const = default;
};
CodeChange onCodeChange(std::string_view code, bool busy);
/// How many characters the code holds (numerals outside ASCII take several bytes).
int codeLengthOf(std::string_view code);
/// The character of box `index`, empty past the end.
std::string codeBox(std::string_view code, int index);
/// The highlighted box: the next one to fill, the last one once all are; none without the focus.
std::optional<int> activeBox(std::string_view code, bool focused);

// The sign-in screens' texts and buttons.
struct CodeTexts {
    std::string title;
    std::string lead;
    std::optional<std::string> note;  ///< under the boxes, for an e-mailed code only
    bool resend = false;              ///< "Send a new code" is offered
};
CodeTexts codeTexts(const OnboardingModel& model);
bool confirmEnabled(const OnboardingModel& model);
/// Continue on the e-mail screen: an address of spaces counts, the model judges it.
bool emailContinueEnabled(const OnboardingModel& model);
bool passwordContinueEnabled(const OnboardingModel& model);
std::string passwordLead(const std::string& email);
/// The e-mail screen's caption, naming the service's web site.
std::string emailCaption();

/// One row of the returning member's summary card.
struct BackRow {
    std::string symbol;
    std::string title;
    std::string detail;
};
BackRow guardianRow(const AccountInfo& info);
BackRow rulesRow(const AccountInfo& info);

}  // namespace quindle::OnboardingFrame
