/*
 * Runs the queue's io_context on a single thread, started in the constructor and ended by the
 * destructor.
 */
#include "SerialQueue.h"

namespace quindle {

thread_local SerialQueue::Turn* SerialQueue::held_ = nullptr;

SerialQueue::SerialQueue(std::string label, SyncInPlace inPlace)
    : label_(std::move(label)), inPlace_(inPlace == SyncInPlace::yes), context_(1), guard_(asio::make_work_guard(context_)) {
    thread_ = std::thread([this] { context_.run(); });
}

SerialQueue::~SerialQueue() {
    // The guard keeps run() from returning while the queue is idle; without it, run() returns once
    // no posted work is left.
    guard_.reset();
    if (thread_.joinable()) {
        if (isCurrent()) thread_.detach();
        else thread_.join();
    }
}

}  // namespace quindle
