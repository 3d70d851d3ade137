// Restoring the terminal on every way out of a POSIX run, and the key
// prompt's wait. The divide-error traps are in traps_posix.cpp; what the
// handlers of both share is in handlers_posix.h.
#include "support/platform/terminal_posix.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "support/platform/handlers_posix.h"
#include "support/platform/key_events_posix.h"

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

// The bytes that draw the whole screen again on resume: as many as a whole
// screen takes, so their room is taken when the screen registers them, and
// more by set_resume_sequence() where they grow; never in a handler.
struct Redraw {
    std::unique_ptr<char[]> bytes;
    std::size_t room = 0;
    std::size_t length = 0;
};

// Written by the program's own thread only while the signals below are blocked.
volatile sig_atomic_t g_screen_fd = -1;
Sequence g_restore;
Redraw g_resume;
volatile sig_atomic_t g_settings_fd = -1;
struct termios g_settings {};
volatile sig_atomic_t g_mode_set = 0;
struct termios g_mode {};

constexpr int k_handled[] = {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGFPE};

void write_all(int fd, const Redraw& redraw) {
    posix_terminal::write_all(fd, std::string_view{redraw.bytes.get(), redraw.length});
}

}  // namespace

void write_all(int fd, const Sequence& sequence) {
    posix_terminal::write_all(fd, std::string_view{sequence.bytes, sequence.length});
}

void copy_sequence(Sequence& target, std::string_view bytes) {
    target.length = std::min(bytes.size(), k_sequence_size);
    std::memcpy(target.bytes, bytes.data(), target.length);
}

void add_handled(sigset_t& set) {
    for (const int sig : k_handled) {
        sigaddset(&set, sig);
    }
}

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

// In the background the terminal is the shell's, and what the run changed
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

namespace {

// SIGTERM, SIGHUP and the other signals that end the process: the terminal
// put back, then the signal's own default action, which comes as soon as
// the handler returns (the signal is blocked until then), so that the
// parent sees the process end by the signal.
void on_leaving_signal(int sig) {
    undo_changes();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

volatile sig_atomic_t g_resumes = 0;

// SIGTSTP (Ctrl-Z): the terminal put back, then the stop itself, here in
// the handler, and the terminal taken back as on SIGCONT (on_continue) once
// the stop is over. Where the kernel does not stop the process (its process
// group is orphaned: a run under `sh -c` with no shell of job control to
// bring it back) the stop is thrown away at once, and without taking the
// terminal back the run would go on with its input echoed and the cursor
// shown. The SIGCONT raised here, blocked while the handler runs, merges
// with the one that ended a real stop: on_continue runs once either way.
void on_stop_signal(int /*sig*/) {
    undo_changes();
    const int saved_errno = errno;
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    raise(SIGCONT);
    errno = saved_errno;
}

// Continued in the foreground (fg), the run takes its terminal back;
// continued in the background (bg), it leaves the terminal as the shell has
// it, and takes it back only when it is brought to the foreground.
void on_continue(int /*sig*/) {
    const int saved_errno = errno;
    g_resumes = g_resumes + 1;
    install(SIGTSTP, on_stop_signal);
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

// The time on the monotonic clock, for the key prompt's wait. Safe in a
// signal handler.
Millis now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Millis>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

BlockedSignals::BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    add_handled(set);
    sigprocmask(SIG_BLOCK, &set, &m_old);
}

BlockedSignals::~BlockedSignals() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }

void set_screen_sequences(int fd, const std::string& restore, const std::string& resume, std::size_t resume_room) {
    const std::size_t room = std::max(resume_room, resume.size());
    auto bytes = std::make_unique<char[]>(room);
    std::memcpy(bytes.get(), resume.data(), resume.size());
    BlockedSignals blocked;
    copy_sequence(g_restore, restore);
    g_resume.bytes = std::move(bytes);
    g_resume.room = room;
    g_resume.length = resume.size();
    g_screen_fd = fd;
}

void set_resume_sequence(std::string_view resume, int since) {
    std::unique_ptr<char[]> more;
    if (resume.size() > g_resume.room) {
        more.reset(new (std::nothrow) char[resume.size()]);
        if (!more) {
            return;
        }
    }
    BlockedSignals blocked;
    if (g_screen_fd < 0) {
        return;
    }
    if (more) {
        g_resume.bytes = std::move(more);
        g_resume.room = resume.size();
    }
    std::memcpy(g_resume.bytes.get(), resume.data(), resume.size());
    g_resume.length = resume.size();
    if (g_resumes != since && owns(g_screen_fd)) {
        write_all(g_screen_fd, g_resume);
    }
}

int resumes() { return g_resumes; }

void clear_screen_sequences() {
    BlockedSignals blocked;
    g_screen_fd = -1;
    g_resume = Redraw{};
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
    // Nor does Ctrl-S stop the run's output until Ctrl-Q: the PC's screen,
    // written past DOS, paid no heed to the keyboard's control keys.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    set_mode(mode);
}

namespace {

Encoding g_encoding = Encoding::utf8;

}  // namespace

void take_locale_encoding() {
    // The locale that the environment names, as the C library takes it: the
    // first of these that is set and not empty.
    std::string_view name = "C";
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    // Its codeset, where the name carries one (language_TERRITORY.codeset
    // @modifier), in any of its spellings (UTF-8, utf8); the C locale's is
    // ASCII. Without a codeset in the name only the locale itself knows it:
    // it is taken for an instant, and the C locale put back, so that
    // nothing else of the run goes by it (a Turkish locale's toupper would
    // change the names' i). (That is not done for every run: loading a
    // locale costs more than the rest of the run's start.)
    bool utf8 = false;
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        std::string codeset;
        for (const char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
            if (c != '-' && c != '_') {
                codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        utf8 = codeset == "utf8";
    } else if (name != "C" && name != "POSIX") {
        const char* in_force = std::setlocale(LC_CTYPE, nullptr);
        const std::string before = in_force != nullptr ? in_force : "C";
        if (std::setlocale(LC_CTYPE, "") != nullptr) {
            const char* codeset = nl_langinfo(CODESET);
            utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
        }
        std::setlocale(LC_CTYPE, before.c_str());
    }
    g_encoding = utf8 ? Encoding::utf8 : Encoding::single_byte;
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
    // Keys typed before now are thrown away: those already come are read
    // (for a second at most), so that the rest of a paste begun among them
    // is thrown away too when it comes; then the rest of them are flushed.
    KeyWait wait{g_encoding};
    std::array<unsigned char, 256> bytes{};
    const Millis ahead_start = now_ms();
    while (now_ms() - ahead_start < k_discard_limit_ms) {
        pollfd pending{fd, POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0 || (pending.revents & POLLIN) == 0) {
            break;
        }
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got; ++at) {
            wait.take_ahead(bytes[static_cast<std::size_t>(at)], now_ms());
        }
    }
    tcflush(fd, TCIFLUSH);
    // The key is waited for with poll, so that a terminal left non-blocking
    // waits as any other; its file status flags are never changed. Bytes
    // are read as many as have come: those past the event are thrown away.
    while (!wait.done() && !trap_pending()) {
        if (!owns(fd)) {
            if (!wait_until_owned(fd)) {
                break;
            }
            continue;
        }
        pollfd pending{fd, POLLIN, 0};
        const int ready = ::poll(&pending, 1, wait.wait_ms(now_ms()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            wait.time_out();
            continue;
        }
        if ((pending.revents & POLLIN) == 0) {
            // The terminal hung up.
            break;
        }
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        const Millis now = now_ms();
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) && !wait.done(); ++i) {
            wait.take(bytes[i], now);
        }
    }
    // What came with the key and was not read yet goes too: none of it is
    // left for the program that reads the terminal next.
    if (wait.started() && owns(fd)) {
        tcflush(fd, TCIFLUSH);
    }
    set_mode(run_mode);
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
        install(SIGTSTP, on_stop_signal);
        install(SIGCONT, on_continue);
    }
}

}  // namespace kirven::posix_terminal
