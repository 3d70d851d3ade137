// The two command lines that kirven answers itself, `kirven --version` and
// `kirven --help` (and `kirven /?`, the same as --help, on Windows). Every
// other command line is ignored, as the program always did, so that scripts
// that pass arguments see no change.
#pragma once

#include <optional>
#include <string_view>

namespace kirven {

// The text to print for a command line of exactly one of the two words, or
// nullopt for any other command line (which starts the normal run).
std::optional<std::string_view> command_line_answer(int argc, const char* const* argv);

// Prints an answer on standard output before anything else of the program
// has run: no file is opened and the terminal is left as it is. The exit
// status: 0, or 1 when standard output did not take the whole text.
int print_answer(std::string_view text);

}  // namespace kirven
