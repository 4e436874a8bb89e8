// A process of the protected user's that keeps a volume full: it appends 4 KiB at a time to the
// file it is given and, when the volume has no room, tries again at once, so any room freed on
// the volume is taken back within a fraction of a millisecond. It runs until it is killed.
//
//   quindle-filler <file>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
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
    }
}
