/*
 * Turns a kept code's record, durations and times into the sentences, labels and progress the pane
 * shows. Each function works from its arguments alone, so the caller supplies the current time,
 * the time formatter and the delay. Durations go through one rounding helper, and the Screen Time
 * wording hangs on one label test, which keeps the sentences in step with each other. The state is
 * compared as text, and a state not known here reads as hidden.
 */
#include "link/CodesCopy.h"

#include <algorithm>
#include <cmath>

namespace quindle::CodesCopy {

namespace {

std::string n(int64_t value) { return std::to_string(value); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes beyond ASCII.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Built at run time, before main in the usual case. Another file's static initialiser must not
// read it, as the order between files is not fixed.
const std::string showPrompt = "It shows for " + n(showMinutes) + " min and counts as a read.";

// Rounds down, and drops the smaller unit when it is zero: 5400 gives "1 h 30 min", 3659 gives "1
// h". From a day up minutes are left out, so 88200 (a day and a half hour) gives "1 day" and 90000
// gives "1 day 1 h".
std::string span(int64_t seconds) {
    const int64_t s = std::max<int64_t>(seconds, 60);
    if (s < 86400) {
        if (s < 3600) return n(s / 60) + " min";
        if (s % 3600 < 60) return n(s / 3600) + " h";
        return n(s / 3600) + " h " + n(s % 3600 / 60) + " min";
    }
    const int64_t d = s / 86400, h = s % 86400 / 3600;
    const std::string days = n(d) + (d == 1 ? " day" : " days");
    return h == 0 ? days : days + " " + n(h) + " h";
}

std::string intro(const std::string& span) {
    return "Codes Quindle keeps for you, like your iPhone's Screen Time passcode. To read one, you ask and wait " +
           span + ", and your Zorivode is notified. " + std::string(slowsYouDown);
}

// Whole days stay singular because they stand before "wait": 172800 gives "a 2 day wait", where
// `span` would say "2 days".
std::string listIntro(int64_t delay) {
    const std::string wait = delay >= 86400 && delay % 86400 == 0 ? n(delay / 86400) + " day" : span(delay);
    return "Read a code after a " + wait + " wait. Your Zorivode is notified.";
}

std::string settingsNote(int64_t delay) {
    return "A code read once is known. Fewer reads applies now; more takes effect in " + span(delay) + ".";
}

std::string askPrompt(const std::string& span) {
    return "You can read it in " + span + ", and your Zorivode is notified.";
}

// A code in "setting" has not been confirmed, so its removal has no wait and `span` goes unused.
std::string removePrompt(const KeptCode& code, const std::string& span) {
    if (code.state == "setting") return "It isn't in use yet, so it goes at once.";
    return "Removing a code takes effect in " + span + ". Your Zorivode is notified.";
}

std::string asked(const std::optional<KeptCode>& code, const At& at) {
    if (code && code->readyAt) return "Asked. Readable at " + at(*code->readyAt) + ". Your Zorivode is notified.";
    return "Asked. Your Zorivode is notified.";
}

std::string readsChoice(int64_t count) {
    if (count == 0) return "Never";
    if (count == 1) return "Every read";
    return n(count) + " reads";
}

std::string readsLabel(int64_t count) {
    if (count == 0) return "Never";
    if (count == 1) return "After 1 read";
    return "After " + n(count) + " reads";
}

std::string state(const KeptCode& code, const At& at) {
    if (code.state == "setting") return "Not confirmed yet. Show it, enter it, then confirm.";
    if (code.state == "asked") return code.readyAt ? "Readable at " + at(*code.readyAt) + "." : "Asked.";
    if (code.state == "ready") return "Ready to read. It shows for " + n(showMinutes) + " min.";
    if (code.state == "showing") return code.showUntil ? "Showing until " + at(*code.showUntil) + "." : "Showing.";
    return "Hidden.";
}

// Needs both the count and the date. The label is lowered to fit mid-sentence: 3 gives "Changes to
// after 3 reads at ...", 0 gives "Changes to never at ...".
std::optional<std::string> pendingReads(const KeptCode& code, const At& at) {
    if (!code.pendingReads || !code.pendingReadsAt) return std::nullopt;
    return "Changes to " + lowered(readsLabel(*code.pendingReads)) + " at " + at(*code.pendingReadsAt) + ".";
}

std::optional<std::string> removal(const KeptCode& code, const At& at) {
    if (!code.deleteAt) return std::nullopt;
    return "Removed at " + at(*code.deleteAt) + ".";
}

std::string bothHide(const std::string& time) { return "Both codes hide at " + time + ". Confirm before then."; }

// For Screen Time the heading uses the proper name, however the label is spelt; any other label is
// quoted as it stands.
std::string setHeading(const std::string& label, bool changing) {
    if (isScreenTime(label))
        return changing ? "Change your Screen Time passcode to this" : "Set your Screen Time passcode to this";
    return std::string(changing ? "Change" : "Set") + " " + label + " to this code";
}

// Unreadable is tested first because it outweighs any state. A pending removal does not show here;
// `line` and `removal` tell it.
std::pair<std::string, CodeTone> pill(const KeptCode& code) {
    if (code.unreadable) return {"Can't read", CodeTone::broken};
    if (code.state == "setting") return {"To set", CodeTone::toSet};
    if (code.state == "asked") return {"Waiting", CodeTone::waiting};
    if (code.state == "ready") return {"Ready", CodeTone::open};
    if (code.state == "showing") return {"Showing", CodeTone::open};
    return {"Hidden", CodeTone::hidden};
}

// The order decides which fact wins the single line: unreadable, then a pending removal, then the
// state. A code that is showing and also due for removal therefore reads "Removed at ...".
std::string line(const KeptCode& code, Date now, const At& at, const std::optional<std::string>& guardian) {
    if (code.unreadable) return "This code can't be read. Remove it and add a new one.";
    if (code.deleteAt) return "Removed at " + at(*code.deleteAt) + ".";
    if (code.state == "setting") return guardian ? "Not set up yet." : "New. Set it, then confirm.";
    if (code.state == "asked") {
        if (!code.readyAt) return "Asked.";
        // The service's dates may be anything; beyond a century the words no longer matter.
        const double left = std::clamp(std::trunc(*code.readyAt - now), 0.0, 100 * 365 * 86400.0);
        // The clamp has to come before this cast, since converting a double outside the int64_t
        // range is undefined. A time already past becomes 0, which `span` words as "1 min".
        return "Readable at " + at(*code.readyAt) + ", in " + span(static_cast<int64_t>(left));
    }
    if (code.state == "ready")
        return guardian ? "Ready for " + *guardian + " to read." : "Ready to read. It shows for " + n(showMinutes) + " min.";
    if (code.state == "showing") return code.showUntil ? "Showing until " + at(*code.showUntil) + "." : "Showing.";
    const std::string digits = n(code.digits) + " digits";
    // With a guardian given, this is passed over and the line tells the rotation rule instead.
    if (code.newCode && !guardian) return digits + " \u00B7 a new code to set when you next read it";
    std::string rule;
    if (code.readsBeforeRotate == 1)
        rule = "new code after every read";
    else if (code.readsBeforeRotate == 0)
        rule = "the same code every read";
    else
        rule = "new code after " + n(code.readsBeforeRotate) + " reads";
    return digits + " \u00B7 " + rule;
}

// Without a time of asking, the start is counted back from the end: a delay of 3600 with 900
// seconds left gives 2700 / 3600 = 0.75.
double progress(const KeptCode& code, Date now, int64_t delay) {
    if (code.state == "asked" && code.readyAt) {
        const Date start = code.askedAt.value_or(*code.readyAt - static_cast<double>(delay));
        // The floor of one second keeps the division from zero when both dates coincide.
        const double done = (now - start) / std::max(*code.readyAt - start, 1.0);
        // NaN is handled apart because std::clamp would let it through.
        return std::isnan(done) ? 0.0 : std::clamp(done, 0.0, 1.0);
    }
    return code.state == "ready" ? 1.0 : 0.0;
}

std::string readingNote(const KeptCode& code, bool hasNew) {
    if (hasNew) {
        // Below 2 there is no count worth telling. From 2 on the note counts, as in "That was read
        // 3 of 3".
        if (code.readsBeforeRotate < 2) return "This is your one read. Use it now; you'll set a new code straight after.";
        return "That was read " + n(code.reads) + " of " + n(code.readsBeforeRotate) +
               ". Use it now; you'll set a new code straight after.";
    }
    if (code.readsBeforeRotate == 0) return "You keep this code. It hides when the time is up.";
    return "Read " + n(code.reads) + " of " + n(code.readsBeforeRotate) + ". You'll set a new code after read " +
           n(code.readsBeforeRotate) + ".";
}

// Only plain spaces are dropped: "My Screen Time" matches, "Screen-Time" does not.
bool isScreenTime(const std::string& label) {
    std::string s = lowered(label);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s.find("screentime") != std::string::npos;
}

// The old code, when given, is written out in the middle step, so the result is as secret as the
// code itself.
std::array<std::string, 3> setSteps(const std::string& label, const std::optional<std::string>& old,
                                    bool onThisIPhone) {
    if (isScreenTime(label)) {
        std::string first = onThisIPhone ? "Open Settings, then Screen Time."
                                         : "On your iPhone, open Settings, then Screen Time.";
        if (old)
            return {first, "Tap Change Screen Time Passcode. Enter the old code, " + *old + ".",
                    "Enter the new code above twice."};
        return {first, "Tap Lock Screen Time Settings, or Change Screen Time Passcode.", "Enter the code above twice."};
    }
    std::string first = "Open the place this code is for, like your router's settings.";
    if (old) return {first, "Choose to change the code. Enter the old code, " + *old + ".", "Enter the new code above."};
    return {first, "Choose to set a new code.", "Enter the code above."};
}

}  // namespace quindle::CodesCopy
