/*
 * Polls a condition about every 5 ms against a steady clock, looking at least once even with a
 * zero limit.
 */
#include "Patience.h"

#include <thread>

namespace quindle::test {

bool within(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quindle::test
