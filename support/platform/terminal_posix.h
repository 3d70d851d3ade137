// What the POSIX platform changes on the terminal during a run, kept in one
// place so that every way out puts it back: the normal and error ends, and
// the signals that end or stop the process. Also the key prompt's wait and
// the handlers that stand in for the divide-error interrupt (traps_posix.cpp).
// The signal handlers use only async-signal-safe calls on state prepared
// beforehand (handlers_posix.h has what they share).
//
// The run owns a terminal only while it is in the terminal's foreground
// process group. A run that does not own its terminal draws nothing on it,
// saves and sets no settings and puts nothing back: the terminal is the
// shell's, or another job's.
#pragma once

#include <csignal>

#include <cstddef>
#include <string>
#include <string_view>

namespace kirven::posix_terminal {

// Whether fd is a terminal in whose foreground process group this process
// is: the run may then draw on it and change its settings without being
// stopped and without taking the terminal from anyone else.
bool owns(int fd);

// Writes all bytes to fd, waiting while the output queue of a terminal (or
// pipe) that an earlier program left non-blocking is full; stops at an error.
// Safe in a signal handler.
void write_all(int fd, std::string_view bytes);

// For its lifetime, the handlers of the signals that end, stop or continue
// the run (and of SIGFPE) wait: a signal that comes meanwhile is handled
// when it ends. For changes of what the handlers read, and for a step that
// must not be cut in two by them.
class BlockedSignals {
public:
    BlockedSignals();
    ~BlockedSignals();
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t m_old{};
};

// The bytes that undo the screen's changes (scroll region, hidden cursor)
// and those that draw the screen again on resume after a stop in the
// foreground, for the terminal fd, with room for resume_room bytes of the
// latter (set_resume_sequence) taken now. Throws bad_alloc where there is no
// room.
void set_screen_sequences(int fd, const std::string& restore, const std::string& resume, std::size_t resume_room);
// The bytes that draw the screen again on resume, in place of the earlier
// ones, once the screen has written what they show; more room is taken here
// where they need it, never in a handler. `since` is resumes() as it was
// before that write: where a resume has come in between, it drew the screen
// without the write, and the new bytes are written at once. Where there is
// no room for them, or the sequences are cleared, nothing changes.
void set_resume_sequence(std::string_view resume, int since);
// The screen has put its changes back; nothing more to undo.
void clear_screen_sequences();
// How many times the process has been continued after a stop: others may
// have written to the terminal meanwhile.
int resumes();

// Puts back the terminal settings that quiet_input() or read_key() saved,
// as the user had them, and forgets them.
void restore_settings();

// The run's input mode, on a terminal fd that the run owns: keys typed are
// not echoed and stay in the terminal's input queue, also when a signal key
// (Ctrl-C, Ctrl-\, Ctrl-Z) is typed after them. The settings are saved first.
void quiet_input(int fd);

// The key prompt's wait on the terminal fd: keys typed before it are thrown
// away, then one key is read without echo and without signals (Ctrl-C is a
// key like any other), all of its bytes; a mouse report or a bracketed paste
// is one key too. What came with the key (the rest of a paste, a burst of
// keys, a mouse button's release) is thrown away, so that nothing of it
// reaches the program that reads the terminal next. It waits in
// any state the terminal was left in (non-blocking, raw, canonical) and puts
// the run's mode back afterwards. A run that is in the background when it
// comes here is stopped, as any program that reads its terminal, until it is
// in the foreground again. A divide-error trap ends the wait.
void read_key(int fd);

// The divide-error traps, in traps_posix.cpp.
// SIGFPE outside the run: writes `report` to standard output, then, where
// `prompt` is not empty, the key prompt: `prompt`, a key read from standard
// input as read_key() reads it, `prompt_end`; then puts the terminal back
// and ends the process with `status`.
void install_fatal_trap(std::string_view report, std::string_view prompt, std::string_view prompt_end, int status);
// SIGFPE during the run: the trap is noted and nothing else happens; the
// run takes it at its next statement. A SIGFPE from a faulting instruction,
// which cannot be resumed, gets the fatal trap's report instead.
void install_run_trap();
// Whether the run's handler has noted a trap that is not yet taken.
bool trap_pending();
// The flag behind trap_pending(), for a look without a call.
const volatile sig_atomic_t* trap_flag();
// Takes a noted trap: true once per trap.
bool take_trap();

// Installs the handlers that put the terminal back: SIGTERM, SIGHUP and the
// other signals that end the process, SIGTSTP and SIGCONT.
void install_signal_handlers();

// Takes the encoding of the terminal's characters from the locale that the
// environment names (LC_ALL, LC_CTYPE, LANG), for read_key(), which may run
// in a signal handler where the locale cannot be asked: UTF-8, or another,
// in which each byte is a character. A locale that the system does not have
// is the C locale, whose characters are single bytes.
void take_locale_encoding();

}  // namespace kirven::posix_terminal
