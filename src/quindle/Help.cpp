/*
 * Builds the texts that the tool's local commands show, and prints nothing itself. The usage comes
 * from one table of entries laid out by usageLine(); leaveUsage() takes its lines from the same
 * table, and help() puts the rule-change help after the whole. These fixed texts are built at the
 * first call and kept in function-local statics, so the returned references stay valid and later
 * calls build nothing. versionReport() and lastLines() depend on their arguments and make a new
 * string each time.
 */
#include "Help.h"

#include <vector>

#include "Borrowed.h"
#include "base/Text.h"
#include "base/Version.h"

namespace quindle::cli {

namespace {

// Pads with spaces so that the next text starts at `column`, counted from 0. A line already that
// long is left alone and gets no space at all, so a caller whose text may reach the column must
// see to the gap itself, as usageLine() does.
void padTo(std::string& line, size_t column) {
    if (line.size() < column) line.append(column - line.size(), ' ');
}

/// One guide line: a label from column 2, a command from column 34, a remark from column 56.
std::string guideLine(std::string_view label, std::string_view command, std::string_view remark = {}) {
    std::string line;
    // Without a label the line starts empty and padTo() supplies all 34 spaces, which sets a
    // further command under the one above it.
    if (!label.empty()) {
        line = "  ";
        line += label;
    }
    // Returning before any padding lets a long sentence stand as a label alone, with no trailing
    // spaces.
    if (command.empty()) return line;
    padTo(line, 34);
    line += command;
    if (remark.empty()) return line;
    padTo(line, 56);
    line += remark;
    return line;
}

// The views own nothing: the table fills them from string literals, which live as long as the
// program. Text put together at run time would need an owner of its own.
struct UsageEntry {
    std::string_view form;
    std::string_view gloss;
    std::vector<std::string_view> more;  ///< continuation lines under the gloss
};

// Counted from 0, and used for the first gloss as well as the continuation lines, so the two stay
// aligned.
constexpr size_t glossColumn = 32;

std::string usageLine(const UsageEntry& entry) {
    std::string line = "  ";
    line += entry.form;
    // A form that runs into the gloss column keeps three spaces before its gloss.
    if (line.size() > glossColumn - 2) {
        // "quindle freeze [until morning | 3h | 2d]" has 40 characters, 42 with the indent, so its
        // gloss starts at column 45. A line of exactly 30 still takes the other branch and gets
        // two spaces.
        line += "   ";
    } else {
        padTo(line, glossColumn);
    }
    line += entry.gloss;
    line += '\n';
    for (auto more : entry.more) {
        line += std::string(glossColumn, ' ') + std::string(more) + '\n';
    }
    return line;
}

// Wants digits, a dot and digits at the very start and ignores the rest: "0.2.20" passes on its
// "0.2", while "1.", ".5" and a sentence do not.
bool startsWithVersionNumber(std::string_view s) {
    size_t i = 0;
    // Moves the shared `i` past a run of digits; true only when there was at least one, so each
    // call carries on where the last one stopped.
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (!digits()) return false;
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    return digits();
}

/// The usage's command forms, in the order the usage lists them.
const std::vector<UsageEntry>& usageEntries() {
    static const std::vector<UsageEntry> entries{
        {"quindle status", "what is allowed right now", {}},
        {"quindle open [set]", "ask for an access (opens after the pause)", {}},
        {"quindle close", "end it early, or cancel a waiting request", {}},
        {"quindle admin \"reason\"", "ask for an admin window (after a pause; reason logged)", {}},
        {"quindle admin show", "the temporary admin account and its password", {}},
        {"quindle shell", "a terminal as the temporary admin", {}},
        {"quindle admin done", "end the admin window now, or cancel a waiting one", {}},
        {"quindle freeze [until morning | 3h | 2d]", "close every set; nobody can undo it", {}},
        {"quindle leave [uninstall]",
         "stop protecting this Mac after the waiting period: admin",
         {"back, everything quindle set up removed (with uninstall, the",
          "app too); sudo quindle leave now [uninstall] as the Zorivode",
          "does it at once; quindle leave cancel calls it off"}},
        {"quindle focus <90m> | end", "close every set for a while; you can end it", {}},
        {"quindle report [days]", "the week in numbers", {}},
        {"quindle doctor", "is everything still holding? (sudo for all checks)", {}},
        {"quindle rules", "the current rules", {}},
        {"quindle pending", "rule changes waiting out their delay", {}},
        {"quindle cancel <id>", "cancel one", {}},
        {"quindle codes [list]",
         "codes quindle keeps for you, like a Screen Time passcode:",
         {"add <4-8> <name>, ask, reveal, confirm <id>"}},
        {"sudo quindle approve <id>", "the Zorivode applies one early", {}},
        {"sudo quindle unlock", "the Zorivode lifts an admin lockout early", {}},
        {"quindle guardian <command>",
         "run a quindle command as the Zorivode, through",
         {"the macOS administrator dialog (one prompt):",
          "quindle guardian doctor | unlock | approve <id>",
          "quindle guardian recordings",
          "quindle setup   (asks for the Zorivode once, keeps this terminal)",
          "quindle guardian install   (from the checkout folder)"}},
        {"quindle log", "recent activity", {}},
        {"sudo quindle recordings", "recorded admin shell sessions", {}},
        {"quindle setup",
         "guided hand-over, one page per step: Zorivode",
         {"account, other accounts made standard, guest off,", "FileVault key, Chrome, Zorivode by email"}},
    };
    return entries;
}

}  // namespace

const std::string& guide() {
    static const std::string text = [] {
        // Held in a variable because the underline below takes its length from it.
        const std::string title = "Getting started with quindle";
        std::vector<std::string> lines{
            title,
            std::string(title.size(), '='),
            "quindle keeps the sites in its sets closed except for short accesses you ask",
            "for, inside hours set in advance, and keeps admin rights off until you ask.",
            "",
            guideLine("See what is allowed now:", "quindle"),
            guideLine("Ask for an access:", "quindle open x", "(opens after a pause)"),
            guideLine("End it early:", "quindle close"),
            guideLine("Ask for an admin window:", "quindle admin \"what it is for\""),
            guideLine("Then:", "quindle admin show", "(account and password)"),
            guideLine("", "quindle shell", "(a terminal with sudo)"),
            guideLine("Give admin back:", "quindle admin done"),
            guideLine("The rules, and how to change them (tightening is instant; loosening waits):", ""),
            guideLine("", "quindle rules"),
            guideLine("", "quindle help"),
            "",
            "First time installing? The hand-over of the keys to a Zorivode is:",
            "  quindle setup",
        };
        return text::join(lines, "\n");
    }();
    return text;
}

const std::string& usage() {
    static const std::string text = [] {
        std::string out = "quindle: scheduled access to the sites you choose, and admin only on request.\n\n";
        for (const auto& entry : usageEntries()) out += usageLine(entry);
        out += '\n';
        return out;
    }();
    return text;
}

// Finds the entry by the exact text of its form. Whoever rewords that form in the table has to
// reword it here too, or the search falls through to the empty string.
const std::string& leaveUsage() {
    static const std::string text = [] {
        for (const auto& entry : usageEntries())
            if (entry.form == "quindle leave [uninstall]") return usageLine(entry);
        return std::string();
    }();
    return text;
}

// usage() ends in an empty line, and that line is what separates the entries from the rule-change
// help.
const std::string& help() {
    static const std::string text = usage() + changeHelp();
    return text;
}

std::string versionReport(const VersionFacts& facts) {
    const std::string current(Version::current);
    std::string out = "command  ";
    out += current;
    out += "  (";
    out += facts.programPath;
    out += ")\n";
    out += "daemon   ";
    if (facts.daemon.empty()) {
        out += "not answering";
    } else if (startsWithVersionNumber(facts.daemon)) {
        out += facts.daemon;
    } else {
        // It answered the word, but with no version: a daemon from before it knew the word.
        out += "before 0.2.20";
    }
    out += '\n';
    // An empty version is spelled out in words here and left out of the comparison below, so a Mac
    // without the application is not reported as a mismatch.
    out += "app      " + (facts.app.empty() ? std::string("not in Applications") : facts.app) +
           "  (menu bar and setup)\n";
    // Without a daemon's answer nothing is compared: a stopped daemon is not a mismatch.
    if (!facts.daemon.empty() && (facts.daemon != current || (!facts.app.empty() && facts.app != current))) {
        // Versions are compared as whole strings, with no notion of older or newer. A daemon that
        // answered with something other than a version therefore counts as different as well.
        out += "Not all the same: open Quindle from Applications, then Overview, then Update Quindle.\n";
    }
    return out;
}

// Empty lines are dropped before the counting, so they use up no places: "a", an empty line, "b"
// and "c" with a count of 2 give "b" and "c".
std::string lastLines(std::string_view text, size_t count) {
    std::vector<std::string> lines;
    for (auto& line : text::split(text, '\n')) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    // The size test keeps the end of the erased range from falling before the beginning. A shorter
    // log passes whole, and a count of 0 leaves nothing.
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return text::join(lines, "\n");
}

}  // namespace quindle::cli
