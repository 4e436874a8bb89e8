// A Mac tool that answers from a recording: one program placed below a test's root at any tool's
// Mac path (<root>/usr/bin/dig, <root>/bin/launchctl, ...). It answers as the tool its file name
// names, from the file
//
//   <root>/sim/answers/<name>      (the root is QUINDLE_SIM_ROOT)
//
// which holds answers, each a line "> " followed by the call's arguments joined by single spaces,
// optionally after "exit N: " (default 0), then the lines the tool prints, up to the next "> "
// line:
//
//   > +short +time=2 @127.0.0.1 news.example.com
//   0.0.0.0
//   > exit 1: print system/studio.ostrel.quindle.watch
//
// The first answer whose arguments equal the call's, or that reads "*" (any call), is given; a
// call without one prints nothing and exits 1. Every call is noted in <root>/sim/calls as the mac-tools stand-in notes its own:
// the tool's name and each argument, tab-separated. The tool reads nothing else and changes
// nothing else.

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Answer {
    int status = 0;
    std::string output;
};

std::optional<Answer> recorded(const std::string& file, const std::string& call) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::optional<Answer> found;
    bool collecting = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "> ") == 0) {
            if (found) return found;
            std::string_view head = std::string_view(line).substr(2);
            int status = 0;
            if (head.compare(0, 5, "exit ") == 0) {
                const size_t colon = head.find(": ");
                if (colon != std::string_view::npos) {
                    auto digits = head.substr(5, colon - 5);
                    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
                    if (error == std::errc() && end == digits.data() + digits.size()) head.remove_prefix(colon + 2);
                    else status = 0;
                }
            }
            collecting = head == call || head == "*";
            if (collecting) found = Answer{status, ""};
            continue;
        }
        if (collecting) found->output += line + "\n";
    }
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    const char* rootValue = std::getenv("QUINDLE_SIM_ROOT");
    if (rootValue == nullptr || argc < 1) {
        std::cerr << "recorded tool: no simulated root\n";
        return 127;
    }
    const std::string root = rootValue;
    const std::string name = std::filesystem::path(argv[0]).filename().string();

    std::string call, noted = name;
    for (int i = 1; i < argc; ++i) {
        call += (i > 1 ? " " : "") + std::string(argv[i]);
        noted += "\t" + std::string(argv[i]);
    }
    noted += "\n";
    // One write with O_APPEND, so calls from two threads of the tool under test stay whole lines.
    const std::string calls = root + "/sim/calls";
    std::error_code ec;
    std::filesystem::create_directories(root + "/sim", ec);
    int fd = ::open(calls.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, noted.data(), noted.size());
        ::close(fd);
    }

    auto answer = recorded(root + "/sim/answers/" + name, call);
    if (!answer) return 1;
    std::cout << answer->output;
    return answer->status;
}
