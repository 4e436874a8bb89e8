#pragma once
// Every sentence with which the menu-bar application's codes pane describes kept codes, kept in
// one place so the pane and anything else that speaks of codes use the same words. Holds no
// state; a caller that names a time of day passes its own formatter (`At`).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Time.h"
#include "link/KeptCode.h"

namespace quindle {

/// The colour class of a code's state pill.
enum class CodeTone { hidden, waiting, toSet, open, broken };

namespace CodesCopy {

/// Writes a time of day, as the caller shows times.
using At = std::function<std::string(Date)>;

/// Minutes a shown code stays shown.
inline constexpr int64_t showMinutes = 5;
/// The read counts offered before a new code must be set; 0 means never.
inline constexpr std::array<int64_t, 11> readChoices{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};

inline constexpr std::string_view settingHelp =
    "Enter this code where it belongs, like Screen Time on your iPhone. Then confirm, and Quindle hides it.";
inline constexpr std::string_view newCodeHelp = "Set the new code in place of the current one, then confirm.";
inline constexpr std::string_view newCodeWaiting =
    "A new code is waiting for you to set. It shows with the current one next time you read it.";
inline constexpr std::string_view confirmPrompt =
    "Only confirm once your device has taken the code. Quindle then hides it.";
inline constexpr std::string_view addHelp =
    "Quindle makes the code. You enter it where it belongs and confirm, then it's hidden.";
inline constexpr std::string_view slowsYouDown = "It slows you down. It doesn't make a code impossible to get.";
extern const std::string showPrompt;

/// A duration in words: "1 min" (never less), "1 h 30 min", "6 h", "1 day 1 h", "2 days".
std::string span(int64_t seconds);

std::string intro(const std::string& span);
/// "Read a code after a <wait> wait. ...": whole days as "<n> day", anything else as `span`.
std::string listIntro(int64_t delay);
std::string settingsNote(int64_t delay);
std::string askPrompt(const std::string& span);
std::string removePrompt(const KeptCode& code, const std::string& span);
std::string asked(const std::optional<KeptCode>& code, const At& at);
std::string readsChoice(int64_t count);
std::string readsLabel(int64_t count);
std::string state(const KeptCode& code, const At& at);
std::optional<std::string> pendingReads(const KeptCode& code, const At& at);
std::optional<std::string> removal(const KeptCode& code, const At& at);
std::string bothHide(const std::string& time);
std::string setHeading(const std::string& label, bool changing);

/// The state pill's text and colour.
std::pair<std::string, CodeTone> pill(const KeptCode& code);
/// The one line under a code's label; `guardian` is the Zorivode's name when they look.
std::string line(const KeptCode& code, Date now, const At& at, const std::optional<std::string>& guardian = {});
/// How far a waiting read has come, from 0 to 1.
double progress(const KeptCode& code, Date now, int64_t delay);
/// The note under a shown code.
std::string readingNote(const KeptCode& code, bool hasNew);
/// Lower-cased and without spaces, the label contains "screentime".
bool isScreenTime(const std::string& label);
/// The three steps for setting a code, with the old one to replace when given.
std::array<std::string, 3> setSteps(const std::string& label, const std::optional<std::string>& old,
                                    bool onThisIPhone);

}  // namespace CodesCopy

}  // namespace quindle
