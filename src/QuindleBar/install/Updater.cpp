/*
 * Holds two process-wide settings and emits a change signal once a different value is stored;
 * setting an equal value stays silent, so repeated copies cost observers nothing.
 */
#include "install/Updater.h"

#include <utility>

namespace quindle {

Updater& Updater::shared() {
    static Updater* updater = new Updater;  // lives as long as the process
    return *updater;
}

void Updater::setAutoUpdates(bool wanted) {
    if (autoUpdates_ == wanted) return;
    autoUpdates_ = wanted;
    emit autoUpdatesChanged();
}

void Updater::setAvailable(std::optional<Release> release) {
    if (available_ == release) return;
    available_ = std::move(release);
    emit availableChanged();
}

}  // namespace quindle
