/*
 * Holds what the other set-up operations lean on: the replaceable pause and clock, the prefix for
 * Mac paths, and the wording of a failed service call.
 */
#include "setup/Setup.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "link/GuardianClientErrors.h"

namespace quindle::Setup {

namespace {

void realSleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Date realNow() { return SystemClock().now(); }

}  // namespace

std::function<void(double)> sleep = realSleep;
std::function<Date()> now = realNow;

void useRealTime() {
    sleep = realSleep;
    now = realNow;
}

std::string root() {
    const char* value = std::getenv("QUINDLE_SIM_ROOT");
    return value ? value : "";
}

// The two are simply joined, so the path must begin with a slash: with the root "/tmp/sim",
// "/usr/bin/dscl" becomes "/tmp/sim/usr/bin/dscl".
std::string macPath(std::string_view path) { return root() + std::string(path); }

std::string serviceFailed(const std::exception& e) {
    // Casting a pointer gives null for other exception types, where casting a reference would
    // throw.
    if (dynamic_cast<const GuardianClient::RefusedReply*>(&e))
        return "The Zorivode service answered, but its reply was refused (" + std::string(e.what()) + ").";
    return "Could not reach the Zorivode service (" + std::string(e.what()) + ").";
}

}  // namespace quindle::Setup
