// The set-up wizard as a program run by a chosen user, for the tests that drive it on a
// pseudo-terminal (support/PtyProgram.h):
//
//   quindle-setup-wizard <real user id> <program the administrator dialog starts>
//
// Its exit status is the wizard's. With QUINDLE_TEST_PAUSES naming a file, the wizard's pauses
// are not waited: each is noted there as its length in seconds, one a line, and moves the
// wizard's clock on by as much; the program QUINDLE_TEST_PAUSE_HOOK names (when set) then runs
// with the pause's number (1, 2, ...) and length, so a test can change the simulated Mac at a
// chosen moment of a wait.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "setup/Setup.h"
#include "setup/SetupRun.h"
#include "setup/Wizard.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "quindle-setup-wizard: <uid> <root tool>\n");
        return 64;
    }
    if (const char* pauses = std::getenv("QUINDLE_TEST_PAUSES")) {
        const std::string file = pauses;
        const char* hook = std::getenv("QUINDLE_TEST_PAUSE_HOOK");
        const std::string program = hook != nullptr ? hook : "";
        static quindle::Date clock = quindle::Setup::now();
        quindle::Setup::now = [] { return clock; };
        quindle::Setup::sleep = [file, program, count = 0](double seconds) mutable {
            clock += seconds;
            std::ofstream(file, std::ios::app) << seconds << "\n";
            if (!program.empty())
                quindle::Setup::run({program, std::to_string(++count), std::to_string(seconds)}, std::string());
        };
    }
    return quindle::Setup::runWizard({static_cast<unsigned>(std::stoul(argv[1])), argv[2]});
}
