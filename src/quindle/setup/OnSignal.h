#pragma once
// What the set-up undoes when it is told to end (SIGINT, SIGTERM or SIGHUP) while it holds
// something that must not outlive it: a temporary administrator, a half-made Zorivode account,
// a terminal with its echo off.
//
//   OnSignal undo([&] { removeFailedAccount(name); });   // from here on, a signal undoes it
//   { Unbroken step; makeTheAccount(); }                 // a signal's undo waits for this to end
//   undo.end();                                          // the account is done: nothing to undo
//
// While at least one OnSignal or KeptTerminal lives, a handler takes the three signals (any
// other time they act as before). The first one that arrives wakes a thread of this process,
// which waits until no Unbroken step runs, runs every undo (the newest first), puts every kept
// terminal back as it was saved (throwing away input not read yet), and ends the process with
// 128 plus the signal's number (130, 143, 129). Signals that come meanwhile are held: the
// clean-up is never cut short, and the status is the first signal's. The rest of the process is not stopped while the undos run; work
// that an undo must see finished or not begun holds an Unbroken for its length.

#include <functional>

#include <termios.h>

namespace quindle::Setup {

class OnSignal {
public:
    /// `undo` runs on the clean-up thread; it must not wait on the person (it may run tools).
    explicit OnSignal(std::function<void()> undo);
    ~OnSignal();
    OnSignal(const OnSignal&) = delete;
    OnSignal& operator=(const OnSignal&) = delete;

    /// Takes the undo away before the object goes (idempotent).
    void end();

private:
    unsigned long id_ = 0;
};

/// While one lives, a signal also applies `saved` to the terminal `fd` (after every undo).
class KeptTerminal {
public:
    KeptTerminal(int fd, const termios& saved);
    ~KeptTerminal();
    KeptTerminal(const KeptTerminal&) = delete;
    KeptTerminal& operator=(const KeptTerminal&) = delete;

private:
    unsigned long id_ = 0;
};

/// The calls the clean-up makes on each kept terminal, in this order: `flush` throws away the
/// input not read yet (TCIFLUSH) while the echo is still off, then `apply` puts the saved
/// settings back. The system's own calls unless a test wraps them, before any guard is made,
/// to type at the terminal between them.
struct TerminalCalls {
    int (*flush)(int fd, int queue) = ::tcflush;
    int (*apply)(int fd, int action, const termios* settings) = ::tcsetattr;
};
TerminalCalls& terminalCalls();

/// Held around work that a signal's undo must not meet half done (a tool that makes, changes or
/// removes an account). Never held while the person is asked anything.
class Unbroken {
public:
    Unbroken();
    ~Unbroken();
    Unbroken(const Unbroken&) = delete;
    Unbroken& operator=(const Unbroken&) = delete;
};

}  // namespace quindle::Setup
