#pragma once
// One menu-bar program per user and per Mac (a simulated Mac counts as a Mac of its own).
//
//   SingleInstance instance(SingleInstance::standardAddress());
//   if (instance.anotherRunning()) { instance.askToReopen(); exit(0); }
//   instance.listen();                                   // reopenAsked() for each later start
//
// The first instance listens on a local socket in the user's private runtime folder; a later
// start connects to it and writes the line "reopen" (which stands for the Mac's distributed
// notification). The folder belongs to the user alone, the socket file is made readable by its
// owner only before it takes the name, and a connection from another account is closed unread.
// A socket file left by an instance that crashed answers nobody: the next instance removes it and
// listens in its place.
//
// Plain local sockets watched by the event loop: the program stays running all day, and a network
// library mapped into it (with the libraries behind it) only for this would cost every wake.

#include <map>
#include <string>

#include <QObject>
#include <QString>

class QSocketNotifier;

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
    /// Stops listening, and removes the socket file while it is still the one this instance made.
    ~SingleInstance() override;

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
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        std::string line;
    };

    /// Closes the connection `anotherRunning` made, if any.
    void hangUp();
    bool bindInPlace();
    void accept();
    void read(int fd);
    void drop(int fd);

    QString address_;
    int other_ = -1;
    int server_ = -1;
    QSocketNotifier* listening_ = nullptr;
    /// The device and inode of the socket file this instance made, to remove only that one.
    unsigned long long device_ = 0, inode_ = 0;
    std::map<int, Peer> peers_;
};

}  // namespace quindle
