/*
 * Sends each line to standard error or, while a Capture lives, to one shared list. A single lock
 * guards both the choice and the writing.
 */
#include "SystemLog.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace quindle::platform::SystemLog {

namespace {

std::mutex lock;
// Absent means no capture is on; an empty list means nothing was caught yet.
std::optional<std::vector<std::string>> caught;

}  // namespace

void write(const std::string& line) {
    std::lock_guard hold(lock);
    if (caught) {
        caught->push_back(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

Capture::Capture() {
    std::lock_guard hold(lock);
    caught.emplace();
}

Capture::~Capture() {
    std::lock_guard hold(lock);
    caught.reset();
}

std::vector<std::string> Capture::lines() const {
    std::lock_guard hold(lock);
    return caught ? *caught : std::vector<std::string>{};
}

}  // namespace quindle::platform::SystemLog
