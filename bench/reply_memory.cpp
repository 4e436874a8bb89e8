// Peak memory of reading one reply line that nests without end, as every client of the control
// socket reads a reply (the tool, the Safari handler, the menu-bar application).
//
//   build/bench/bench_reply_memory [--megabytes=10]
//
// Each way runs in a child of its own, so each peak is its own: the line alone (what any reader
// holds), the line read by `SocketProtocol::decodeReply`, and the line built into a JSON tree
// first, as replies were read before they were read as they come. Reported: each child's peak
// resident size in MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/Json.h"
#include "services/SocketProtocol.h"

using namespace quindle;

namespace {

/// The peak resident size, in MB, of a child that runs `work`.
double peakMegabytes(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0) megabytes = std::strtoul(argv[i] + 12, nullptr, 10);
    auto line = [megabytes] { return std::string(megabytes << 20, '[') + "\n"; };

    const double alone = peakMegabytes([&] {
        volatile char keep = line().back();
        (void)keep;
    });
    const double read = peakMegabytes([&] {
        volatile bool decoded = SocketProtocol::decodeReply(line()).has_value();
        (void)decoded;
    });
    const double tree = peakMegabytes([&] {
        try {
            volatile bool object = json::parse(line()).is_object();
            (void)object;
        } catch (const JsonError&) {
        }
    });
    std::printf("a reply line of %zu MB of \"[\": peak resident size\n", megabytes);
    std::printf("  the line alone        %8.1f MB\n", alone);
    std::printf("  read as it comes      %8.1f MB\n", read);
    std::printf("  built into a tree     %8.1f MB\n", tree);
    return 0;
}
