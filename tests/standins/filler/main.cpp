// A process of the protected user's that keeps a volume full: it appends 4 KiB at a time to the
// file it is given and, when the volume has no room, tries again 20 µs later, so any room freed on
// the volume is taken back within a fraction of a millisecond. Started ahead of other processes
// (the tests give it the highest priority), each wait lets the others have the processor, and each
// wake-up takes it back at once: on a busy machine too. It runs until it is killed.
//
//   quindle-filler <file>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quindle-filler <file>\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static const char block[4096] = {1};
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n < 0 && errno != ENOSPC && errno != EDQUOT && errno != EINTR) {
            std::perror(argv[1]);
            return 1;
        }
        if (n < 0) {
            const timespec pause{0, 20'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}
