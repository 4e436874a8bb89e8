#pragma once
// The terminal pages of the guided set-up: a page clears the screen and shows a header with a
// progress bar, the steps already found done, a bold title and wrapped paragraphs; then the
// set-up asks yes/no questions or reads a secret without echo.
//
//   quindle setup   ████████░░░░░░░░░░░░  step 3 of 7
//   ──────────────────────────────────────────────────────────────────────────────
//     ✓ FileVault is on
//
//   The Zorivode's account
//
//   A paragraph wrapped to the page width ...
//
// Pages, questions and secret prompts use standard output and standard input; `say` goes to
// standard error instead while `wordsToStderr` is set (the set-up worker keeps standard output
// for its replies). Input is read from descriptor 0 one byte at a time and never buffered, so
// whatever follows a line stays there for the next question, for a poll of descriptor 0, or for
// a tool that asks at the terminal itself. Lengths count user-perceived characters. Nothing here
// reports an error: a terminal call on something that is not a terminal is skipped.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/SetupAccounts.h"

namespace quindle::Setup {

/// Lines of steps found already done, shown on every page. The wizard empties it when it starts.
extern std::vector<std::string> doneLines;
/// Sends `say` to standard error.
extern bool wordsToStderr;

/// The fixed number of steps every page header counts against.
inline constexpr int pageSteps = 7;
inline constexpr int narrowestPage = 50;
inline constexpr int widestPage = 78;

/// Says one line (standard output, or standard error while `wordsToStderr`).
void say(std::string_view text);

/// The page width from COLUMNS (a decimal number with an optional sign, nothing else), 78 when
/// it is missing or unreadable, kept within 50 to 78. Read afresh on each call.
int pageWidth();
/// The header line of step `step` (0 to 7): the bold name, the 20-cell bar and "step N of 7".
std::string pageHeader(int step);
/// Clears the terminal (scroll-back too) and shows a page; the body's line feeds start paragraphs.
void page(int step, std::string_view title, std::string_view body);
/// Clears the terminal and its scroll-back, without a line end.
void clearTerminal();

/// The paragraph's words (split at spaces) filled greedily into lines of at most `width`
/// characters, joined with line feeds; a longer word stands alone on its line.
std::string wrap(std::string_view text, int width);

/// Adds a line to `doneLines`; the step and title are not looked at.
void done(int step, std::string_view title, std::string line);

/// Asks until the answer is y, yes, n, no or empty (the default); the end of input answers no.
bool ask(std::string_view question, bool defaultYes);

/// One line from standard input without its line end; none at the end of input.
std::optional<std::string> readLine();

/// Reads a line with the terminal's echo off (and on again afterwards); empty at the end of input.
std::string readSecret(std::string_view prompt);

/// A cell of a row: a text cut or padded to `width` characters.
using Cell = std::pair<std::string, int>;
/// Two spaces, then the cells, each exactly its width, joined by single spaces.
std::string row(const std::vector<Cell>& cells);

/// Says the accounts as a table. A hidden account other than the Zorivode's shows "HIDDEN".
void table(const std::vector<Account>& accounts, std::string_view guardian);

}  // namespace quindle::Setup
