#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "PeerIdentity.h"
#include "services/SocketProtocol.h"

namespace quindle {

namespace {
constexpr int connectWaitMs = 500;
/// A later start's message is one short line; anything longer is not ours.
constexpr size_t lineLimit = 64;
/// Later starts come one at a time; more connections open at once than this are not ours either.
constexpr size_t peersLimit = 8;

std::string pathOf(const QString& address) { return QFile::encodeName(address).toStdString(); }
}  // namespace

QString SingleInstance::name(unsigned uid, const std::string& rootPrefix) {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(rootPrefix), QCryptographicHash::Sha256);
    return QString("studio.ostrel.quindle.bar.%1.%2").arg(uid).arg(QString::fromLatin1(hash.toHex().left(12)));
}

QString SingleInstance::standardAddress() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    // Qt makes this folder when missing and insists it belongs to the user alone (mode 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + "/" + name(static_cast<unsigned>(::getuid()), root ? root : "");
}

SingleInstance::SingleInstance(QString address, QObject* parent) : QObject(parent), address_(std::move(address)) {}

SingleInstance::~SingleInstance() {
    while (!peers_.empty()) drop(peers_.begin()->first);
    hangUp();
    if (server_ < 0) return;
    listening_->setEnabled(false);
    ::close(server_);
    struct stat now {};
    const std::string path = pathOf(address_);
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) ::unlink(path.c_str());
}

void SingleInstance::hangUp() {
    if (other_ >= 0) ::close(other_);
    other_ = -1;
}

bool SingleInstance::anotherRunning() {
    hangUp();
    other_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (other_ < 0) return false;
    // A listener whose queue is full makes the connect wait; this bounds that wait, and the write's.
    const timeval wait{connectWaitMs / 1000, (connectWaitMs % 1000) * 1000};
    ::setsockopt(other_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (SocketProtocol::connectTo(other_, pathOf(address_)) == 0) return true;
    hangUp();
    return false;
}

void SingleInstance::askToReopen() {
    if (other_ < 0) return;
    SocketProtocol::writeAll(other_, reopenLine);
    hangUp();
}

bool SingleInstance::listen() {
    if (server_ >= 0) return true;
    if (bindInPlace()) return true;
    // A socket file nobody answers on is a crashed instance's. One that answers belongs to an
    // instance started at the same moment, and any other file at the name is left as it is.
    struct stat left {};
    const std::string path = pathOf(address_);
    if (::lstat(path.c_str(), &left) != 0 || !S_ISSOCK(left.st_mode)) return false;
    if (anotherRunning()) {
        hangUp();
        return false;
    }
    ::unlink(path.c_str());
    return bindInPlace();
}

bool SingleInstance::bindInPlace() {
    namespace fs = std::filesystem;
    const fs::path path = pathOf(address_);
    // Bound in a folder of its own first, made the owner's alone there, and only then given its
    // name: no other account can connect in between. link() takes the name only where nothing is.
    std::string folder = (path.parent_path() / ".quindle-bar-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return false;
    const std::string bound = folder + "/s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool named = false;
    if (fd >= 0 && SocketProtocol::bindTo(fd, bound) == 0 && ::chmod(bound.c_str(), S_IRUSR | S_IWUSR) == 0 &&
        ::listen(fd, static_cast<int>(peersLimit)) == 0)
        named = ::link(bound.c_str(), path.c_str()) == 0;
    ::unlink(bound.c_str());
    ::rmdir(folder.c_str());
    struct stat made {};
    if (!named || ::lstat(path.c_str(), &made) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    server_ = fd;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    listening_ = new QSocketNotifier(server_, QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        const auto peer = peerIdentity(fd, /*withToken*/ false);
        if (!peer || peer->uid != ::getuid() || peers_.size() >= peersLimit) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        peers_[fd].notifier = notifier;
    }
}

void SingleInstance::read(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end()) return;
    std::string& line = found->second.line;
    char chunk[lineLimit];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        drop(fd);
        return;
    }
    line.append(chunk, static_cast<size_t>(n));
    int asked = 0;
    for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1))
        if (line.compare(0, end + 1, reopenLine) == 0) ++asked;
    if (line.size() > lineLimit) drop(fd);
    for (int i = 0; i < asked; ++i) emit reopenAsked();
}

void SingleInstance::drop(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end()) return;
    // Its own signal may be what is running.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    ::close(fd);
    peers_.erase(found);
}

}  // namespace quindle
