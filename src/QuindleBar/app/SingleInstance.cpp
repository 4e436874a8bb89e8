#include "app/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace quindle {

namespace {
constexpr int connectWaitMs = 500;
/// A later start's message is one short line; anything longer is not ours.
constexpr qint64 lineLimit = 64;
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

SingleInstance::SingleInstance(QString address, QObject* parent) : QObject(parent), address_(std::move(address)) {
    // Only this account may connect, whatever the folder allows.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine(lineLimit) == QByteArray(reopenLine)) emit reopenAsked();
                }
                if (peer->bytesAvailable() > lineLimit) peer->abort();
            });
        }
    });
}

bool SingleInstance::anotherRunning() {
    other_.abort();
    other_.connectToServer(address_);
    return other_.waitForConnected(connectWaitMs);
}

void SingleInstance::askToReopen() {
    if (other_.state() != QLocalSocket::ConnectedState) return;
    other_.write(reopenLine);
    other_.waitForBytesWritten(connectWaitMs);
    other_.disconnectFromServer();
    if (other_.state() != QLocalSocket::UnconnectedState) other_.waitForDisconnected(connectWaitMs);
}

bool SingleInstance::listen() {
    if (server_.isListening()) return true;
    if (server_.listen(address_)) return true;
    // Nobody answered there (or anotherRunning would have said so): a crashed instance's file.
    QLocalServer::removeServer(address_);
    return server_.listen(address_);
}

}  // namespace quindle
