/*
 * Draws the set-up's terminal screens and reads the person's replies. page composes a whole screen
 * as one string (header, rule, lines kept in doneLines, title, wrapped body) and prints it in one
 * piece, while ask and readSecret print a prompt and take the reply through readLine. table builds
 * its lines with row and hands them to say, so it follows wordsToStderr where pages and prompts do
 * not. doneLines and wordsToStderr are plain globals read without a lock, so a change to them must
 * not run alongside a page or a say.
 */
#include "setup/Pages.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

#include "base/Text.h"
#include "base/WriteAll.h"
#include "setup/OnSignal.h"

namespace quindle::Setup {

std::vector<std::string> doneLines;
bool wordsToStderr = false;

namespace {

constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view fullBlock = "\u2588";
constexpr std::string_view lightShade = "\u2591";
constexpr std::string_view horizontal = "\u2500";
constexpr std::string_view checkMark = "\u2713";
constexpr int barCells = 20;

/// Writes to standard output and flushes, so what the set-up prints stands before whatever a
/// tool it starts next prints on the same terminal.
void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

/// The text cut to `width` characters and padded with spaces to exactly that many.
std::string fitted(std::string_view text, int width) {
    // A width of zero or less gives an empty cell, and the test keeps a negative width from
    // becoming a huge size_t below. Otherwise "admin" at width 6 gains one space, and at width 3
    // becomes "adm".
    if (width <= 0) return {};
    std::string out = text::prefixCharacters(text, static_cast<size_t>(width));
    const size_t have = text::characterCount(out);
    if (have < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - have, ' ');
    return out;
}

}  // namespace

void say(std::string_view text) {
    if (wordsToStderr) {
        std::string line(text);
        line += '\n';
        // This goes straight to the descriptor, past stdio, with the line end already in the
        // string so that text and line end are handed over together.
        writeAll(STDERR_FILENO, line);
        return;
    }
    std::string line(text);
    line += '\n';
    print(line);
}

int pageWidth() {
    const char* value = std::getenv("COLUMNS");
    if (!value) return widestPage;
    std::string_view text(value);
    // One optional sign, then digits only; from_chars itself takes a "-" but no "+".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Once a "+" is taken off, from_chars would still accept a "-", so "+-60" would pass as
        // -60 without this test.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return widestPage;
    }
    int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up: "80x" stops early, and a number too large for 64 bits sets
    // the error, so both give 78. A readable number is only clamped: 120 gives 78, while 40 and -5
    // give 50.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return widestPage;
    return static_cast<int>(std::clamp<int64_t>(number, narrowestPage, widestPage));
}

std::string pageHeader(int step) {
    // Multiplying before dividing keeps the fraction: step 3 gives 3 * 20 / 7 = 8 filled cells and
    // 12 light ones. Only the bar is clamped, and the words after it show the step as it was
    // passed.
    const int filled = std::clamp(step, 0, pageSteps) * barCells / pageSteps;
    std::string line(bold);
    line += "quindle setup";
    line += reset;
    line += "   ";
    line += repeated(fullBlock, filled);
    line += repeated(lightShade, barCells - filled);
    line += "  step " + std::to_string(step) + " of " + std::to_string(pageSteps);
    return line;
}

// The three sequences clear the screen, clear the scroll-back and move the cursor to the top left.
// Without the last one a page would start wherever the cursor stood.
void clearTerminal() { print("\x1b[2J\x1b[3J\x1b[H"); }

void page(int step, std::string_view title, std::string_view body) {
    clearTerminal();
    const int width = pageWidth();
    std::string text = pageHeader(step) + "\n";
    text += repeated(horizontal, width) + "\n";
    if (!doneLines.empty()) {
        for (const auto& line : doneLines)
            text += "  " + std::string(green) + std::string(checkMark) + std::string(reset) + " " + line + "\n";
        text += "\n";
    }
    text += std::string(bold) + std::string(title) + std::string(reset) + "\n\n";
    // Each paragraph is wrapped on its own, so an empty one in the body comes out as a blank line.
    for (const auto& piece : text::split(body, '\n')) text += wrap(piece, width) + "\n";
    text += "\n";
    print(text);
}

std::string wrap(std::string_view paragraph, int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t length = 0;
    for (const auto& word : text::split(paragraph, ' ')) {
        if (word.empty()) continue;
        const size_t wordLength = text::characterCount(word);
        // The 1 is the space before the word: at width 10, "hello" and "world" need 5 + 5 + 1 = 11
        // and are parted, at width 11 they share a line. The cast keeps the comparison signed, so
        // a width of zero or less puts each word on its own line. An empty line takes a word of
        // whatever length.
        if (!line.empty() && static_cast<int64_t>(length + wordLength + 1) > width) {
            lines.push_back(std::move(line));
            // A moved-from string has no promised content, so it is cleared before it is used
            // again.
            line.clear();
            length = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++length;
        }
        line += word;
        length += wordLength;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return text::join(lines, "\n");
}

void done(int, std::string_view, std::string line) { doneLines.push_back(std::move(line)); }

std::optional<std::string> readLine() {
    std::string line;
    // Tells the end of input from an empty line: a lone line feed returns an empty string, no byte
    // at all returns none, and a last line without its line feed is still returned.
    bool any = false;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end of input, or input that cannot be read
        any = true;
        if (c == '\n') {
            // Only a carriage return right before the line feed is dropped; one elsewhere stays in
            // the text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line += c;
    }
    if (!any) return std::nullopt;
    return line;
}

bool ask(std::string_view question, bool defaultYes) {
    for (;;) {
        print(std::string(question) + (defaultYes ? " [Y/n] " : " [y/N] "));
        auto line = readLine();
        // The end of input is no even when the default is yes, so a closed input never agrees to
        // anything and the loop cannot spin on it.
        if (!line) return false;
        const std::string answer = text::lowercased(text::trimSpacesTabs(*line));
        if (answer.empty()) return defaultYes;
        if (answer == "y" || answer == "yes") return true;
        if (answer == "n" || answer == "no") return false;
    }
}

namespace {

/// Turns the terminal's echo off while it lives, and puts the saved settings back on every way
/// out: a return, a throw, or a signal that ends the process (OnSignal.h).
class EchoOff {
public:
    EchoOff() : terminal_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (!terminal_) return;
        // The guard is made before the echo goes off, so there is no moment at which a signal
        // could end the process and leave the terminal silent.
        kept_.emplace(STDIN_FILENO, saved_);
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~EchoOff() {
        // The destructor's body runs before kept_ is destroyed, so the signal guard still stands
        // until the settings are back.
        if (terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    // Must stay declared before terminal_: members are initialised in this order, and terminal_'s
    // initialiser has tcgetattr fill saved_, which a later initialisation would wipe.
    termios saved_{};
    bool terminal_;
    std::optional<KeptTerminal> kept_;
};

}  // namespace

std::string readSecret(std::string_view prompt) {
    print(prompt);
    std::optional<std::string> line;
    {
        // The inner block ends the guard as soon as the line is read, so the echo is back before
        // anything else is printed.
        EchoOff hidden;
        line = readLine();
    }
    // The Enter that ended the secret was not echoed, so the line end is printed here.
    print("\n");
    return line.value_or("");
}

std::string row(const std::vector<Cell>& cells) {
    std::vector<std::string> parts;
    parts.reserve(cells.size());
    for (const auto& [text, width] : cells) parts.push_back(fitted(text, width));
    return "  " + text::join(parts, " ");
}

void table(const std::vector<Account>& accounts, std::string_view guardian) {
    say(row({{"account", 16}, {"full name", 24}, {"admin", 6}, {"hidden", 8}, {"token", 7}}));
    for (const auto& a : accounts) {
        const std::string hidden = !a.hidden ? "no" : a.name == guardian ? "yes" : "HIDDEN";
        // Names come from the directory, where an account's owner may set them: a sequence in
        // one must not erase or rewrite the rows the Zorivode is asked to check.
        say(row({{text::caretNotation(a.name), 16}, {text::caretNotation(a.fullName), 24}, {a.admin ? "yes" : "no", 6},
                 {hidden, 8}, {a.secureToken ? "yes" : "no", 7}}));
    }
}

}  // namespace quindle::Setup
