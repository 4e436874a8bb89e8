#pragma once
// One menu-bar program per user and per Mac (a simulated Mac counts as a Mac of its own).
//
//   SingleInstance instance(SingleInstance::standardAddress());
//   if (instance.anotherRunning()) { instance.askToReopen(); exit(0); }
//   instance.listen();                                   // reopenAsked() for each later start
//
// The first instance listens on a local socket in the user's private runtime folder; a later
// start connects to it and writes the line "reopen" (which stands for the Mac's distributed
// notification). The folder belongs to the user alone, so no other account can take the name or
// talk to it. A socket file left by an instance that crashed answers nobody: the next instance
// removes it and listens in its place.

#include <string>

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace quindle {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    /// The message a later start sends.
    static constexpr const char* reopenLine = "reopen\n";

    /// The socket's name for a user and a root prefix: "studio.ostrel.quindle.bar.<uid>.<hash of
    /// the prefix>".
    static QString name(unsigned uid, const std::string& rootPrefix);
    /// The socket's path for this process: the name in the user's private runtime folder.
    static QString standardAddress();

    explicit SingleInstance(QString address, QObject* parent = nullptr);

    /// Whether an instance listens at the address (and answers).
    bool anotherRunning();
    /// Asks the instance found by `anotherRunning` to show set-up; waits until the line is sent.
    void askToReopen();
    /// Listens from now on, taking over a socket file no one answers on; false when it cannot.
    bool listen();

    const QString& address() const { return address_; }

signals:
    /// A later start asked this instance to show itself.
    void reopenAsked();

private:
    QString address_;
    QLocalSocket other_;
    QLocalServer server_;
};

}  // namespace quindle
