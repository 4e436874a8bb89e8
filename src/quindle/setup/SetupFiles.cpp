#include "setup/SetupFiles.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/TextEscape.h"
#include "base/Time.h"
#include "base/WriteAll.h"
#include "link/GuardianAccountStep.h"
#include "services/SocketClient.h"
#include "setup/Setup.h"

namespace quindle::Setup {

namespace {

/// Creates `path` anew (an old file, or a link, is removed first, never followed) with `mode`.
int createFresh(const std::string& path, mode_t mode) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) ::fchmod(fd, mode);  // whatever the umask took away
    return fd;
}

}  // namespace

std::string guardianMadeMark() { return macPath("/Library/quindle/" + std::string(GuardianMadeMark::path)); }

void log(std::string_view said) {
    // Callers that name the set-up themselves would otherwise show it twice.
    constexpr std::string_view head = "setup: ";
    if (said.substr(0, head.size()) == head) said.remove_prefix(head.size());
    // What the line quotes (an address, the service's words) never adds a line of its own, nor
    // makes it longer than the daemon's lines may be.
    const std::string line = text::logLine(Calendar().stamp(now()) + "  setup: " + std::string(said)) + "\n";
    int fd = ::open(macPath("/Library/quindle/quindle.log").c_str(),
                    O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
}

bool saveSettings(const Settings& settings) {
    std::string bytes;
    try {
        bytes = settings.json();
    } catch (const std::exception&) {
        return false;
    }
    const std::string path = macPath("/Library/quindle/settings.json");
    const std::string temp = path + ".setup-tmp";
    int fd = createFresh(temp, 0600);
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes) == 0 && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool tellGuardianMade(int tries) {
    const std::string mark = guardianMadeMark();
    int fd = createFresh(mark, 0600);
    if (fd >= 0) ::close(fd);
    const int attempts = std::max(tries, 1);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        bool ok = false;
        try {
            ok = UnixSocketClient::send({"guardianMade"}, SocketProtocol::defaultPath()).ok;
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) {
            ::unlink(mark.c_str());
            return true;
        }
        if (attempt < attempts) sleep(2.0);
    }
    log("the daemon didn't answer guardianMade; it finds the mark when it runs");
    return false;
}

}  // namespace quindle::Setup
