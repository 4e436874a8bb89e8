// quindle: the command-line tool. One run handles one command and ends with its status.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BuiltAppDigest.h"
#include "Commands.h"
#include "Relay.h"
#include "RunAsRoot.h"
#include "setup/SetupWorkerInstall.h"

int main(int argc, char* argv[]) {
    // A reader that goes away (quindle rules | head) must make writes fail, not end the tool.
    std::signal(SIGPIPE, SIG_IGN);
    // A build without a release digest of its own takes the application it built as the release.
    if (quindle::SetupWorker::releaseDigest.empty())
        quindle::SetupWorker::releaseDigest = std::string(quindle::builtAppDigest);
    // The administrator dialog's root-command mode comes before anything else.
    if (auto status = quindle::runAsRootIfAsked(argc, argv, ::geteuid())) return *status;

    using namespace quindle::cli;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string programPath = argc > 0 ? argv[0] : "quindle";
    Relay relay(Relay::socketClient(), std::cout);
    CommandLine line(std::move(args), std::move(programPath), relay, Surroundings::ofProcess());
    return line.run();
}
