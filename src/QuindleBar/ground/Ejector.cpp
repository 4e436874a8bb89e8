/*
 * Detaches a volume in two hops, a timer on the application object and then a pool thread, so
 * waiting for hdiutil does not block the event loop.
 */
#include "ground/Ejector.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include "base/ProcessRunner.h"

namespace quindle::Ejector {

void ejectLater(const std::string& rootPrefix, const std::string& volume, std::chrono::milliseconds delay) {
    const std::string program = rootPrefix + "/usr/bin/hdiutil";
    // The lambdas copy both strings, as the caller's may be gone when the timer fires.
    QTimer::singleShot(delay, QCoreApplication::instance(), [program, volume] {
        QThreadPool::globalInstance()->start(
            [program, volume] {
                ProcessRunner::run(program, {program, "detach", "-force", volume}, std::nullopt, hdiutilLimit);
            },
            0);  // utility work, as the poll and the inventory
    });
}

}  // namespace quindle::Ejector
