// quindle: the command-line tool. One run handles one command and ends with its status.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Commands.h"
#include "Relay.h"
#include "RunAsRoot.h"

int main(int argc, char* argv[]) {
    // A reader that goes away (quindle rules | head) must make writes fail, not end the tool.
    std::signal(SIGPIPE, SIG_IGN);
    // The administrator dialog's root-command mode comes before anything else.
    if (auto status = quindle::runAsRootIfAsked(argc, argv, ::geteuid())) return *status;

    using namespace quindle::cli;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string programPath = argc > 0 ? argv[0] : "quindle";
    Relay relay(Relay::socketClient(), std::cout);
    CommandLine line(std::move(args), std::move(programPath), relay, Surroundings::ofProcess());
    return line.run();
}
