#pragma once
// The application's one way to run blocking work off the main thread.

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace quindle {

/// Runs `work` on the thread pool and hands its result to `done(owner, result)` on the main
/// thread, provided `owner` still exists then. The owner is only looked at on the main thread.
template <class Owner, class Work, class Done>
void inBackground(Owner* owner, int priority, Work work, Done done) {
    QPointer<Owner> weak(owner);
    QThreadPool::globalInstance()->start(
        [weak, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, result = std::move(result), done = std::move(done)]() mutable {
                    if (weak) done(*weak, std::move(result));
                },
                Qt::QueuedConnection);
        },
        priority);
}

}  // namespace quindle
