// The text screen on real terminals: the built binary in tmux panes of
// several sizes and terminal types, compared cell for cell and by cursor with
// what the screen model gives for the same prints; the hidden cursor while the
// program runs; the error report where the cursor leaves it; plain lines where
// the terminal cannot place text; no terminal at all; the modes that an
// earlier program left changed; the screen drawn again after a stop. And,
// below the pane tests, the console over a recording screen: one flush per
// statement with the cursor at the model's cursor, the window redrawn where a
// screen cannot scroll it, and where the report's texts go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

#include "expected.h"
#include "fake_dos.h"
#include "pane.h"
#include "support/console.h"
#include "support/number_text.h"
#include "support/screen.h"

namespace kirven::test {
namespace {

struct Print {
    std::string item;
    bool line_end;
};

// Statements 1 to 4: up to the row counter.
std::vector<Print> head_prints() { return {{k_counting, true}, {"", true}, {"Please wait ...", true}, {"", true}}; }

// The whole normal run after the clear screen.
std::vector<Print> normal_prints(std::int16_t count) {
    auto prints = head_prints();
    prints.push_back({"Writing to KIRVEN.DAT ...", true});
    prints.push_back({"", true});
    prints.push_back({"The number of rows was ", false});
    prints.push_back({std::string{NumberText{count}.view()}, true});
    return prints;
}

Screen model_after(int columns, int rows, const std::vector<Print>& prints) {
    Screen screen{columns, rows};
    screen.clear();
    for (const auto& p : prints) {
        screen.print(p.item, p.line_end);
    }
    return screen;
}

std::vector<std::string> rows_of(const Screen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) {
        rows.push_back(screen.row_text(row));
    }
    return rows;
}

std::string number_line(std::int16_t count) { return std::string{NumberText{count}.view()} + "\r\n"; }

// A normal run's bytes as plain lines.
std::string plain_lines(std::int16_t count) {
    return k_counting + "\r\n\r\nPlease wait ...\r\n\r\nWriting to KIRVEN.DAT ...\r\n\r\nThe number of rows was " +
           number_line(count);
}

std::string population(int count) { return records(count) + records(1, '\x1f'); }

std::string kirven_in(const std::string& term) {
    return (term.empty() ? std::string{"env -u TERM "} : "TERM=" + term + " ") + kirven_binary() + " </dev/null";
}

struct SizeCase {
    const char* name;
    int columns;
    int rows;
    const char* term;
    std::int16_t count;
    // The screen as the rules give it, where written out; else only the model's.
    std::vector<std::string> table;
    Cursor cursor;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class NormalRunOnTerminal : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NormalRunOnTerminal, MatchesTheModelAndLeavesTheTerminalUsable) {
    const auto& c = GetParam();
    Pane pane{c.columns, c.rows};
    write_file(pane.dir / "POP.TXT", population(c.count));
    pane.run_line(kirven_in(c.term));
    ASSERT_EQ(pane.status(), 0);

    const auto model = model_after(c.columns, c.rows, normal_prints(c.count));
    const Cursor model_cursor{model.cursor_row(), model.visible_column()};
    if (!c.table.empty()) {
        auto table = c.table;
        table.resize(static_cast<std::size_t>(c.rows));
        ASSERT_EQ(rows_of(model), table) << "the model disagrees with the table";
        ASSERT_EQ(model_cursor, c.cursor);
    }
    pane.expect_screen(rows_of(model), model_cursor);
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_FALSE(pane.alternate_screen());
    EXPECT_TRUE(pane.plain_attributes()) << "reverse video from before the run is left in cells";
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), number_line(c.count));
    pane.expect_whole_screen_scrolls();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NormalRunOnTerminal,
    ::testing::Values(
        // The standard screen: the table of the program's messages, cursor in column 1 of row 8.
        SizeCase{"screen_80x25",
                 80,
                 25,
                 "screen",
                 12,
                 {k_counting, "", "Please wait ...", "", k_writing_row, "", "The number of rows was  12"},
                 {8, 1}},
        // 40 columns: the first message takes two rows, every later line lies one lower.
        SizeCase{"screen_40x25",
                 40,
                 25,
                 "screen",
                 3,
                 {k_counting.substr(0, 40), k_counting.substr(40), "", "Please wait ...", "", k_writing_row, "",
                  "The number of rows was  3"},
                 {9, 1}},
        // A few rows: the window (rows 1 to 5) scrolls, the bottom row stays blank.
        SizeCase{
            "screen_80x6", 80, 6, "screen", 5, {"", k_writing_row, "", "The number of rows was  5", "", ""}, {5, 1}},
        // Two rows: a window of one row, which every line end blanks.
        SizeCase{"screen_80x2", 80, 2, "screen", 8, {"", ""}, {1, 1}},
        SizeCase{"pcansi_80x2", 80, 2, "pcansi", 8, {"", ""}, {1, 1}},
        // 20 columns: every message wraps, the label too, and the window scrolls.
        SizeCase{"screen_20x10", 20, 10, "screen", 2, {}, {}}, SizeCase{"screen_132x60", 132, 60, "screen", 1, {}, {}},
        // Other terminal types that declare a scroll region: xterm (with an
        // alternate screen that is never used), vt100 (no cursor hiding).
        SizeCase{"xterm_80x6", 80, 6, "xterm", 4, {}, {}}, SizeCase{"vt100_20x10", 20, 10, "vt100", 0, {}, {}},
        // No scroll region (csr): the window is written again from the model.
        SizeCase{"pcansi_80x6", 80, 6, "pcansi", 6, {}, {}}, SizeCase{"pcansi_20x10", 20, 10, "pcansi", 9, {}, {}}),
    [](const auto& test) { return std::string{test.param.name}; });

// One column, tall enough that nothing scrolls: every character on a row of
// its own, one empty row for each empty text, and no empty row before an
// item (the blanks in the texts are the other empty rows). Apart from the
// sizes above, as the shell's lines cannot be checked on one column.
TEST(TerminalScreen, OneColumnHasNoEmptyRowBeforeAnItem) {
    constexpr int k_rows = 125;
    Pane pane{1, k_rows};
    write_file(pane.dir / "POP.TXT", population(4));
    pane.run_line(kirven_in("screen"));
    ASSERT_EQ(pane.status(), 0);
    std::vector<std::string> expected;
    for (const auto& p : normal_prints(4)) {
        for (const char c : p.item) {
            expected.emplace_back(c == ' ' ? "" : std::string(1, c));
        }
        if (p.item.empty()) {
            expected.emplace_back();
        }
    }
    const Cursor cursor{static_cast<int>(expected.size()) + 1, 1};
    expected.resize(k_rows);
    pane.expect_screen(expected, cursor);
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), number_line(4));
}

// A population file on a FIFO holds the run in the row counter until the
// test writes the records: the wait notice is shown and the cursor hidden.
TEST(TerminalScreen, CursorHiddenWhileTheProgramRuns) {
    Pane pane{80, 25};
    const auto fifo = pane.dir / "POP.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    pane.run_line(kirven_in("screen"));

    const auto waiting = model_after(80, 25, head_prints());
    pane.expect_screen(rows_of(waiting), {5, 1});
    EXPECT_FALSE(pane.cursor_visible());
    EXPECT_FALSE(pane.alternate_screen());

    // The program holds the FIFO open once it counts; then the records go in at once.
    feed_fifo(fifo, population(3));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(3))), {8, 1});
    EXPECT_TRUE(pane.cursor_visible());
    pane.expect_whole_screen_scrolls();
}

// A terminal set to echo line ends even without echo (stty echonl): an Enter
// typed while the run counts is not echoed, so the texts after it stay on
// the model's rows. The Enter stays for the shell: an empty command line.
TEST(TerminalScreen, EnterTypedDuringTheRunIsNotEchoed) {
    Pane pane{80, 25};
    const auto fifo = pane.dir / "POP.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    pane.run(Command{.before = "stty echonl"});
    pane.expect_screen(rows_of(model_after(80, 25, head_prints())), {5, 1});
    ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & (ECHO | ECHONL)) == 0; }));
    pane.tmux.send_keys({"Enter"});
    feed_fifo(fifo, population(3));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(pane.status(), 0);
    auto expected = rows_of(model_after(80, 25, normal_prints(3)));
    // The shell's prompt, then, for the Enter (not echoed either), its prompt again.
    expected[7] = "$ $";
    pane.expect_screen(expected, {8, 5});
}

// SIGTERM while the run waits: the cursor is shown again where the run left
// it, so the shell's word on the ended job follows the wait notice instead of
// overwriting the first row.
TEST(TerminalScreen, TerminatedRunShowsTheCursorWhereItStood) {
    Pane pane{80, 25};
    ASSERT_EQ(::mkfifo((pane.dir / "POP.TXT").c_str(), 0666), 0);
    pane.run_line("TERM=screen sh -c 'echo $$ >pid; exec " + std::string{kirven_binary()} + "' </dev/null");
    const auto waiting = rows_of(model_after(80, 25, head_prints()));
    pane.expect_screen(waiting, {5, 1});
    ASSERT_FALSE(pane.cursor_visible());

    const auto pid = read_file(pane.dir / "pid");
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(::kill(std::stoi(*pid), SIGTERM), 0);
    ASSERT_EQ(pane.status(), 128 + SIGTERM);
    const auto shell_wrote_on_row_5 = [&] {
        const auto rows = pane.screen();
        return std::equal(waiting.begin(), waiting.begin() + 4, rows.begin()) && !rows[4].empty();
    };
    EXPECT_TRUE(wait_until(shell_wrote_on_row_5));
    EXPECT_TRUE(pane.cursor_visible());
    pane.expect_whole_screen_scrolls();
}

// Stopped while it counts, the run finds the screen written over and the
// cursor moved by another writer when it goes on: it draws its screen again,
// and its next text lands at its own cursor.
TEST(TerminalScreen, ContinuedRunPlacesItsTextAgain) {
    Pane pane{80, 25};
    const auto fifo = pane.dir / "POP.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Under a shell of its own, so that the pane's shell does not see the stop.
    pane.run_line("TERM=screen sh -c 'sh -c \"echo \\$\\$ >pid; exec " + std::string{kirven_binary()} +
                  "\"; exit $?' </dev/null");
    pane.expect_screen(rows_of(model_after(80, 25, head_prints())), {5, 1});
    const auto pid_text = read_file(pane.dir / "pid");
    ASSERT_TRUE(pid_text.has_value());
    const pid_t pid = std::stoi(*pid_text);

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    write_file(pane.tty(), "\x1b[20;30Hjunk");
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    feed_fifo(fifo, population(3));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(3))), {8, 1});
    EXPECT_TRUE(pane.cursor_visible());
}

struct ReportCase {
    const char* name;
    int columns;
    int rows;
    // The directory that stands where the program wants a file.
    const char* directory;
    std::vector<std::string> expected;  // "@" for the report's line
    Cursor cursor;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ErrorReportOnTerminal : public ::testing::TestWithParam<ReportCase> {};

// A directory where a file must be: the statement fails, and the report is
// written at the terminal's cursor, which the console left at its own cursor.
// Standard input is not a terminal, so there is no key prompt.
TEST_P(ErrorReportOnTerminal, ReportStandsWhereTheOutputEnded) {
    const auto& c = GetParam();
    const auto prepare = [&](const TempDir& dir) {
        ASSERT_EQ(::mkdir((dir / c.directory).c_str(), 0777), 0);
        if (!std::filesystem::exists(dir / "POP.TXT")) {
            write_file(dir / "POP.TXT", population(1));
        }
    };
    // The report's text, from the same failure with standard output
    // redirected: after the run's lines, a line end, the report, a line end.
    TempDir plain;
    prepare(plain);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RunOptions options;
    options.cwd = plain.path();
    const auto out = run_kirven(options).out;
    const auto start = out.rfind("\r\n\r\n\r\n");
    ASSERT_NE(start, std::string::npos) << out;
    ASSERT_EQ(out.substr(out.size() - 2), "\r\n");
    const auto report = out.substr(start + 6, out.size() - start - 8);
    ASSERT_NE(report.find(" at address "), std::string::npos) << report;

    Pane pane{c.columns, c.rows};
    prepare(pane.dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    pane.run_line(kirven_in("screen"));
    ASSERT_TRUE(pane.status().has_value());
    auto expected = c.expected;
    expected.resize(static_cast<std::size_t>(c.rows));
    for (auto& row : expected) {
        row = row == "@" ? report : row;
    }
    pane.expect_screen(expected, c.cursor);
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_FALSE(pane.alternate_screen());
    pane.expect_whole_screen_scrolls();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ErrorReportOnTerminal,
    ::testing::Values(
        // The row counter fails: rows 1 to 4 shown, the report on row 6, the
        // cursor where the report's last line end left it.
        ReportCase{"counter_80x25", 80, 25, "POP.TXT", {k_counting, "", "Please wait ...", "", "", "@"}, {7, 1}},
        // Six rows: the report lands on the bottom row and its last line end
        // scrolls the whole terminal, as the system's own console output does;
        // the cursor stays below the report, so the shell's prompt does not
        // cover it.
        ReportCase{"counter_80x6", 80, 6, "POP.TXT", {"", "Please wait ...", "", "", "@", ""}, {6, 1}},
        // Seven rows: the report's last line end takes the cursor to the
        // bottom row without scrolling; it stays there, below the report,
        // not on the report's row, the last of the window.
        ReportCase{"counter_80x7", 80, 7, "POP.TXT", {k_counting, "", "Please wait ...", "", "", "@", ""}, {7, 1}},
        // The count file fails after the window has scrolled twice.
        ReportCase{"count_file_80x6", 80, 6, "KIRVEN.DAT", {"", k_writing_row, "", "", "@", ""}, {6, 1}},
        ReportCase{"count_file_80x25",
                   80,
                   25,
                   "KIRVEN.DAT",
                   {k_counting, "", "Please wait ...", "", k_writing_row, "", "", "@"},
                   {9, 1}}),
    [](const auto& test) { return std::string{test.param.name}; });

// Standard output in a file: the terminal is still the screen, so the clear
// screen acts there and nothing else; the file gets the plain lines.
TEST(TerminalScreen, StdoutInAFileLeavesTheScreenBlank) {
    Pane pane{80, 25};
    write_file(pane.dir / "POP.TXT", population(4));
    pane.run_line("TERM=screen " + std::string{kirven_binary()} + " </dev/null >out.txt");
    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen(std::vector<std::string>(25), {1, 1});
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_TRUE(pane.plain_attributes());
    EXPECT_EQ(read_file(pane.dir / "out.txt"), plain_lines(4));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), number_line(4));
}

// Bytes as strace -xx prints them: "\x41\x42".
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
    }
    return bytes;
}

// The bytes of every write() in an strace log taken with -y -xx, by
// descriptor. Writes into a pipe above the standard descriptors are left out:
// the program makes none, and the sanitizer runtime probes memory by writing
// raw pointers into one of its own.
std::vector<std::pair<int, std::string>> traced_writes(const std::string& log) {
    std::vector<std::pair<int, std::string>> writes;
    static const std::regex k_write{R"(write\((\d+)<((?:\\x[0-9a-f]{2})*)>, \"((?:\\x[0-9a-f]{2})*)\")"};
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, k_write)) {
            continue;
        }
        const int fd = std::stoi(match[1]);
        if (fd > 2 && from_hex(match[2]).starts_with("pipe:")) {
            continue;
        }
        writes.emplace_back(fd, from_hex(match[3]));
    }
    return writes;
}

std::vector<std::string> k_strace(const std::string& log) {
    return {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=write", "-xx", "-s", "100000"};
}

std::string test_entries(const TempDir& dir);

class PlainLinesOnTerminal : public ::testing::TestWithParam<const char*> {};

// A terminal whose type is unset, unknown or cannot place the cursor gets the
// plain lines on standard output, and not one escape sequence. One that can
// place it but not clear the screen (kirven-no-clear, made by tic) too: the
// clear is not sent as the placements without it.
TEST_P(PlainLinesOnTerminal, NoEscapeBytes) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string term = GetParam();
    Pane pane{80, 25};
    write_file(pane.dir / "POP.TXT", population(2));
    std::string command = term.empty() ? "env -u TERM" : "env TERM=" + term;
    if (term == "kirven-no-clear") {
        const auto terminfo = test_entries(pane.dir);
        if (terminfo.empty()) {
            GTEST_SKIP() << "tic is not installed";
        }
        command += " " + terminfo;
    }
    for (const auto& word : k_strace(pane.dir / "trace")) {
        command += " " + word;
    }
    pane.run_line("clear; " + command + " " + kirven_binary() + " </dev/null", false);
    ASSERT_EQ(pane.status(), 0);

    const auto writes = traced_writes(read_file(pane.dir / "trace").value_or(""));
    std::string out;
    for (const auto& [fd, bytes] : writes) {
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "fd " << fd;
        if (fd == 1) {
            out += bytes;
        }
    }
    EXPECT_EQ(out, plain_lines(2));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), number_line(2));

    // On the pane the lines follow the command line, which the shell echoed.
    const std::vector<std::string> lines{k_counting,    "", "Please wait ...",          "",
                                         k_writing_row, "", "The number of rows was  2"};
    const auto shown = [&] {
        const auto rows = pane.screen();
        const auto first = std::find(rows.begin(), rows.end(), k_counting);
        return rows.end() - first >= static_cast<std::ptrdiff_t>(lines.size()) &&
               std::equal(lines.begin(), lines.end(), first);
    };
    EXPECT_TRUE(wait_until(shown));
    EXPECT_TRUE(pane.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Terms, PlainLinesOnTerminal,
                         ::testing::Values("dumb", "", "kirven-no-such-terminal", "kirven-no-clear"),
                         [](const auto& test) {
                             const std::string name = test.param;
                             return name.empty()                ? std::string{"unset"}
                                    : name == "dumb"            ? name
                                    : name == "kirven-no-clear" ? std::string{"no_clear"}
                                                                : std::string{"unknown"};
                         });

// No terminal at all, as under cron: a new session without a controlling
// terminal, standard output a pipe. The run goes on, writes its files, and
// sends no escape sequence anywhere.
TEST(TerminalScreen, NoTerminalAtAll) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", population(5));
    RunOptions options;
    options.cwd = dir.path();
    options.env = {"TERM=screen"};
    options.wrapper = k_strace(dir / "trace");
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, plain_lines(5));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), number_line(5));
    const auto writes = traced_writes(read_file(dir / "trace").value_or(""));
    EXPECT_FALSE(writes.empty());
    for (const auto& [fd, bytes] : writes) {
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "fd " << fd;
    }
}

// A run of `count` rows in the pane under strace, after the shell commands
// `before`, with the environment words `env`, that ends with `status` (0, a
// normal run): the bytes of each write that reached the terminal (the pane
// on standard output), in order. Empty when strace is missing.
std::vector<std::string> traced_run(Pane& pane, const std::string& before, const std::string& env, int count,
                                    const std::string& more_calls = "", int status = 0) {
    if (!have_command("strace")) {
        return {};
    }
    write_file(pane.dir / "POP.TXT", population(count));
    auto words = k_strace(pane.dir / "trace");
    if (!more_calls.empty()) {
        words[7] += "," + more_calls;
    }
    std::string command = before + (before.empty() ? "" : "; ") + "env " + env;
    for (const auto& word : words) {
        command += " " + word;
    }
    pane.run_line(command + " " + kirven_binary() + " </dev/null");
    EXPECT_EQ(pane.status(), status);
    std::vector<std::string> out;
    for (const auto& [fd, bytes] : traced_writes(read_file(pane.dir / "trace").value_or(""))) {
        if (fd == 1) {
            out.push_back(bytes);
        }
    }
    return out;
}

struct ShowCase {
    const char* name;
    const char* term;
    // The last write of the run: the cursor shown, and nothing else (no
    // cursor placement: the last print has left it there).
    std::string last_write;
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

class CursorShownAtTheEnd : public ::testing::TestWithParam<ShowCase> {};

// The cursor comes back as the user had it: shown with the part of cnorm
// that undoes civis, where the terminal description has one (xterm's cnorm
// also switches blinking off, screen's sets a visibility level), else with
// cnorm. The end adds no cursor placement to what the last print sent.
TEST_P(CursorShownAtTheEnd, WithoutChangingItsShape) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    const auto& c = GetParam();
    Pane pane{80, 25};
    const auto writes = traced_run(pane, "", std::string{"TERM="} + c.term, 2);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), c.last_write);
    EXPECT_TRUE(pane.cursor_visible());
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
}

INSTANTIATE_TEST_SUITE_P(Terms, CursorShownAtTheEnd,
                         ::testing::Values(ShowCase{"xterm", "xterm", "\x1b[?25h"},
                                           ShowCase{"screen", "screen", "\x1b[?25h"},
                                           ShowCase{"tmux", "tmux", "\x1b[?25h"},
                                           // civis also sets a cursor size that only cnorm undoes.
                                           ShowCase{"linux", "linux", "\x1b[?25h\x1b[?0c"},
                                           // No civis: the last write is the result line's.
                                           ShowCase{"vt100", "vt100", " 2 \x1b[8;1H"}),
                         [](const auto& test) { return std::string{test.param.name}; });

// Terminal descriptions made for the tests: one without padding, and on it
// entries for the padding rules, each with a clear padded by 50 ms (the
// rest of the run has no padding), and for the ways back to the normal
// character set. tic compiles them into a directory of the test's own, which
// TERMINFO names for the run.
const std::string k_test_entries = R"(kirven-plain|an ANSI terminal without padding,
	am, xenl, cols#80, lines#24,
	clear=\E[H\E[J, cup=\E[%i%p1%d;%p2%dH, el=\E[K, ind=\n, cr=\r,
	csr=\E[%i%p1%d;%p2%dr, sgr0=\E[m, civis=\E[?25l, cnorm=\E[?25h,
kirven-padded|padding and no flow control,
	clear=\E[H\E[J$<50>, use=kirven-plain,
kirven-xon|padding and XON/XOFF flow control,
	xon, use=kirven-padded,
kirven-pb|padding needed from 57600 bits a second on,
	pb#57600, use=kirven-padded,
kirven-npc|padding and no pad character,
	npc, use=kirven-padded,
kirven-mandatory|mandatory padding and XON/XOFF flow control,
	xon, clear=\E[H\E[J$<50/>, use=kirven-padded,
kirven-pad-char|padding with a pad character of its own,
	pad=\177, use=kirven-padded,
kirven-per-line|padding for each line of the screen from 9600 bits a second on (as oc100),
	pb#9600, clear=\E[H\E[J$<2*>, use=kirven-plain,
kirven-npc-short|no pad character and a pad of half a millisecond,
	npc, clear=\E[H\E[J$<0.5>, use=kirven-plain,
kirven-sgr|sgr0 that keeps the line-drawing set, sgr that leaves it,
	sgr=\E[0m%?%p9%t\016%e\017%;, use=kirven-plain,
kirven-rmacs|sgr0 that keeps the line-drawing set, rmacs that leaves it,
	rmacs=^O, smacs=^N, use=kirven-plain,
kirven-no-clear|cursor addressing without a clear,
	clear@, use=kirven-plain,
)";

// Compiles the test entries into DIR/terminfo; the TERMINFO setting that
// names them, or empty where tic is missing or fails.
std::string test_entries(const TempDir& dir) {
    if (!have_command("tic")) {
        return {};
    }
    write_file(dir / "entries", k_test_entries);
    const auto tic = run_command({"tic", "-x", "-o", dir / "terminfo", dir / "entries"}, {});
    EXPECT_EQ(tic.status, 0) << tic.err;
    return tic.status == 0 ? "TERMINFO=" + dir / "terminfo" : std::string{};
}

struct PaddingCase {
    const char* name;
    const char* term;
    const char* speed;  // stty's output speed for the pane
    char pad_byte;
    // The pad characters sent: 50 ms at the speed, a character 10 bit times.
    std::size_t pad_count;
    // A pause instead, for a terminal without a pad character.
    bool pause;
    // The pause as the trace shows its length.
    const char* pause_length = "tv_nsec=50000000";
};

void PrintTo(const PaddingCase& c, std::ostream* out) { *out << c.name; }

class PaddingOnTerminal : public ::testing::TestWithParam<PaddingCase> {};

// Only the padding that the terminal needs: none with XON/XOFF or below the
// padding speed, except where it is mandatory; pad characters by the speed;
// a pause where there is no pad character.
TEST_P(PaddingOnTerminal, SendsOnlyWhatTheTerminalNeeds) {
    if (!have_command("strace") || !have_command("tic")) {
        GTEST_SKIP() << "strace or tic is not installed";
    }
    const auto& c = GetParam();
    Pane pane{80, 25};
    const auto terminfo = test_entries(pane.dir);
    ASSERT_FALSE(terminfo.empty());
    const auto writes =
        traced_run(pane, std::string{"stty "} + c.speed, terminfo + " TERM=" + c.term, 2, "clock_nanosleep,ioctl");
    ASSERT_FALSE(writes.empty());
    std::string bytes;
    for (const auto& write : writes) {
        bytes += write;
    }
    const auto clear = bytes.find("\x1b[H\x1b[J");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_EQ(bytes.find_first_of(std::string{"\0\x7f", 2}, clear + 6),
              c.pad_count > 0 ? clear + 6 : std::string::npos);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), c.pad_byte), static_cast<std::ptrdiff_t>(c.pad_count));
    const auto trace = read_file(pane.dir / "trace").value_or("");
    EXPECT_EQ(trace.find(c.pause_length) != std::string::npos, c.pause) << trace;
    if (c.pause) {
        // The pause comes once the clear has drained to the terminal (tcdrain).
        const auto clear_written = trace.find(R"(\x1b\x5b\x48\x1b\x5b\x4a")");
        const auto drained = trace.find("TCSBRK", clear_written == std::string::npos ? 0 : clear_written);
        const auto paused = trace.find("clock_nanosleep", drained == std::string::npos ? 0 : drained);
        EXPECT_NE(clear_written, std::string::npos) << trace;
        EXPECT_NE(drained, std::string::npos) << "no drain after the clear:\n" << trace;
        EXPECT_NE(paused, std::string::npos) << "no pause after the drain:\n" << trace;
    }
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PaddingOnTerminal,
    ::testing::Values(PaddingCase{"no_flow_control", "kirven-padded", "38400", '\0', 192, false},
                      PaddingCase{"no_flow_control_at_9600", "kirven-padded", "9600", '\0', 48, false},
                      PaddingCase{"xon", "kirven-xon", "38400", '\0', 0, false},
                      PaddingCase{"below_the_padding_speed", "kirven-pb", "38400", '\0', 0, false},
                      PaddingCase{"mandatory_with_xon", "kirven-mandatory", "38400", '\0', 192, false},
                      PaddingCase{"own_pad_character", "kirven-pad-char", "38400", '\x7f', 192, false},
                      PaddingCase{"no_pad_character", "kirven-npc", "38400", '\0', 0, true},
                      // A clear padded for each of the screen's 25 lines: 2 ms times 25 at 9600.
                      PaddingCase{"per_line", "kirven-per-line", "9600", '\0', 48, false},
                      // Half a millisecond is a pause too, of one millisecond.
                      PaddingCase{"no_pad_character_short_pad", "kirven-npc-short", "38400", '\0', 0, true,
                                  "tv_nsec=1000000"},
                      // vt100 pads clear, cup and sgr, and has XON/XOFF.
                      PaddingCase{"vt100", "vt100", "38400", '\0', 0, false}),
    [](const auto& test) { return std::string{test.param.name}; });

struct CharsetCase {
    const char* name;
    const char* term;
    // What an earlier program left: printf's text.
    const char* left;
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class LeftInTheLineDrawingSet : public ::testing::TestWithParam<CharsetCase> {};

// A terminal left in the line-drawing character set (G0 designated to it,
// or G1 shifted in) shows the texts as letters: the clear puts the normal
// character set back, as the terminal description says how (enacs, sgr with
// the alternate set off, rmacs), and shifts G0 in where the description's
// character sets are ISO 2022's.
TEST_P(LeftInTheLineDrawingSet, TextsAreLetters) {
    const auto& c = GetParam();
    Pane pane{80, 25};
    write_file(pane.dir / "POP.TXT", population(2));
    const auto terminfo = std::string{c.term}.starts_with("kirven-") ? test_entries(pane.dir) : std::string{};
    if (std::string{c.term}.starts_with("kirven-") && terminfo.empty()) {
        GTEST_SKIP() << "tic is not installed";
    }
    pane.run_line(std::string{"printf '"} + c.left + "'; " + terminfo + " " + kirven_in(c.term));
    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
    EXPECT_TRUE(pane.plain_attributes()) << "cells of the line-drawing set";
}

INSTANTIATE_TEST_SUITE_P(Terms, LeftInTheLineDrawingSet,
                         ::testing::Values(CharsetCase{"screen_g0", "screen", "\\033(0"},
                                           CharsetCase{"screen_shift_out", "screen", "\\033)0\\016"},
                                           CharsetCase{"xterm_g0", "xterm", "\\033(0"},
                                           CharsetCase{"vt100_g0", "vt100", "\\033(0"},
                                           CharsetCase{"vt100_shift_out", "vt100", "\\033)0\\016"},
                                           // Shifted out (cat of a binary file): xterm, urxvt and
                                           // alacritty designate G0 in rmacs and sgr and get an SI of
                                           // their own; GNOME Terminal's sgr shifts in itself.
                                           CharsetCase{"xterm_shift_out", "xterm", "\\033)0\\016"},
                                           CharsetCase{"urxvt_shift_out", "rxvt-unicode", "\\033)0\\016"},
                                           CharsetCase{"alacritty_shift_out", "alacritty", "\\033)0\\016"},
                                           CharsetCase{"gnome_shift_out", "gnome-256color", "\\033)0\\016"},
                                           // The set is left by sgr with the alternate set off.
                                           CharsetCase{"by_sgr", "kirven-sgr", "\\033)0\\016"},
                                           // Without sgr, by rmacs after sgr0.
                                           CharsetCase{"by_rmacs", "kirven-rmacs", "\\033)0\\016"}),
                         [](const auto& test) { return std::string{test.param.name}; });

// A terminal that reports no size (0 x 0) is taken as 80 x 25: on a pane of
// 6 rows the texts are placed as on 25 (the window does not scroll), the
// terminal keeping rows 7 and 8 on its last row.
TEST(TerminalScreen, NoSizeIsEightyByTwentyFive) {
    Pane pane{80, 6};
    write_file(pane.dir / "POP.TXT", population(3));
    pane.run_line("stty rows 0 cols 0; " + kirven_in("screen"));
    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen({k_counting, "", "Please wait ...", "", k_writing_row, "The number of rows was  3"}, {6, 1});
}

// With standard output redirected the terminal's width decides the line
// ends; a terminal of 20 columns that reports no size is 80 wide, so the
// count stays on the label's line.
TEST(TerminalScreen, NoSizeIsEightyColumnsForRedirectedOutput) {
    Pane pane{20, 10};
    write_file(pane.dir / "POP.TXT", population(3));
    pane.run_line("stty rows 0 cols 0; TERM=screen " + std::string{kirven_binary()} + " </dev/null >out.txt");
    ASSERT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out.txt"), plain_lines(3));
}

// After a report on redirected output the screen, which got only the
// clear, has its cursor where the clear left it, row 1, column 1: the
// report's line ends went to the file, and a pipe's reader that writes on
// the same terminal (`kirven | less`) has its text where it wrote it.
TEST(TerminalScreen, CursorAfterAReportOnRedirectedOutput) {
    Pane pane{80, 25};
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run_line("TERM=screen " + std::string{kirven_binary()} + " </dev/null >out.txt");
    ASSERT_EQ(pane.status(), 75);
    pane.expect_screen(std::vector<std::string>(25), {1, 1});
    EXPECT_TRUE(pane.cursor_visible());
}

// What a terminal of W x H does with the bytes of an ANSI terminal without a
// scroll region (pcansi): cursor placements (ESC [ r ; c H), the clear, line
// ends, and characters with the wrap at once after column W. Notes every
// placement on the bottom row and every character written there.
struct BottomRowUse {
    int placements = 0;
    int characters = 0;
};

BottomRowUse bottom_row_use(const std::string& bytes, int columns, int rows) {
    BottomRowUse use;
    int row = 1;
    int column = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char byte = bytes[i];
        if (byte == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
                ++end;
            }
            const auto parameters = bytes.substr(i + 2, end - i - 2);
            if (end < bytes.size() && bytes[end] == 'H') {
                const auto semicolon = parameters.find(';');
                row = parameters.empty() ? 1 : std::stoi(parameters.substr(0, semicolon));
                column = semicolon == std::string::npos ? 1 : std::stoi(parameters.substr(semicolon + 1));
                use.placements += row == rows ? 1 : 0;
            }
            i = end;
        } else if (byte == '\n') {
            row = std::min(row + 1, rows);
        } else if (byte == '\r') {
            column = 1;
        } else if (byte >= 0x20 && byte < 0x7f) {
            use.characters += row == rows ? 1 : 0;
            if (++column > columns) {
                column = 1;
                row = std::min(row + 1, rows);
            }
        }
    }
    return use;
}

// On a terminal without a scroll region the window is written again from the
// model where it scrolls; the bottom row, blanked by the clear, is never
// written and the cursor is never placed there.
TEST(TerminalScreen, BottomRowNeverWrittenWithoutAScrollRegion) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    for (const auto& [columns, rows] : {std::pair{20, 10}, std::pair{80, 6}, std::pair{51, 4}}) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        Pane pane{columns, rows};
        const auto writes = traced_run(pane, "", "TERM=pcansi", 9);
        ASSERT_FALSE(writes.empty());
        std::string bytes;
        for (const auto& write : writes) {
            bytes += write;
        }
        // The clear comes first, and homes the cursor.
        ASSERT_NE(bytes.find("\x1b[H\x1b[J"), std::string::npos);
        const auto use = bottom_row_use(bytes.substr(bytes.find("\x1b[H\x1b[J") + 6), columns, rows);
        EXPECT_EQ(use.placements, 0);
        EXPECT_EQ(use.characters, 0);
        pane.expect_screen(rows_of(model_after(columns, rows, normal_prints(9))),
                           {model_after(columns, rows, normal_prints(9)).cursor_row(), 1});
    }
}

struct ModesCase {
    const char* name;
    const char* term;
    int columns;
    // What an earlier program left: printf's text.
    const char* left;
    // POP.TXT a directory: the report of its open; else a normal run of 2 rows.
    bool report;
    // The screen as on a terminal that nothing had changed; empty for the
    // model's screen of the normal run.
    std::vector<std::string> rows;
    Cursor cursor;
};

void PrintTo(const ModesCase& c, std::ostream* out) { *out << c.name; }

// The report of POP.TXT's open on 80 columns, and on 40, where it wraps.
const std::vector<std::string> k_report_rows_80{k_counting, "", k_wait, "", "", k_pop_is_directory};
const std::vector<std::string> k_report_rows_40{
    k_counting.substr(0, 40),         k_counting.substr(40),        "", k_wait, "", "",
    k_pop_is_directory.substr(0, 40), k_pop_is_directory.substr(40)};

class ModesLeftChanged : public ::testing::TestWithParam<ModesCase> {};

// Modes that an earlier program can leave changed: the texts, the report
// included, land where they do on a terminal in its usual modes, every
// cell has the normal attribute and set, and afterwards the whole screen
// scrolls again.
TEST_P(ModesLeftChanged, TextsStandWhereTheyBelong) {
    const auto& c = GetParam();
    Pane pane{c.columns, 25};
    if (c.report) {
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    } else {
        write_file(pane.dir / "POP.TXT", population(2));
    }
    pane.run_line(std::string{"printf '"} + c.left + "'; " + kirven_in(c.term));
    ASSERT_EQ(pane.status(), c.report ? 75 : 0);
    auto rows = c.rows.empty() ? rows_of(model_after(c.columns, 25, normal_prints(2))) : c.rows;
    rows.resize(25);
    pane.expect_screen(rows, c.rows.empty() ? Cursor{8, 1} : c.cursor);
    EXPECT_TRUE(pane.plain_attributes()) << "cells of the line-drawing set";
    pane.expect_whole_screen_scrolls();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModesLeftChanged,
    ::testing::Values(
        // Autowrap off (ESC [ ? 7 l): the report makes its own wrap, on an
        // entry with smam and on entries without (screen, pcansi).
        ModesCase{"autowrap_off_screen", "screen", 40, "\\033[?7l", true, k_report_rows_40, {9, 1}},
        ModesCase{"autowrap_off_xterm", "xterm", 40, "\\033[?7l", true, k_report_rows_40, {9, 1}},
        // A terminal description that wraps at once (am without xenl).
        ModesCase{"autowrap_off_pcansi", "pcansi", 40, "\\033[?7l", true, k_report_rows_40, {9, 1}},
        // A scroll region of rows 3 to 6: the clear makes it the whole screen again.
        ModesCase{"scroll_region_report", "screen", 80, "\\033[3;6r", true, k_report_rows_80, {7, 1}},
        ModesCase{"scroll_region_xterm", "xterm", 80, "\\033[3;6r", false, {}, {}},
        // Origin mode with a region from row 5: the whole screen as region
        // puts the origin on row 1 again.
        ModesCase{"origin_mode", "screen", 80, "\\033[5;20r\\033[?6h", false, {}, {}},
        ModesCase{"origin_mode_report_xterm", "xterm", 80, "\\033[5;20r\\033[?6h", true, k_report_rows_80, {7, 1}},
        // All of them, and G1 shifted in with the line-drawing set in it.
        ModesCase{"all_at_once_xterm",
                  "xterm",
                  40,
                  "\\033[?7l\\033[3;6r\\033[?6h\\033)0\\016",
                  true,
                  k_report_rows_40,
                  {9, 1}}),
    [](const auto& test) { return std::string{test.param.name}; });

struct StartCase {
    const char* name;
    const char* term;
    // The run's first bytes, up to the end of the clear.
    std::string start;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ModesSetAtTheStart : public ::testing::TestWithParam<StartCase> {};

// Before the clear: the scroll region the whole screen (csr, where the entry
// has it), the character sets (enacs), shift in where the entry's character
// sets are ISO 2022's and the attribute does not shift in itself, the normal
// attribute. Neither autowrap nor origin mode is ever sent.
TEST_P(ModesSetAtTheStart, BeforeTheClear) {
    const auto& c = GetParam();
    const bool own_entry = std::string{c.term}.starts_with("kirven-");
    if (!have_command("strace") || (own_entry && !have_command("tic"))) {
        GTEST_SKIP() << "strace or tic is not installed";
    }
    Pane pane{80, 25};
    const auto terminfo = own_entry ? test_entries(pane.dir) : std::string{};
    const auto writes = traced_run(pane, "", terminfo + " TERM=" + c.term, 2);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].substr(0, c.start.size()), c.start);
    for (const auto& bytes : writes) {
        EXPECT_EQ(bytes.find("\x1b[?7"), std::string::npos) << "autowrap";
        EXPECT_EQ(bytes.find("\x1b[?6"), std::string::npos) << "origin mode";
    }
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
}

INSTANTIATE_TEST_SUITE_P(Terms, ModesSetAtTheStart,
                         ::testing::Values(
                             // sgr shifts in itself.
                             StartCase{"screen", "screen", "\x1b[?25l\x1b[1;25r\x1b(B\x1b)0\x1b[0m\x0f\x1b[H\x1b[J"},
                             // rmacs and sgr designate G0 only: SI shifts it in.
                             StartCase{"xterm", "xterm", "\x1b[?25l\x1b[1;25r\x0f\x1b(B\x1b[0m\x1b[H\x1b[2J"},
                             StartCase{"urxvt", "rxvt-unicode", "\x1b[?25l\x1b[1;25r\x0f\x1b[m\x1b(B\x1b[H\x1b[2J"},
                             // No scroll region, and the alternate set by an attribute: neither csr nor SI.
                             StartCase{"pcansi", "pcansi", "\x1b[0;10m\x1b[H\x1b[J"},
                             // No character set handling at all: no SI.
                             StartCase{"no_character_sets", "kirven-plain", "\x1b[?25l\x1b[1;25r\x1b[m\x1b[H\x1b[J"}),
                         [](const auto& test) { return std::string{test.param.name}; });

// With autowrap left off the report's wrap comes from the program: on 40
// columns, the report of the count file's open as two rows, with the line
// end that the wrap makes between them, in the one write of the report.
TEST(TerminalScreen, ReportMakesItsOwnWrap) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    Pane pane{40, 25};
    ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    const auto writes = traced_run(pane, "printf '\\033[?7l'", "TERM=screen", 2, "", 75);
    const auto report = report_row("Path/File access error", program::sites::k_kirven_open);
    const auto found = std::find_if(writes.begin(), writes.end(), [](const std::string& bytes) {
        return bytes.find(" at address ") != std::string::npos;
    });
    ASSERT_NE(found, writes.end());
    EXPECT_EQ(*found, "\r\n" + report.substr(0, 40) + "\r\n" + report.substr(40) + "\r\n");
    // The first row ends in the blank after the module's name, which the capture does not show.
    std::vector<std::string> rows{
        k_counting.substr(0, 40), k_counting.substr(40), "", k_wait, "", k_writing_row, "", "",
        report.substr(0, 39),     report.substr(40)};
    rows.resize(25);
    pane.expect_screen(rows, {11, 1});
}

struct StopCase {
    const char* name;
    int columns;
    // What an earlier program left: printf's text, or nothing.
    const char* left;
    // Stopped at the key prompt after the count file's report (SIGTSTP: the
    // prompt reads Ctrl-Z as a key); else with Ctrl-Z while the run waits
    // for its population file, in the open of a FIFO.
    bool at_prompt;
    // The screen drawn again on fg, and the cursor.
    std::vector<std::string> rows;
    Cursor cursor;
    // The redraw takes more than 256 bytes, the room of the terminal's other sequences.
    bool long_redraw = false;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The count file's report as rows of 80 and 30 columns.
const std::string k_count_file_report = report_row("Path/File access error", program::sites::k_kirven_open);

class StoppedAndBroughtBack : public ::testing::TestWithParam<StopCase> {};

// Stopped and brought back with fg: the screen is drawn again whole, over
// the shell's job-control lines, the cursor hidden where it stood; the run
// then goes on with its texts at their places. Each redraw is one write,
// from the handler of SIGCONT, whatever the run was waiting in; at the
// prompt it holds the report and the prompt too, and takes more than the
// 256 bytes of the terminal's other sequences.
TEST_P(StoppedAndBroughtBack, DrawsTheWholeScreenAgain) {
    const auto& c = GetParam();
    Pane pane{c.columns, 25};
    if (c.at_prompt) {
        write_file(pane.dir / "POP.TXT", population(1));
        ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    } else {
        make_fifo(pane.dir / "POP.TXT");
    }
    pane.run(Command{.before = std::string{"clear; printf '"} + c.left + "'"});
    ASSERT_TRUE(wait_until([&] { return pane.shows(c.at_prompt ? k_prompt.substr(0, 30) : k_wait); }));
    if (c.at_prompt) {
        ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; }));
    }
    // Every write of the program from here on, where strace may attach to
    // a process that is not the test's child: as root, or without Yama's
    // ptrace restriction.
    const bool tracing = have_command("strace") &&
                         (is_root() || read_file("/proc/sys/kernel/yama/ptrace_scope").value_or("0").starts_with("0"));
    const auto trace = pane.dir / "trace";
    pid_t tracer = -1;
    if (tracing) {
        tracer = start_command({"strace", "-qq", "-y", "-p", std::to_string(pane.pid()), "-o", trace, "-e",
                                "trace=write", "-xx", "-s", "100000"});
        const auto traced = [&] {
            const auto status = read_file("/proc/" + std::to_string(pane.pid()) + "/status").value_or("");
            return status.find("TracerPid:\t0\n") == std::string::npos &&
                   status.find("TracerPid:") != std::string::npos;
        };
        ASSERT_TRUE(wait_until(traced));
    } else {
        std::cout << "strace is missing or may not attach: the redraw's bytes are not checked\n";
    }
    if (c.at_prompt) {
        ASSERT_EQ(::kill(pane.pid(), SIGTSTP), 0);
    } else {
        pane.tmux.send_keys({"C-z"});
    }
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
    pane.tmux.type_line("fg; echo $? > status");

    auto rows = c.rows;
    rows.resize(25);
    pane.expect_screen(rows, c.cursor);
    EXPECT_FALSE(pane.cursor_visible());
    // The redraw: the modes, the clear, the rows, the cursor, hidden.
    std::string redraw;
    const auto redrawn = [&] {
        for (const auto& [fd, bytes] : traced_writes(read_file(trace).value_or(""))) {
            if (fd == 1 && bytes.starts_with("\x1b[1;25r") && bytes.find("\x1b[H\x1b[J") != std::string::npos &&
                bytes.ends_with("\x1b[?25l")) {
                redraw = bytes;
                return true;
            }
        }
        return false;
    };
    if (tracing) {
        EXPECT_TRUE(wait_until(redrawn)) << read_file(trace).value_or("");
        // Each row from its first character on: blanks before it are not sent.
        for (const auto& row : c.rows) {
            const auto first = row.find_first_not_of(' ');
            EXPECT_NE(redraw.find(row.substr(std::min(first, row.size()))), std::string::npos) << row;
        }
        EXPECT_EQ(redraw.size() > 256, c.long_redraw) << redraw.size();
        ::kill(tracer, SIGTERM);
        wait_for_exit(tracer);
    }

    if (c.at_prompt) {
        pane.tmux.send_keys({"x"}, true);
        EXPECT_EQ(pane.status(), 75);
    } else {
        feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
        EXPECT_EQ(pane.status(), 0);
        const auto model = model_after(c.columns, 25, normal_prints(0));
        const auto done = rows_of(model);
        const auto last = static_cast<std::size_t>(model.cursor_row() - 1);
        EXPECT_TRUE(wait_until([&] { return pane.row(static_cast<int>(last) + 1) == "$"; }));
        const auto screen = pane.screen();
        ASSERT_GE(screen.size(), last);
        EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(last)),
                  std::vector<std::string>(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(last)));
    }
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedAndBroughtBack,
    ::testing::Values(StopCase{"waiting", 80, "", false, {k_counting, "", k_wait, ""}, {5, 1}},
                      // A scroll region left set: the redraw sets the whole screen again.
                      StopCase{"waiting_region_left",
                               40,
                               "\\033[3;6r",
                               false,
                               {k_counting.substr(0, 40), k_counting.substr(40), "", k_wait, ""},
                               {6, 1}},
                      StopCase{"at_the_prompt",
                               80,
                               "",
                               true,
                               {k_counting, "", k_wait, "", k_writing_row, "", "", k_count_file_report, "", k_prompt},
                               {10, 32}},
                      // Autowrap left off, 30 columns: the report and the prompt in rows
                      // that the program wrapped.
                      StopCase{"at_the_prompt_autowrap_off",
                               30,
                               "\\033[?7l",
                               true,
                               {k_counting.substr(0, 30), k_counting.substr(30), "", k_wait, "", k_writing_row, "", "",
                                k_count_file_report.substr(0, 30), k_count_file_report.substr(30, 30),
                                k_count_file_report.substr(60), "", k_prompt.substr(0, 30), k_prompt.substr(30)},
                               {14, 2},
                               true}),
    [](const auto& test) { return std::string{test.param.name}; });

// A screen that keeps its own cells from the operations it is given, and
// notes at each flush where its cursor stands.
class RecordingVideo final : public video::Video {
public:
    RecordingVideo(int columns, int rows, bool can_scroll)
        : m_size{columns, rows},
          m_can_scroll(can_scroll),
          m_cells(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), '#')) {}

    struct Flush {
        std::vector<std::string> rows;
        Cursor cursor;
    };
    std::vector<Flush> flushes;
    bool hidden = false;
    // The report's texts that the screen placed itself; false: it leaves them to DOS.
    bool places_text = false;
    std::string placed;

    [[nodiscard]] bool present() const override { return true; }
    [[nodiscard]] bool addressable() const override { return true; }
    [[nodiscard]] video::Size size() const override { return m_size; }
    void blank_rows(int first, int last) override {
        for (int row = first; row <= last; ++row) {
            line(row).assign(static_cast<std::size_t>(m_size.columns), ' ');
        }
    }
    bool scroll_up(int first, int last) override {
        if (!m_can_scroll) {
            return false;
        }
        for (int row = first; row < last; ++row) {
            line(row) = line(row + 1);
        }
        line(last).assign(static_cast<std::size_t>(m_size.columns), ' ');
        return true;
    }
    void write_cells(int row, int column, std::string_view text) override {
        ASSERT_LE(column - 1 + static_cast<int>(text.size()), m_size.columns) << "a run past the row's end";
        line(row).replace(static_cast<std::size_t>(column - 1), text.size(), text);
    }
    void set_cursor(int row, int column) override { m_cursor = {row, column}; }
    void hide_cursor() override { hidden = true; }
    void show_cursor() override { hidden = false; }
    bool write_text(std::string_view bytes) override {
        placed += places_text ? bytes : "";
        return places_text;
    }
    void flush() override {
        std::vector<std::string> rows;
        for (const auto& cells : m_cells) {
            const auto end = cells.find_last_not_of(' ');
            rows.push_back(end == std::string::npos ? std::string{} : cells.substr(0, end + 1));
        }
        flushes.push_back({rows, m_cursor});
    }
    void shutdown() override {}

private:
    std::string& line(int row) { return m_cells[static_cast<std::size_t>(row - 1)]; }

    video::Size m_size;
    bool m_can_scroll;
    std::vector<std::string> m_cells;
    Cursor m_cursor{0, 0};
};

// Each statement reaches the screen in one flush, which leaves the screen's
// cells and cursor as the model has them; with or without a screen that can
// scroll its window.
TEST(ConsoleOnScreen, OneFlushPerStatementMatchingTheModel) {
    for (const bool can_scroll : {true, false}) {
        SCOPED_TRACE(can_scroll ? "scrolls" : "redraws");
        FakeDos dos;
        dos.stdout_console = true;
        dos.stdin_console = true;
        RecordingVideo screen{20, 6, can_scroll};
        Console console{dos, screen};
        console.start();
        Screen model{20, 6};

        console.clear_screen();
        model.clear();
        EXPECT_TRUE(screen.hidden);
        ASSERT_EQ(screen.flushes.size(), 1U);
        auto prints = normal_prints(-32768);
        prints.push_back({std::string(45, 'x'), false});
        prints.push_back({"", true});
        for (const auto& p : prints) {
            console.print(p.item, p.line_end ? End::line : End::none);
            model.print(p.item, p.line_end);
            ASSERT_EQ(screen.flushes.size(), 2 + static_cast<std::size_t>(&p - prints.data()));
            EXPECT_EQ(screen.flushes.back().rows, rows_of(model)) << "after " << p.item;
            EXPECT_EQ(screen.flushes.back().cursor, (Cursor{model.cursor_row(), model.visible_column()}));
        }
        EXPECT_TRUE(dos.stdout_bytes.empty());
        console.report_line_end();
        console.shutdown();
        EXPECT_FALSE(screen.hidden);
        EXPECT_EQ(screen.flushes.back().cursor, (Cursor{5, 1}));
    }
}

// The report's texts go to the screen, which places them itself, once the
// screen is in use and the texts would reach it; else to standard output by
// DOS, as they are. One flush follows each text on the screen.
TEST(ConsoleOnScreen, ReportTextOnTheScreenOnceItIsUsed) {
    struct Case {
        const char* name;
        bool stdout_console;
        bool screen_used;
        bool places_text;  // the screen can place the text itself
        bool on_screen;
    };
    const Case cases[] = {
        {"screen_in_use", true, true, true, true},
        {"screen_not_yet_used", true, false, true, false},
        {"stdout_redirected", false, true, true, false},
        {"screen_leaves_it_to_dos", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDos dos;
        dos.stdout_console = c.stdout_console;
        dos.stdin_console = true;
        RecordingVideo screen{20, 6, true};
        screen.places_text = c.places_text;
        Console console{dos, screen};
        console.start();
        if (c.screen_used) {
            console.clear_screen();
        }
        const auto flushes = screen.flushes.size();
        console.write_report("\r\nreport\r\n");
        EXPECT_EQ(screen.placed, c.on_screen ? "\r\nreport\r\n" : "");
        EXPECT_EQ(dos.stdout_bytes, c.on_screen ? "" : "\r\nreport\r\n");
        EXPECT_EQ(screen.flushes.size(), flushes + (c.on_screen ? 1 : 0));
    }
}

}  // namespace
}  // namespace kirven::test
