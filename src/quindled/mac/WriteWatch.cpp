#include "mac/WriteWatch.h"

namespace quindle {

bool WriteWatch::quietOver(Date now) const {
    // A clock set back counts as time gone by: a failure must never stay unsaid for good.
    return !lastSaid_ || now - *lastSaid_ >= quietFor || now < *lastSaid_;
}

std::optional<std::string> WriteWatch::note(bool ok, const std::string& error, Date now) {
    if (ok) {
        const bool wasSaid = failing_ && said_;
        failing_ = false;
        said_ = false;
        if (wasSaid) return name_ + " written again";
        return std::nullopt;
    }
    failing_ = true;
    if (said_ || !quietOver(now)) return std::nullopt;
    said_ = true;
    lastSaid_ = now;
    return name_ + " could not be written: " + error + "; trying again";
}

}  // namespace quindle
