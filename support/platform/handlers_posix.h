// What the POSIX layer's signal handlers share between terminal_posix.cpp
// (the terminal put back on every way out) and traps_posix.cpp (the
// divide-error traps): fixed buffers of bytes prepared before any handler
// needs them, and the calls that the handlers make. Every call here is
// async-signal-safe; none takes memory.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace kirven::posix_terminal {

inline constexpr std::size_t k_sequence_size = 256;

// Bytes for a handler to write, copied in beforehand with the handled
// signals blocked.
struct Sequence {
    char bytes[k_sequence_size] = {};
    std::size_t length = 0;
};

// Copies bytes in, cut at k_sequence_size. Only with the handled signals blocked.
void copy_sequence(Sequence& target, std::string_view bytes);
// Writes the bytes of a sequence to fd, as write_all() writes.
void write_all(int fd, const Sequence& sequence);

// The signals that the layer handles (those that end, stop or continue the
// run, and SIGFPE) added to a set.
void add_handled(sigset_t& set);
// Installs a handler for sig that runs with the handled signals and SIGTTOU
// blocked: one handler at a time, and what it writes to a terminal never
// stops the process on its way out.
void install(int sig, struct sigaction action);
void install(int sig, void (*handler)(int));

// Puts back what the run changed on a terminal that the run still owns.
void undo_changes();

}  // namespace kirven::posix_terminal
