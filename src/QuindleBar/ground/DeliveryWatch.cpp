#include "ground/DeliveryWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace quindle {

DeliveryWatch::DeliveryWatch(platform::Delivery how, std::chrono::milliseconds interval,
                             std::function<void()> deliver, QObject* parent)
    : QObject(parent), how_(std::move(how)), deliver_(std::move(deliver)) {
    if (how_.polled) {
        timer_ = new QTimer(this);
        timer_->setInterval(static_cast<int>(interval.count()));
        connect(timer_, &QTimer::timeout, this, [this] { deliver_(); });
        timer_->start();
        return;
    }
    if (how_.watched.empty()) return;
    files_ = new QFileSystemWatcher(this);
    auto changed = [this] {
        // A file written by renaming another over it, or made anew, is a new file to watch.
        watch();
        deliver_();
    };
    connect(files_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(files_, &QFileSystemWatcher::directoryChanged, this, changed);
    watch();
    // The watch hears only of changes from now on: what landed in the files before it began (after
    // the source was made) is handed over once the caller's turn is over, or it would wait for the
    // next change, which may never come.
    QTimer::singleShot(0, this, [this] { deliver_(); });
}

DeliveryWatch::~DeliveryWatch() = default;

void DeliveryWatch::watch() {
    const QStringList now = files_->files() + files_->directories();
    QStringList wanted;
    for (const std::string& one : how_.watched) {
        QString path = QString::fromStdString(one);
        if (!QFileInfo::exists(path)) path = QFileInfo(path).absolutePath();
        if (QFileInfo::exists(path) && !now.contains(path) && !wanted.contains(path)) wanted.append(path);
    }
    if (!wanted.isEmpty()) files_->addPaths(wanted);
}

}  // namespace quindle
