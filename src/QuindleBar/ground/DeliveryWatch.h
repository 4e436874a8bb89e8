#pragma once
// Calls an event source's `deliver` when the source says it is worth calling: now and then for a
// source that must be polled, when one of its files changes for a source whose news lands in
// files (and once as the watch begins, for what came before it), never for one that delivers on
// its own. An idle menu-bar application then sleeps.
//
//   DeliveryWatch watch(input->delivery(), 100ms, [&] { input->deliver(); });
//
// Main thread only.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

#include "Delivery.h"

class QFileSystemWatcher;
class QTimer;

namespace quindle {

class DeliveryWatch : public QObject {
public:
    /// `interval` is how often a polled source is called.
    DeliveryWatch(platform::Delivery how, std::chrono::milliseconds interval, std::function<void()> deliver,
                  QObject* parent = nullptr);
    ~DeliveryWatch() override;

    /// Whether a timer calls the source.
    bool polls() const { return timer_ != nullptr; }
    /// Whether a file watcher calls the source.
    bool watches() const { return files_ != nullptr; }

private:
    /// Watches every listed path there is, and the folder of each that is not there yet.
    void watch();

    platform::Delivery how_;
    std::function<void()> deliver_;
    QTimer* timer_ = nullptr;
    QFileSystemWatcher* files_ = nullptr;
};

}  // namespace quindle
