// What the POSIX platform changes on the terminal during a run, kept in one
// place so that every way out puts it back: the normal and error ends, and
// the signals that end or stop the process. Also the handlers that stand in
// for the divide-error interrupt. The signal handlers use only
// async-signal-safe calls on state prepared beforehand.
#pragma once

#include <termios.h>

#include <csignal>

#include <string>
#include <string_view>

namespace kirven::posix_terminal {

// The bytes that undo the screen's changes (scroll region, hidden cursor)
// and those that redo them on resume after a stop, for the terminal fd.
void set_screen_sequences(int fd, const std::string& restore, const std::string& resume);
// The screen has put its changes back; nothing more to undo.
void clear_screen_sequences();
// How many times the process has been continued after a stop: others may
// have written to the terminal meanwhile.
int resumes();

// Saves the settings of a terminal fd as the user had them, unless settings
// are saved already; false when fd is not a terminal. restore_settings() or
// an ending or stopping signal puts them back.
bool save_settings(int fd);
// Sets a mode on the terminal whose settings are saved; a resume after a
// stop sets it again.
void set_mode(const termios& mode);
// Puts back the saved settings and forgets them.
void restore_settings();
// Whether the process is in the foreground of the terminal on fd, where it
// may change the terminal's settings without being stopped.
bool in_foreground(int fd);

// SIGFPE outside the run: writes `report` to standard output, puts the
// terminal back and ends the process with `status`.
void install_fatal_trap(std::string_view report, int status);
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

}  // namespace kirven::posix_terminal
