// Restoring the terminal on every way out of a POSIX run, the key prompt's
// wait, and the handlers that stand in for the divide-error interrupt.
//
// The divide error: no statement of the program divides, so a SIGFPE during
// the run comes from outside (kill). Its handler only notes it; the run
// takes the note after the operation in hand returns and raises the error
// there, at the place where the module resumes. Nothing is thrown or jumped
// out of a handler, so no state of the run is left half changed. A SIGFPE
// from a faulting instruction cannot be resumed (it would fault again), and
// outside the run there is nothing to take the note; both get the fatal
// trap report written by the handler itself.
#include "support/platform/terminal_posix.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "support/platform/dos.h"

namespace kirven::posix_terminal {

bool owns(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group >= 0 && group == getpgrp();
}

// Also to a terminal or pipe that an earlier program left non-blocking: a
// full output queue is waited for, not taken for a failure.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd room{fd, POLLOUT, 0};
                if (::poll(&room, 1, -1) >= 0 || errno == EINTR) {
                    continue;
                }
            }
            return;
        }
        if (written == 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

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
Sequence g_fatal_prompt;
Sequence g_fatal_prompt_end;
volatile sig_atomic_t g_fatal_status = 255;
volatile sig_atomic_t g_trap_noted = 0;

constexpr int k_handled[] = {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGFPE};

// How long the rest of a key's bytes may take to come, after each byte: a
// key that sends several (an arrow key's escape sequence) may arrive in
// pieces over a slow line. A lone Escape ends the wait after this long.
constexpr int k_rest_of_key_ms = 1000;
// No key is longer than this; a longer sequence ends the key there.
constexpr int k_longest_key = 32;

void write_all(int fd, const Sequence& sequence) {
    posix_terminal::write_all(fd, std::string_view{sequence.bytes, sequence.length});
}

void copy_sequence(Sequence& target, std::string_view bytes) {
    target.length = std::min(bytes.size(), k_sequence_size);
    std::memcpy(target.bytes, bytes.data(), target.length);
}

// The signals of k_handled added to a set.
void add_handled(sigset_t& set) {
    for (const int sig : k_handled) {
        sigaddset(&set, sig);
    }
}

// The signals of k_handled blocked while the program's own thread changes
// what their handlers read.
class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        add_handled(set);
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~BlockedSignals() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t m_old{};
};

// The handlers run one at a time, and with SIGTTOU blocked, so that what
// they write to a terminal never stops the process on its way out.
void install(int sig, struct sigaction action) {
    sigemptyset(&action.sa_mask);
    add_handled(action.sa_mask);
    sigaddset(&action.sa_mask, SIGTTOU);
    sigaction(sig, &action, nullptr);
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    install(sig, action);
}

// Puts back what the run changed, on a terminal that the run still owns:
// in the background the terminal is the shell's, and what the run changed
// was put back when it was stopped.
void undo_changes() {
    const int saved_errno = errno;
    if (g_screen_fd >= 0 && owns(g_screen_fd)) {
        write_all(g_screen_fd, g_restore);
    }
    if (g_settings_fd >= 0 && owns(g_settings_fd)) {
        tcsetattr(g_settings_fd, TCSANOW, &g_settings);
    }
    errno = saved_errno;
}

// SIGTERM, SIGHUP and the other signals that end the process, and SIGTSTP:
// the terminal put back, then the signal's own default action, which comes
// as soon as the handler returns (the signal is blocked until then), so that
// the parent sees the process end by the signal, or the user has the
// terminal as they had it while the run is stopped. SIGCONT sets the run's
// mode and hides the cursor again (on_continue).
void on_leaving_signal(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

volatile sig_atomic_t g_resumes = 0;

// Continued in the foreground (fg), the run takes its terminal back;
// continued in the background (bg), it leaves the terminal as the shell has
// it, and takes it back only when it is brought to the foreground.
void on_continue(int /*sig*/) {
    const int saved_errno = errno;
    g_resumes = g_resumes + 1;
    install(SIGTSTP, on_leaving_signal);
    if (g_settings_fd >= 0 && g_mode_set != 0 && owns(g_settings_fd)) {
        tcsetattr(g_settings_fd, TCSANOW, &g_mode);
    }
    if (g_screen_fd >= 0 && owns(g_screen_fd)) {
        write_all(g_screen_fd, g_resume);
    }
    errno = saved_errno;
}

// A run that is not in the foreground of the terminal fd waits, stopped,
// until it is: tcdrain from the background stops the process group with
// SIGTTOU, as any program's change of its terminal would, and fails with
// EINTR once the process is continued. Where no stop can come (SIGTTOU
// ignored or blocked, an orphaned process group, not a terminal) there is
// nothing to wait for: false.
bool wait_until_owned(int fd) {
    while (!owns(fd)) {
        if (tcdrain(fd) == 0) {
            return owns(fd);
        }
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The bytes of one key as they come in: a single byte, an escape sequence
// (CSI or SS3, with Alt before it or not) or the bytes of one UTF-8 character.
class KeyBytes {
public:
    // Takes the next byte; true when it completes the key.
    bool add(unsigned char byte) {
        if (++m_count >= k_longest_key) {
            return true;
        }
        switch (m_state) {
            case State::first:
                if (byte == k_escape) {
                    m_state = State::escape;
                    return false;
                }
                if (byte >= 0xC2 && byte <= 0xF4) {
                    m_rest = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
                    m_state = State::utf8;
                    return false;
                }
                return true;
            case State::escape:
                if (byte == '[') {
                    m_state = State::csi_first;
                    return false;
                }
                if (byte == 'O') {
                    m_state = State::last;
                    return false;
                }
                // Escape twice: Alt with an escape sequence, on some terminals.
                if (byte == k_escape && !m_alt) {
                    m_alt = true;
                    return false;
                }
                return true;
            case State::csi_first:
                // The Linux console's function keys: ESC [ [ and one letter.
                if (byte == '[') {
                    m_state = State::last;
                    return false;
                }
                m_state = State::csi;
                return csi_ends(byte);
            case State::csi:
                return csi_ends(byte);
            case State::last:
                return true;
            case State::utf8:
                return (byte & 0xC0) != 0x80 || --m_rest == 0;
        }
        return true;
    }

    [[nodiscard]] bool started() const { return m_count > 0; }

private:
    static constexpr unsigned char k_escape = 0x1B;
    enum class State : unsigned char { first, escape, csi_first, csi, last, utf8 };

    // A control sequence ends with its final byte; parameter and
    // intermediate bytes go on, anything else ends it too.
    static bool csi_ends(unsigned char byte) { return !(byte >= 0x20 && byte <= 0x3F); }

    State m_state = State::first;
    int m_count = 0;
    int m_rest = 0;
    bool m_alt = false;
};

[[noreturn]] void fatal_trap() {
    write_all(STDOUT_FILENO, g_fatal_report);
    if (g_fatal_prompt.length > 0) {
        // The key prompt of a failed run. The handler runs with the signals
        // that end or stop the process blocked; while it waits they act again.
        sigset_t waiting;
        sigemptyset(&waiting);
        add_handled(waiting);
        sigdelset(&waiting, SIGFPE);
        sigaddset(&waiting, SIGTTOU);
        sigprocmask(SIG_UNBLOCK, &waiting, nullptr);
        write_all(STDOUT_FILENO, g_fatal_prompt);
        dos::key_prompt_pause();
        read_key(STDIN_FILENO);
        write_all(STDOUT_FILENO, g_fatal_prompt_end);
    }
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

namespace {

// Saves the settings of a terminal fd as the user had them, unless settings
// are saved already; false when fd is not a terminal that the run owns.
// restore_settings() or an ending or stopping signal puts them back.
bool save_settings(int fd) {
    BlockedSignals blocked;
    if (g_settings_fd >= 0) {
        return true;
    }
    // Read from the background, the settings would be the shell's, which
    // are not the run's to put back.
    if (!owns(fd) || tcgetattr(fd, &g_settings) != 0) {
        return false;
    }
    g_settings_fd = fd;
    g_mode_set = 0;
    return true;
}

// Sets a mode on the terminal whose settings are saved; a resume after a
// stop in the foreground sets it again.
void set_mode(const termios& mode) {
    BlockedSignals blocked;
    if (g_settings_fd < 0) {
        return;
    }
    g_mode = mode;
    g_mode_set = 1;
    if (owns(g_settings_fd)) {
        tcsetattr(g_settings_fd, TCSANOW, &g_mode);
    }
}

}  // namespace

void restore_settings() {
    BlockedSignals blocked;
    if (g_settings_fd >= 0) {
        if (owns(g_settings_fd)) {
            tcsetattr(g_settings_fd, TCSANOW, &g_settings);
        }
        g_settings_fd = -1;
        g_mode_set = 0;
    }
}

void quiet_input(int fd) {
    struct termios mode {};
    if (!save_settings(fd) || tcgetattr(fd, &mode) != 0) {
        return;
    }
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // A signal key would otherwise throw away what was typed before it.
    mode.c_lflag |= NOFLSH;
    set_mode(mode);
}

void read_key(int fd) {
    struct termios run_mode {};
    if (!wait_until_owned(fd) || tcgetattr(fd, &run_mode) != 0 || !save_settings(fd)) {
        return;
    }
    // Raw input: no echo, no signals, no line editing, bytes as they come.
    struct termios raw = run_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    set_mode(raw);
    // Keys typed before now are thrown away.
    tcflush(fd, TCIFLUSH);
    // The key is waited for with poll, so that a terminal left non-blocking
    // waits as any other; its file status flags are never changed.
    KeyBytes key;
    while (g_trap_noted == 0) {
        if (!owns(fd)) {
            if (!wait_until_owned(fd)) {
                break;
            }
            continue;
        }
        pollfd pending{fd, POLLIN, 0};
        const int ready = ::poll(&pending, 1, key.started() ? k_rest_of_key_ms : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0 || (pending.revents & POLLIN) == 0) {
            // The rest of the key did not come, or the terminal hung up.
            break;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            break;
        }
        if (got == 0 || key.add(byte)) {
            break;
        }
    }
    set_mode(run_mode);
}

void install_fatal_trap(std::string_view report, std::string_view prompt, std::string_view prompt_end, int status) {
    BlockedSignals blocked;
    copy_sequence(g_fatal_report, report);
    copy_sequence(g_fatal_prompt, prompt);
    copy_sequence(g_fatal_prompt_end, prompt_end);
    g_fatal_status = status;
    install(SIGFPE, on_fatal_trap);
}

void install_run_trap() {
    BlockedSignals blocked;
    g_trap_noted = 0;
    struct sigaction action {};
    action.sa_sigaction = on_run_trap;
    // No SA_RESTART: a trap ends the wait of the key prompt.
    action.sa_flags = SA_SIGINFO;
    install(SIGFPE, action);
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
            install(sig, on_leaving_signal);
        }
    }
    if (is_default(SIGTSTP)) {
        install(SIGTSTP, on_leaving_signal);
        install(SIGCONT, on_continue);
    }
}

}  // namespace kirven::posix_terminal
