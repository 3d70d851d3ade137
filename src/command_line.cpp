// kirven --version and kirven --help (and kirven /? on Windows).
#include "src/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#ifdef KIRVEN_STATIC_LIBC
#include <gnu/libc-version.h>
#endif

namespace kirven {
namespace {

// The GNU form: name and version, copyright, licence, warranty.
constexpr std::string_view k_version_text = "kirven " KIRVEN_VERSION
                                            "\n"
                                            "Copyright (C) 2026 The kirven developers\n"
                                            "License MIT: <https://opensource.org/license/mit>.\n"
                                            "This is free software: you are free to change and redistribute it.\n"
                                            "There is NO WARRANTY, to the extent permitted by law.\n";

// The version text. A statically linked kirven holds the GNU C Library,
// whose licence (the LGPL 2.1, section 6) asks a program that shows
// copyright notices to show the library's too, with where its licence
// is: the archive and `cmake --install` put it beside the bin folder.
std::string_view version_text() {
#ifdef KIRVEN_STATIC_LIBC
    static const std::string text = std::string{k_version_text} + "Built in: the GNU C Library " +
                                    gnu_get_libc_version() +
                                    ", Copyright (C) Free Software Foundation, Inc.,\n"
                                    "under the LGPL 2.1 or later (share/doc/kirven/licenses/LGPL-2.1, beside bin/).\n";
    return text;
#else
    return k_version_text;
#endif
}

// The Windows build (KIRVEN_SLASH_HELP, set by the build) answers
// `kirven /?`, the habit for help there, as --help, and its help speaks of
// the console and points at the README.txt that comes beside kirven.exe;
// elsewhere `/?` is a command line like any other, and the help points at
// the manual page.
constexpr bool k_windows_build = KIRVEN_SLASH_HELP != 0;
constexpr bool k_slash_help = k_windows_build;

constexpr std::string_view k_help_usage =
    "Usage: kirven\n"
    "Counts the rows of the population file POP.TXT in the current directory\n"
    "(its 363-byte records, from the first on, while their first byte is above\n"
    "31), writes the count to KIRVEN.DAT as one line, and shows what it does on\n";
constexpr std::string_view k_help_screen =
    k_windows_build ? "the console, or as plain lines when standard output is redirected.\n"
                    : "the terminal, or as plain lines when standard output is redirected.\n";
constexpr std::string_view k_help_ignored = k_slash_help
                                                ? "Any command line but --help, /? or --version alone is ignored.\n"
                                                : "Any command line but --help or --version alone is ignored.\n";
constexpr std::string_view k_help_files =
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
constexpr std::string_view k_help_more =
    k_windows_build ? "kirven --version prints the version. More: README.txt, beside kirven.exe.\n"
                    : "kirven --version prints the version. The manual: man kirven.\n";

// The help text, put together once.
std::string_view help_text() {
    static const std::string text = std::string{k_help_usage} + std::string{k_help_screen} +
                                    std::string{k_help_ignored} + std::string{k_help_files} + std::string{k_help_more};
    return text;
}

}  // namespace

std::optional<std::string_view> command_line_answer(int argc, const char* const* argv) {
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (word == "--version") {
        return version_text();
    }
    if (word == "--help" || (k_slash_help && word == "/?")) {
        return help_text();
    }
    return std::nullopt;
}

int print_answer(std::string_view text) {
    // Unbuffered: the text goes out in one write, and the stream asks
    // nothing of the terminal (a buffered one would look whether it is one).
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // With an item size of 1, fwrite returns a byte count, so a partial write shows as a smaller
    // number.
    const bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush runs even after a short write; 0 needs both to have succeeded.
    return std::fflush(stdout) == 0 && whole ? 0 : 1;
}

}  // namespace kirven
