// Peak memory of the updater's download of a body without end, until the size cap stops it.
//
//   build/bench/bench_update_download [--folder=/tmp]
//
// A server on loopback (a process of its own) answers every request with status 200, no length
// and bytes until the client hangs up. Each way runs in a child of its own: `Updater::download`
// into a file in the folder, and the same fetch appended to one growing buffer reserved as the
// download's buffer was (6,000,000 bytes), as the updater held an image before it wrote it as it
// came. Reported: each child's peak resident size in MB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "link/ServiceTransport.h"
#include "models/Updater.h"

using namespace quindle;

namespace {

/// Serves endless bodies on a loopback port until killed; returns its process and port.
std::pair<pid_t, int> endlessServer() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    const pid_t server = ::fork();
    if (server == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        const std::string block(1 << 16, 'x');
        for (;;) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            if (::write(c, head.data(), head.size()) == static_cast<ssize_t>(head.size()))
                while (::write(c, block.data(), block.size()) > 0) {
                }
            ::close(c);
        }
    }
    ::close(listener);
    return {server, ntohs(address.sin_port)};
}

/// The peak resident size, in MB, of a child that runs `work`, and the status `work` gives.
std::pair<double, int> peak(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work());
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = "/tmp";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--folder=", 9) == 0) folder = argv[i] + 9;
    const auto [server, port] = endlessServer();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/quindle.dmg";
    const std::filesystem::path file = folder / ("bench-update-" + std::to_string(::getpid()) + ".part");

    // Each child says 1 when the cap stopped it.
    const auto [toFile, fileCapped] = peak([&] {
        try {
            Updater::download(url, file, [](double) {});
        } catch (const Updater::Failure&) {
            return 1;
        } catch (const std::exception&) {
        }
        return 0;
    });
    const auto [toBuffer, bufferCapped] = peak([&] {
        std::string buffer;
        buffer.reserve(6'000'000);
        ServiceTransport::Fetch fetch{url};
        bool capped = false;
        fetch.piece = [&](std::string_view bytes) {
            if (buffer.size() + bytes.size() > Updater::maxDownloadBytes) {
                capped = true;
                return false;
            }
            buffer.append(bytes);
            return true;
        };
        ServiceTransport::fetch(fetch);
        return capped ? 1 : 0;
    });
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    std::filesystem::remove(file);

    std::printf("an endless download, stopped at the %zu MiB cap: peak resident size\n", Updater::maxDownloadBytes >> 20);
    std::printf("  written to a file as it comes   %8.1f MB%s\n", toFile, fileCapped == 1 ? "" : " (not stopped by the cap)");
    std::printf("  held in one growing buffer      %8.1f MB%s\n", toBuffer, bufferCapped == 1 ? "" : " (not stopped by the cap)");
    return 0;
}
