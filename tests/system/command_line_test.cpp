// The command line of the real binary: `kirven --version` and `kirven --help`
// alone print their text and exit 0 before anything of the run happens (no
// file opened or made, the terminal as it was); every other command line is
// ignored and gives the normal run.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox.h"
#include "help_text.h"
#include "process_common.h"

namespace kirven::test {
namespace {

// The static binary adds the C library's notice, with the version of the
// library it holds: the machine's, which the tests are linked with too.
const std::string k_version_text =
    std::string{"kirven "} + KIRVEN_VERSION +
    "\n"
    "Copyright (C) 2026 The kirven developers\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n" +
    (KIRVEN_BINARY_STATIC ? std::string{"Built in: the GNU C Library "} + gnu_get_libc_version() +
                                ", Copyright (C) Free Software Foundation, Inc.,\n"
                                "under the LGPL 2.1 or later (share/doc/kirven/licenses/LGPL-2.1, beside bin/).\n"
                          : std::string{});

// Where a trace of the binary holds calls that are not the program's: those
// of the emulator that starts it (a cross build), or of the sanitizer
// run-time (it reads /proc and writes to a pipe of its own).
constexpr const char* k_trace_holds_others =
#if defined(KIRVEN_EMULATED)
    "under the emulator the trace holds the emulator's own opens (the binary, /proc, /sys)";
#elif defined(KIRVEN_SANITIZED)
    "the sanitizer run-time opens /proc files and writes to a pipe of its own";
#else
    nullptr;
#endif

// The entries of a directory, by name.
std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

RunResult run_with_arguments(const TempDir& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{kirven_binary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.cwd = dir.path();
    return run_command(argv, options);
}

TEST(CommandLine, VersionPrintsTheVersionAndTouchesNoFile) {
    TempDir dir;
    const auto result = run_with_arguments(dir, {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, k_version_text);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(entries(dir).empty()) << "made " << entries(dir).front();
}

TEST(CommandLine, HelpTellsWhatItDoesTheFilesTheStatusesAndTheManual) {
    TempDir dir;
    const auto result = run_with_arguments(dir, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(entries(dir).empty()) << "made " << entries(dir).front();
    // All of it, not only the parts below.
    EXPECT_EQ(result.out, k_help_text);
    EXPECT_EQ(result.out.rfind("Usage: kirven\n", 0), 0U) << result.out;
    for (const char* part : {"POP.TXT", "KIRVEN.DAT", "363-byte records", "Exit status:", "  0 ", "  5 to 76 ", "  1 ",
                             "  255 ", "--version", "man kirven"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << result.out;
    }
    // Plain lines that fit a terminal of 80 columns.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80U) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

// The only system calls that name a file or a terminal are the loader's own
// opens of the C library (none in a static binary); the one write is the
// text, to standard output, even when that is a device.
TEST(CommandLine, AnswersWithOneWriteAndNoOtherFileOrTerminalCall) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    if (k_trace_holds_others != nullptr) {
        GTEST_SKIP() << k_trace_holds_others << "; the plain native build runs this test";
    }
    // Every call that opens, makes, changes or removes a file, moves the
    // directory, asks for it, writes, or controls a device.
    const std::string k_file_calls =
        "trace=open,openat,openat2,creat,ioctl,mkdir,mkdirat,unlink,unlinkat,rename,renameat,renameat2,truncate,"
        "ftruncate,chdir,fchdir,getcwd,write,writev,pwrite64,pwritev,pwritev2";
    for (const char* word : {"--version", "--help"}) {
        TempDir dir;
        RunOptions options;
        options.cwd = dir.path();
        const auto log = dir / "strace.log";
        // Standard output on a character device, which a buffered stream would ask whether it is a terminal.
        const auto result = run_command({"sh", "-c", R"(exec "$@" >/dev/null)", "sh", "strace", "-f", "-qq", "-o", log,
                                         "-e", k_file_calls, "--", kirven_binary(), word},
                                        options);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::regex loader_open(R"re(^\d+ +openat\(AT_FDCWD, "(/etc/ld\.so\.cache|[^"]*\.so(\.\d+)*)",.*)re");
        const std::regex text_write(R"re(^\d+ +write\(1, ".*)re");
        int writes = 0;
        std::istringstream trace(read_file(log).value_or(""));
        for (std::string line; std::getline(trace, line);) {
            if (std::regex_match(line, text_write)) {
                ++writes;
            } else {
                EXPECT_TRUE(std::regex_match(line, loader_open)) << word << ": " << line;
            }
        }
        EXPECT_EQ(writes, 1) << word;
        std::filesystem::remove(log);
        EXPECT_TRUE(entries(dir).empty()) << word << " made " << entries(dir).front();
    }
}

// On a terminal the text comes below the shell's command line: no clear, no
// hidden cursor, the terminal's settings as they were.
TEST(CommandLine, VersionOnATerminalLeavesTheScreenAsItWas) {
    TempDir dir;
    Tmux tmux(80, 25);
    tmux.type_line("cd " + dir.path() + " && echo before && " + kirven_binary() + " --version; echo $? > status");
    ASSERT_TRUE(tmux.wait_for_file(dir / "status"));
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "status") == "0\n"; })) << read_file(dir / "status").value();
    // The command line (which may wrap), "before", the lines of the
    // version, the prompt.
    const auto lines = static_cast<std::size_t>(std::count(k_version_text.begin(), k_version_text.end(), '\n'));
    std::vector<std::string> rows;
    std::size_t before = 0;
    ASSERT_TRUE(wait_until([&] {
        rows = tmux.screen();
        const auto it = std::find(rows.begin(), rows.end(), "before");
        before = static_cast<std::size_t>(it - rows.begin());
        return before + lines + 1 < rows.size() && rows[before + lines + 1] == "$";
    })) << ::testing::PrintToString(rows);
    EXPECT_NE(rows[0].find("echo before"), std::string::npos) << rows[0];
    std::string shown;
    for (std::size_t row = before + 1; row <= before + lines; ++row) {
        shown += rows[row] + "\n";
    }
    EXPECT_EQ(shown, k_version_text);
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"status"});
}

TEST(CommandLine, VersionOnAFullStandardOutputFails) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_command({"sh", "-c", R"(exec "$0" --version >/dev/full)", kirven_binary()}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(entries(dir).empty()) << "made " << entries(dir).front();
}

// Command lines that are not one of the two words alone: ignored, as they
// always were, so the run counts and writes as without them.
struct OtherCommandLine {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const OtherCommandLine& c, std::ostream* out) { *out << c.name; }

class IgnoredCommandLine : public ::testing::TestWithParam<OtherCommandLine> {};

TEST_P(IgnoredCommandLine, GivesTheNormalRun) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(2));
    const auto result = run_with_arguments(dir, GetParam().arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, normal_output(2));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(2));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, IgnoredCommandLine,
    ::testing::Values(OtherCommandLine{"ShortOptions", {"-h"}}, OtherCommandLine{"OtherCase", {"--Version"}},
                      OtherCommandLine{"VersionWithMore", {"--version", "x"}},
                      OtherCommandLine{"BothWords", {"--help", "--version"}},
                      OtherCommandLine{"WordWithValue", {"--help=all"}}, OtherCommandLine{"Empty", {""}},
                      OtherCommandLine{"Dash", {"-"}}, OtherCommandLine{"PlainWord", {"version"}},
                      OtherCommandLine{"AFileName", {"POP.TXT"}},
                      // Help on Windows only; here a command line like any other.
                      OtherCommandLine{"SlashQuestionMark", {"/?"}}),
    [](const ::testing::TestParamInfo<OtherCommandLine>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kirven::test
