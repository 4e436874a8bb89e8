// The set-up wizard as a program run by a chosen user, for the tests that drive it on a
// pseudo-terminal (support/PtyProgram.h):
//
//   quindle-setup-wizard <real user id> <program the administrator dialog starts>
//
// Its exit status is the wizard's.
#include <cstdio>
#include <string>

#include "setup/Wizard.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "quindle-setup-wizard: <uid> <root tool>\n");
        return 64;
    }
    return quindle::Setup::runWizard({static_cast<unsigned>(std::stoul(argv[1])), argv[2]});
}
