#include "install/Updater.h"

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

}  // namespace quindle
