// Stand-in for /bin/ps that knows one call, `ps -axww -o args=`: the argument list of every
// process of this machine, one a line, words joined by single spaces, no header. It reads
// /proc/<pid>/cmdline (and, for a process without arguments, /proc/<pid>/comm, shown in square
// brackets as ps does) and nothing else; it never signals or changes a process.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 || std::string_view(argv[1]) != "-axww" || std::string_view(argv[2]) != "-o" ||
        std::string_view(argv[3]) != "args=") {
        std::cerr << "ps stand-in: usage: ps -axww -o args=\n";
        return 1;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (!allDigits(pid)) continue;
        std::string args = readAll(entry.path() / "cmdline");  // gone already: empty
        while (!args.empty() && args.back() == '\0') args.pop_back();
        if (args.empty()) {
            std::string comm = readAll(entry.path() / "comm");
            while (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (comm.empty()) continue;
            args = "[" + comm + "]";
        }
        for (char& c : args)
            if (c == '\0' || c == '\n') c = ' ';
        std::cout << args << '\n';
    }
    return 0;
}
