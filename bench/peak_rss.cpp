// kirven_peak_rss: runs a command in a new session with no controlling
// terminal, standard input and output on /dev/null, and prints the peak
// resident set size of the command in KiB (the kernel's ru_maxrss). The exit
// status is the command's, so a caller can check that the run succeeded.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// POSIX leaves this declaration to the program; glibc makes it too.
extern char** environ;  // NOLINT(readability-redundant-declaration)

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kirven_peak_rss COMMAND [ARGUMENT...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[1], &actions, &attributes, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "kirven_peak_rss: %s: %s\n", argv[1], std::strerror(spawned));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("kirven_peak_rss: wait4");
            return 127;
        }
    }
    std::printf("%ld\n", usage.ru_maxrss);
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
