// What the POSIX platform changes on the terminal during a run, kept in one
// place so that every way out puts it back: the normal and error ends, and
// the signals that end or stop the process. The signal handlers use only
// async-signal-safe calls on state prepared beforehand.
#pragma once

#include <string>

namespace kirven::posix_terminal {

// The bytes that undo the screen's changes (scroll region, hidden cursor)
// and those that redo them on resume after a stop, for the terminal fd.
void set_screen_sequences(int fd, const std::string& restore, const std::string& resume);
// The screen has put its changes back; nothing more to undo.
void clear_screen_sequences();

// Terminal settings of an fd saved before a change, put back by
// restore_settings() or by a signal.
void save_settings(int fd);
void restore_settings();

// Installs the handlers of SIGTERM, SIGHUP, SIGTSTP and SIGCONT.
void install_signal_handlers();

}  // namespace kirven::posix_terminal
