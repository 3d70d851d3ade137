// Restoring the terminal on every way out of a POSIX run.
#include "support/platform/posix_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace kirven::posix_terminal {

namespace {

constexpr std::size_t k_sequence_size = 256;

struct Sequence {
    char bytes[k_sequence_size] = {};
    std::size_t length = 0;
};

// Written by the program's own thread only while the signals below are blocked.
volatile sig_atomic_t g_screen_fd = -1;
Sequence g_restore;
Sequence g_resume;
volatile sig_atomic_t g_settings_fd = -1;
struct termios g_settings {};

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void copy_sequence(Sequence& target, const std::string& bytes) {
    target.length = std::min(bytes.size(), k_sequence_size);
    std::memcpy(target.bytes, bytes.data(), target.length);
}

class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~BlockedSignals() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t m_old{};
};

void undo_changes() {
    const int saved_errno = errno;
    if (g_screen_fd >= 0) {
        write_all(g_screen_fd, g_restore.bytes, g_restore.length);
    }
    if (g_settings_fd >= 0) {
        tcsetattr(g_settings_fd, TCSANOW, &g_settings);
    }
    errno = saved_errno;
}

// SIGTERM, SIGHUP: the terminal put back, then the signal's own default action.
void on_ending_signal(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// SIGTSTP: the cursor shown while stopped; SIGCONT hides it again.
void on_stop(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

void on_continue(int /*sig*/) {
    const int saved_errno = errno;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    if (g_screen_fd >= 0) {
        write_all(g_screen_fd, g_resume.bytes, g_resume.length);
    }
    errno = saved_errno;
}

}  // namespace

void set_screen_sequences(int fd, const std::string& restore, const std::string& resume) {
    BlockedSignals blocked;
    copy_sequence(g_restore, restore);
    copy_sequence(g_resume, resume);
    g_screen_fd = fd;
}

void clear_screen_sequences() {
    BlockedSignals blocked;
    g_screen_fd = -1;
}

void save_settings(int fd) {
    BlockedSignals blocked;
    if (tcgetattr(fd, &g_settings) == 0) {
        g_settings_fd = fd;
    }
}

void restore_settings() {
    BlockedSignals blocked;
    if (g_settings_fd >= 0) {
        tcsetattr(g_settings_fd, TCSANOW, &g_settings);
        g_settings_fd = -1;
    }
}

void install_signal_handlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    for (const int sig : {SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal that the caller ignores stays ignored (nohup).
        if (old.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
    action.sa_handler = on_stop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    sigaction(SIGCONT, &action, nullptr);
}

}  // namespace kirven::posix_terminal
