/*
 * Keeps the policies in one growing list whose last entry is the current one; setting the same
 * policy twice adds two entries.
 */
#include "ActivationPolicy.h"

namespace quindle::platform::ActivationPolicy {

namespace {
std::vector<Policy>& record() {
    static std::vector<Policy> policies;
    return policies;
}
}  // namespace

void set(Policy policy) { record().push_back(policy); }

Policy current() { return record().empty() ? Policy::regular : record().back(); }

std::vector<Policy> history() { return record(); }

}  // namespace quindle::platform::ActivationPolicy
