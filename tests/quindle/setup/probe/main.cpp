// Runs one terminal operation of the set-up, so tests can drive it on a pseudo-terminal
// (support/PtyProgram.h) and see what it printed and what it returned:
//
//   quindle-setup-probe ask <question> yes|no
//   quindle-setup-probe readSecret <prompt>
//   quindle-setup-probe handOver <password> <account>
//   quindle-setup-probe handOverViaGuardian <base URL> <install id> <install key> <kind> <value> <label>
//   quindle-setup-probe typedAhead
//
// typedAhead keeps the terminal with its echo off, says "ready" and waits for a signal. The
// clean-up's first call on the terminal (whichever it is) then says "type now" and waits, at
// most 10 s, until a whole line the test types is in the terminal's input, unread: keys that
// come while the clean-up runs, as they may on a busy machine, at the one moment that tells
// its order apart.
//
// The result comes last, on a line of its own: "result: <value>".

#include <cstdio>
#include <string>
#include <string_view>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "setup/HandOver.h"
#include "setup/OnSignal.h"
#include "setup/Pages.h"

namespace {

quindle::Setup::TerminalCalls systemCalls;

/// Once, after the clean-up's first call on the terminal: the test types now.
void letTheTestType(int fd) {
    static bool asked = false;
    if (asked) return;
    asked = true;
    std::fputs("type now\n", stdout);
    std::fflush(stdout);
    for (int i = 0; i < 1000; ++i) {
        int unread = 0;
        if (::ioctl(fd, TIOCINQ, &unread) == 0 && unread > 0) return;
        ::usleep(10000);
    }
}

int flushThenLetType(int fd, int queue) {
    const int done = systemCalls.flush(fd, queue);
    letTheTestType(fd);
    return done;
}

int applyThenLetType(int fd, int action, const termios* settings) {
    const int done = systemCalls.apply(fd, action, settings);
    letTheTestType(fd);
    return done;
}

void result(const std::string& value) {
    std::printf("\nresult: %s\n", value.c_str());
    std::fflush(stdout);
}

std::string yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quindle;
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "ask" && argc == 4) {
        result(yesNo(Setup::ask(argv[2], std::string_view(argv[3]) == "yes")));
        return 0;
    }
    if (what == "readSecret" && argc == 3) {
        const std::string secret = Setup::readSecret(argv[2]);
        termios settings{};
        const bool echo = ::tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO);
        std::printf("echo: %s\n", echo ? "on" : "off");
        result("[" + secret + "]");
        return 0;
    }
    if (what == "handOver" && argc == 4) {
        const bool ok = Setup::handOver(argv[2], argv[3], [] { std::puts("onConfirmed ran"); });
        result(yesNo(ok));
        return 0;
    }
    if (what == "handOverViaGuardian" && argc == 8) {
        GuardianLink link;
        link.baseURL = argv[2];
        link.installID = argv[3];
        link.installKey = argv[4];
        result(yesNo(Setup::handOverViaGuardian(link, argv[5], argv[6], argv[7])));
        return 0;
    }
    if (what == "typedAhead" && argc == 2) {
        Setup::terminalCalls() = {flushThenLetType, applyThenLetType};
        termios saved{};
        if (::tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
        Setup::KeptTerminal kept(STDIN_FILENO, saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::puts("ready");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    std::fprintf(stderr, "quindle-setup-probe: unknown use\n");
    return 64;
}
