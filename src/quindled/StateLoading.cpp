#include "StateLoading.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "Daemon.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle {

std::string statePath() { return RealSystem::path("/Library/quindle/state/state.json"); }

LoadedState loadState(const std::function<void(const std::string&)>& log,
                      const std::function<void(const std::string&)>& warn) {
    const std::string path = statePath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};  // no state yet (a dangling link is present)
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ||
        S_ISBLK(st.st_mode)) {
        // A folder (whatever it holds), a FIFO, a socket or a device holds no state of the
        // daemon's: it is set aside whole, never read, waited on nor made the daemon's own, and
        // the state is missing, as when state.json was removed.
        files::Mend mend;
        files::mendOwn(path, files::IfNotOwn::setAside, &mend);
        warn(Daemon::stamp() + "  state.json was not Quindle's own (" + mend.why + "); " + mend.done +
             ", starting from a fresh state");
        return {};
    }

    std::string reason;
    // A file the daemon could not make its own again (no room for a fresh copy of one with other
    // names, say) is still read as it was found: its state is never thrown away for that, and the
    // first write puts a file of the daemon's own in its place.
    files::OwnRead found;
    found.keepAsFound = true;
    auto bytes = files::readOwn(path, &reason, files::IfNotOwn::putRight, nullptr, &found);
    const bool asFound = !bytes && found.asFound;
    if (asFound) bytes = std::move(found.asFound);
    if (bytes) {
        try {
            std::vector<std::string> dropped;
            State state = State::parse(*bytes, &dropped);
            for (const auto& note : dropped) log(Daemon::stamp() + "  " + note);
            if (asFound)
                log(Daemon::stamp() + "  state.json was not Quindle's own and could not be made so (" + reason +
                    "); its state is kept, and written anew");
            return {std::move(state), false};
        } catch (const std::exception& e) {
            reason = e.what();  // the state reader's errors never quote the file
        }
    }
    // Moved aside rather than overwritten by the fresh state's first write, so a person can
    // still look at what was lost.
    const std::string unreadable = path + ".unreadable";
    std::error_code ec;
    std::filesystem::remove(unreadable, ec);
    ec.clear();
    // Whatever stands at that name (a folder of anyone's) gives way, as at any name the daemon
    // writes.
    if (!files::renameOver(path, unreadable)) ec = std::error_code(errno, std::generic_category());
    if (!ec) {
        warn(Daemon::stamp() + "  state.json could not be read (" + reason +
             "); kept as state.json.unreadable, starting from a fresh state");
    } else {
        warn(Daemon::stamp() + "  state.json could not be read (" + reason +
             ") and could not be kept as state.json.unreadable (" + ec.message() + "); starting from a fresh state");
    }
    return {};
}

}  // namespace quindle
