// Restoring the terminal on every way out of a POSIX run, and the handlers
// that stand in for the divide-error interrupt.
//
// The divide error: no statement of the program divides, so a SIGFPE during
// the run comes from outside (kill). Its handler only notes it; the run
// takes the note after the operation in hand returns and raises the error
// there, at the place where the module resumes. Nothing is thrown or jumped
// out of a handler, so no state of the run is left half changed. A SIGFPE
// from a faulting instruction cannot be resumed (it would fault again), and
// outside the run there is nothing to take the note; both get the fatal
// trap report written by the handler itself.
#include "support/platform/posix_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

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
volatile sig_atomic_t g_mode_set = 0;
struct termios g_mode {};
Sequence g_fatal_report;
volatile sig_atomic_t g_fatal_status = 255;
volatile sig_atomic_t g_trap_noted = 0;

constexpr int k_handled[] = {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGFPE};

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

void copy_sequence(Sequence& target, std::string_view bytes) {
    target.length = std::min(bytes.size(), k_sequence_size);
    std::memcpy(target.bytes, bytes.data(), target.length);
}

class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : k_handled) {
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

// The handlers run one at a time, and with SIGTTOU blocked, so that a
// process that was put into the background still gets its terminal's
// settings back instead of being stopped by the attempt.
void install(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int other : k_handled) {
        sigaddset(&action.sa_mask, other);
    }
    sigaddset(&action.sa_mask, SIGTTOU);
    sigaction(sig, &action, nullptr);
}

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

// SIGTERM, SIGHUP and the other signals that end the process: the terminal
// put back, then the signal's own default action, which comes as soon as the
// handler returns (the signal is blocked until then), so that the parent
// sees the process end by the signal.
void on_ending_signal(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// SIGTSTP: the terminal as the user had it while stopped; SIGCONT sets the
// run's mode and hides the cursor again.
void on_stop(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

volatile sig_atomic_t g_resumes = 0;

void on_continue(int /*sig*/) {
    const int saved_errno = errno;
    g_resumes = g_resumes + 1;
    install(SIGTSTP, on_stop);
    if (g_settings_fd >= 0 && g_mode_set != 0 && tcgetpgrp(g_settings_fd) == getpgrp()) {
        tcsetattr(g_settings_fd, TCSANOW, &g_mode);
    }
    if (g_screen_fd >= 0) {
        write_all(g_screen_fd, g_resume.bytes, g_resume.length);
    }
    errno = saved_errno;
}

[[noreturn]] void fatal_trap() {
    write_all(STDOUT_FILENO, g_fatal_report.bytes, g_fatal_report.length);
    undo_changes();
    _exit(g_fatal_status);
}

void on_fatal_trap(int /*sig*/) { fatal_trap(); }

void on_run_trap(int /*sig*/, siginfo_t* info, void* /*context*/) {
    // A positive code names the faulting instruction's kind (FPE_INTDIV...);
    // kill, sigqueue and tgkill give codes of zero and below.
    if (info != nullptr && info->si_code > 0) {
        fatal_trap();
    }
    g_trap_noted = 1;
}

}  // namespace

void set_screen_sequences(int fd, const std::string& restore, const std::string& resume) {
    BlockedSignals blocked;
    copy_sequence(g_restore, restore);
    copy_sequence(g_resume, resume);
    g_screen_fd = fd;
}

int resumes() { return g_resumes; }

void clear_screen_sequences() {
    BlockedSignals blocked;
    g_screen_fd = -1;
}

bool save_settings(int fd) {
    BlockedSignals blocked;
    if (g_settings_fd >= 0) {
        return true;
    }
    if (tcgetattr(fd, &g_settings) != 0) {
        return false;
    }
    g_settings_fd = fd;
    g_mode_set = 0;
    return true;
}

void set_mode(const termios& mode) {
    BlockedSignals blocked;
    if (g_settings_fd < 0) {
        return;
    }
    g_mode = mode;
    g_mode_set = 1;
    tcsetattr(g_settings_fd, TCSANOW, &g_mode);
}

void restore_settings() {
    BlockedSignals blocked;
    if (g_settings_fd >= 0) {
        tcsetattr(g_settings_fd, TCSANOW, &g_settings);
        g_settings_fd = -1;
        g_mode_set = 0;
    }
}

bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void install_fatal_trap(std::string_view report, int status) {
    BlockedSignals blocked;
    copy_sequence(g_fatal_report, report);
    g_fatal_status = status;
    install(SIGFPE, on_fatal_trap);
}

void install_run_trap() {
    BlockedSignals blocked;
    g_trap_noted = 0;
    struct sigaction action {};
    action.sa_sigaction = on_run_trap;
    // No SA_RESTART: a trap ends the wait of the key prompt's read.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int other : k_handled) {
        sigaddset(&action.sa_mask, other);
    }
    sigaction(SIGFPE, &action, nullptr);
}

bool trap_pending() { return g_trap_noted != 0; }

const volatile sig_atomic_t* trap_flag() { return &g_trap_noted; }

bool take_trap() {
    if (g_trap_noted == 0) {
        return false;
    }
    g_trap_noted = 0;
    return true;
}

void install_signal_handlers() {
    // Only where the default action is in force: a signal that the caller
    // ignores stays ignored (nohup), and a handler put there before the
    // program (a sanitizer's) stays in place.
    const auto is_default = [](int sig) {
        struct sigaction old {};
        return sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
    };
    // The signals whose default action ends the process, those of a fault included.
    for (const int sig : {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,
                          SIGILL, SIGABRT, SIGSYS}) {
        if (is_default(sig)) {
            install(sig, on_ending_signal);
        }
    }
    if (is_default(SIGTSTP)) {
        install(SIGTSTP, on_stop);
        install(SIGCONT, on_continue);
    }
}

}  // namespace kirven::posix_terminal
