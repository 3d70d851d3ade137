// kirven --version and kirven --help (and kirven /? on Windows).
#include "src/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace kirven {
namespace {

// The GNU form: name and version, copyright, licence, warranty.
constexpr std::string_view k_version_text = "kirven " KIRVEN_VERSION
                                            "\n"
                                            "Copyright (C) 2026 The kirven developers\n"
                                            "License MIT: <https://opensource.org/license/mit>.\n"
                                            "This is free software: you are free to change and redistribute it.\n"
                                            "There is NO WARRANTY, to the extent permitted by law.\n";

// `kirven /?`, the habit for help on Windows, is answered as --help is by
// the Windows build (KIRVEN_SLASH_HELP, set by the build); elsewhere it is a
// command line like any other.
constexpr bool k_slash_help = KIRVEN_SLASH_HELP != 0;

constexpr std::string_view k_help_head =
    "Usage: kirven\n"
    "Counts the rows of the population file POP.TXT in the current directory\n"
    "(its 363-byte records, from the first on, while their first byte is above\n"
    "31), writes the count to KIRVEN.DAT as one line, and shows what it does on\n"
    "the terminal, or as plain lines when standard output is redirected.\n";
constexpr std::string_view k_help_ignored = k_slash_help
                                                ? "Any command line but --help, /? or --version alone is ignored.\n"
                                                : "Any command line but --help or --version alone is ignored.\n";
constexpr std::string_view k_help_tail =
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
    "\n"
    "kirven --version prints the version. The manual: man kirven.\n";

// The help text, put together once.
std::string_view help_text() {
    static const std::string text = std::string{k_help_head} + std::string{k_help_ignored} + std::string{k_help_tail};
    return text;
}

}  // namespace

std::optional<std::string_view> command_line_answer(int argc, const char* const* argv) {
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (word == "--version") {
        return k_version_text;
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
    const bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && whole ? 0 : 1;
}

}  // namespace kirven
