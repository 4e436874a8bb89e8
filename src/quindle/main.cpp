// The quindle command-line tool.

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "RunAsRoot.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    if (auto status = quindle::runAsRootIfAsked(argc, argv, ::geteuid())) return *status;

    std::printf("Unknown command: %s\n", argc > 1 ? argv[1] : "");
    return 1;
}
