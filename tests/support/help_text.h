// What `kirven --help` prints, whole, written out by hand, on Linux and in
// the Windows build (before its standard output's CR LF line ends): the
// one place to change when the text changes. The two differ in the words
// for the screen, the words of the command line and the pointer at the end.
#pragma once

#include <string>
#include <string_view>

namespace kirven::test {

namespace help {

inline constexpr std::string_view k_usage =
    "Usage: kirven\n"
    "Counts the rows of the population file POP.TXT in the current directory\n"
    "(its 363-byte records, from the first on, while their first byte is above\n"
    "31), writes the count to KIRVEN.DAT as one line, and shows what it does on\n";

inline constexpr std::string_view k_files_and_statuses =
    "\n"
    "Files, in the current directory:\n"
    "  POP.TXT     the population file, only read; created empty when missing\n"
    "  KIRVEN.DAT  the count file: the count, a blank on each side, CR LF\n"
    "\n"
    "Exit status:\n"
    "  0        the count is in KIRVEN.DAT\n"
    "  5 to 76  the number of the error report that ended the run\n"
    "  1        a start-up refusal\n"
    "  255      the fatal trap report (run-time error R6003)\n"
    "\n";

}  // namespace help

inline const std::string k_help_text =
    std::string{help::k_usage} + "the terminal, or as plain lines when standard output is redirected.\n" +
    "Any command line but --help or --version alone is ignored.\n" + std::string{help::k_files_and_statuses} +
    "kirven --version prints the version. The manual: man kirven.\n";

inline const std::string k_help_text_windows =
    std::string{help::k_usage} + "the console, or as plain lines when standard output is redirected.\n" +
    "Any command line but --help, /? or --version alone is ignored.\n" + std::string{help::k_files_and_statuses} +
    "kirven --version prints the version. More: README.txt, beside kirven.exe.\n";

}  // namespace kirven::test
