#pragma once
// Tells whether anything in a simulated Mac's <root>/sim folder may have changed since it was last
// asked. The daemon reads the folder's time shifts at every request; opening both files each time
// cost more than the rest of a small request, so they are read again only when this says so.
//
// It watches the folder (and the root, for the folder coming or going) through inotify and drains
// what was queued. A write that returned before the question is always seen: the kernel queues
// its event within the write. Without inotify (no instance left) every question answers yes.
//
//   SimWatch watch(root);
//   if (watch.changed()) { clock.refresh(); system.refreshUptimeShift(); }

#include <string>

namespace quindle {

class SimWatch {
public:
    explicit SimWatch(std::string root);
    ~SimWatch();
    SimWatch(const SimWatch&) = delete;
    SimWatch& operator=(const SimWatch&) = delete;

    /// True the first time, and whenever an event arrived since the last call (or nothing can
    /// be watched). Not for two threads at once: callers hold their own lock over this and the
    /// reading it leads to, so no reader goes on with values another is still reading.
    bool changed();

private:
    void watchFolder();

    std::string root_;
    int fd_ = -1;
    bool first_ = true;
};

}  // namespace quindle
