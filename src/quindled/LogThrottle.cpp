#include "LogThrottle.h"

namespace quindle {

LogThrottle::LogThrottle(const Clock& clock, std::function<void(const std::string& text)> write)
    : clock_(clock), write_(std::move(write)) {}

bool LogThrottle::due(Date now) const {
    // A clock set back must not silence the line for as long as it was set back.
    return !lastWritten_ || now - *lastWritten_ >= period || now < *lastWritten_;
}

void LogThrottle::emit(const std::string& text, Date now) {
    std::string line = text;
    if (leftOut_ > 0) line += " (" + std::to_string(leftOut_) + " more like it left out)";
    leftOut_ = 0;
    lastLeftOut_.clear();
    lastWritten_ = now;
    try {
        write_(line);
    } catch (...) {
        // A failing log line must not end whoever noticed it.
    }
}

void LogThrottle::note(const std::string& text) {
    Date now = clock_.now();
    std::lock_guard hold(lock_);
    if (due(now)) {
        emit(text, now);
        return;
    }
    ++leftOut_;
    lastLeftOut_ = text;
}

void LogThrottle::flush() {
    Date now = clock_.now();
    std::lock_guard hold(lock_);
    if (leftOut_ == 0 || !due(now)) return;
    // The line told is the last one left out; the count is of the others.
    std::string text = lastLeftOut_;
    --leftOut_;
    emit(text, now);
}

uint64_t LogThrottle::leftOut() const {
    std::lock_guard hold(lock_);
    return leftOut_;
}

}  // namespace quindle
