#pragma once
// What every operation of the guided set-up shares: where the Mac's files and tools are, how the
// set-up waits, and what time it is.
//
// Every Mac path (a tool, a file the set-up reads or writes, a path handed to a tool) goes
// through `macPath`, which puts the simulated root (QUINDLE_SIM_ROOT, read afresh on each call)
// in front of it; on a Mac the variable is unset and the path stays as it is.
//
// The set-up's operations are free functions of this namespace, spread over the headers beside
// this one: SetupRun.h (running tools), SetupAccounts.h (accounts and passwords), SetupFiles.h
// (the set-up log, the settings file and the Zorivode-made mark).

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/Time.h"

namespace quindle::Setup {

/// QUINDLE_SIM_ROOT when set, else empty.
std::string root();
/// `path` (absolute, as on a Mac) below the root.
std::string macPath(std::string_view path);

/// Every pause of the set-up goes through this. Tests replace it (before any other thread runs
/// set-up code) to count pauses, or to move a clock on, without waiting.
extern std::function<void(double seconds)> sleep;
/// The present time of the set-up's deadlines and log lines; replaceable like `sleep`.
extern std::function<Date()> now;

/// Puts both back to the real ones.
void useRealTime();

/// A call to the web service that failed, in the set-up's words: "Could not reach the Zorivode
/// service (" + why + ").", or, when it answered with a reply that was refused (too large, a
/// text too long for its kind), "The Zorivode service answered, but its reply was refused (" +
/// why + ").": the person then has no connection to check.
std::string serviceFailed(const std::exception& e);

}  // namespace quindle::Setup
