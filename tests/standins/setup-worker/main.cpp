// The root set-up worker with its watchdog's limits shortened, so tests can watch it end itself
// without waiting a quarter of an hour:
//
//   quindle-short-worker <seconds between looks> <idle seconds>
//
// Everything else is the worker of `quindle setup-worker`.

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "setup/SetupWorker.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: quindle-short-worker <wake seconds> <idle seconds>\n";
        return 64;
    }
    std::signal(SIGPIPE, SIG_IGN);
    quindle::SetupWorker::limits.wake = std::atof(argv[1]);
    quindle::SetupWorker::limits.idle = std::atof(argv[2]);
    return quindle::SetupWorker::serve();
}
