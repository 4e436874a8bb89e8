#include "RunAsRoot.h"

#include <cstring>

#include <unistd.h>

namespace quindle {

std::optional<int> runAsRootIfAsked(int argc, const char* const argv[], uid_t effectiveUser) {
    if (argc < 3 || std::strcmp(argv[1], "run-as-root") != 0) return std::nullopt;

    if (effectiveUser != 0) {
        static const char refusal[] = "Quindle run-as-root: not root.\n";
        ssize_t ignored = ::write(STDERR_FILENO, refusal, sizeof refusal - 1);
        (void)ignored;
        return 1;
    }
    // The launcher may leave the real ids those of the person who asked; the line runs wholly as
    // root. Further arguments are ignored.
    if (::setgid(0) != 0 || ::setuid(0) != 0) return 127;
    const char* shell[] = {"sh", "-c", argv[2], nullptr};
    ::execv("/bin/sh", const_cast<char* const*>(shell));
    return 127;
}

}  // namespace quindle
