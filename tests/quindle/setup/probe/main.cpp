// Runs one terminal operation of the set-up, so tests can drive it on a pseudo-terminal
// (support/PtyProgram.h) and see what it printed and what it returned:
//
//   quindle-setup-probe ask <question> yes|no
//   quindle-setup-probe readSecret <prompt>
//   quindle-setup-probe handOver <password> <account>
//   quindle-setup-probe handOverViaGuardian <base URL> <install id> <install key> <kind> <value> <label>
//
// The result comes last, on a line of its own: "result: <value>".

#include <cstdio>
#include <string>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "setup/HandOver.h"
#include "setup/Pages.h"

namespace {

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
    std::fprintf(stderr, "quindle-setup-probe: unknown use\n");
    return 64;
}
