// kirven_hold_locks DIR COUNT: makes COUNT files in DIR and holds a
// whole-file lock on each (shared and exclusive in turn), so that the
// kernel's table of locks has COUNT lines that are no concern of kirven's;
// prints "held" once they all are, and holds them until its standard input
// ends. The benchmark measures kirven's start-up beside them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kirven_hold_locks DIR COUNT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    // One descriptor a lock, and a few more.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < static_cast<rlim_t>(count) + 16) {
        files.rlim_cur = std::min(files.rlim_max, static_cast<rlim_t>(count) + 16);
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<int> held;
    held.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        const std::string path = dir + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, (i % 2 == 0 ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
            std::fprintf(stderr, "kirven_hold_locks: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
