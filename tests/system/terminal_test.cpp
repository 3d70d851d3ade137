// The text screen on real terminals: the built binary in tmux panes of
// several sizes and terminal types, compared cell for cell and by cursor with
// what the screen model gives for the same prints; the hidden cursor while the
// program runs; the error report where the cursor leaves it; standard output
// redirected while the terminal is the screen; a terminal that reports no
// size; the window written again where the terminal has no scroll region.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "screen_model.h"
#include "terminal_runs.h"

namespace kirven::test {
namespace {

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
    const auto terminfo = terminfo_for(c.term, pane.dir);
    if (!terminfo) {
        GTEST_SKIP() << "tic is not installed";
    }
    pane.run_line(*terminfo + " " + kirven_in(c.term));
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
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(c.count));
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
                 {k_counting, "", k_wait, "", k_writing_row, "", result_row(12)},
                 {8, 1}},
        // 40 columns: the first message takes two rows, every later line lies one lower.
        SizeCase{"screen_40x25",
                 40,
                 25,
                 "screen",
                 3,
                 {k_counting.substr(0, 40), k_counting.substr(40), "", k_wait, "", k_writing_row, "", result_row(3)},
                 {9, 1}},
        // A few rows: the window (rows 1 to 5) scrolls, the bottom row stays blank.
        SizeCase{"screen_80x6", 80, 6, "screen", 5, {"", k_writing_row, "", result_row(5), "", ""}, {5, 1}},
        // Two rows: a window of one row, which every line end blanks.
        SizeCase{"screen_80x2", 80, 2, "screen", 8, {"", ""}, {1, 1}},
        SizeCase{"pcansi_80x2", 80, 2, "pcansi", 8, {"", ""}, {1, 1}},
        // 20 columns: every message wraps, the label too, and the window scrolls.
        SizeCase{"screen_20x10", 20, 10, "screen", 2, {}, {}}, SizeCase{"screen_132x60", 132, 60, "screen", 1, {}, {}},
        // Other terminal types that declare a scroll region: xterm (with an
        // alternate screen that is never used), vt100 (no cursor hiding).
        SizeCase{"xterm_80x6", 80, 6, "xterm", 4, {}, {}}, SizeCase{"vt100_20x10", 20, 10, "vt100", 0, {}, {}},
        // No scroll region (csr): the window is written again from the model.
        SizeCase{"pcansi_80x6", 80, 6, "pcansi", 6, {}, {}}, SizeCase{"pcansi_20x10", 20, 10, "pcansi", 9, {}, {}},
        // A scroll region without ind: a line feed at the region's bottom scrolls it.
        SizeCase{"no_ind_80x6", 80, 6, "kirven-no-ind", 5, {}, {}}),
    [](const auto& test) { return std::string{test.param.name}; });

// One column, tall enough that nothing scrolls: every character on a row of
// its own, one empty row for each empty text, and no empty row before an
// item (the blanks in the texts are the other empty rows). Apart from the
// sizes above, as the shell's lines cannot be checked on one column.
TEST(TerminalScreen, OneColumnHasNoEmptyRowBeforeAnItem) {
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
    // A row for each character and each empty text, the cursor's row after
    // them, and the bottom row, which the window leaves out.
    const int rows = cursor.row + 1;
    Pane pane{1, rows};
    write_file(pane.dir / "POP.TXT", population(4));
    pane.run_line(kirven_in("screen"));
    ASSERT_EQ(pane.status(), 0);
    expected.resize(static_cast<std::size_t>(rows));
    pane.expect_screen(
        expected, cursor,
        "on one column: not each character on a row of its own, with an empty row for each blank and empty text only");
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(4));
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
        ReportCase{"counter_80x25", 80, 25, "POP.TXT", {k_counting, "", k_wait, "", "", "@"}, {7, 1}},
        // Six rows: the report lands on the bottom row and its last line end
        // scrolls the whole terminal, as the system's own console output does;
        // the cursor stays below the report, so the shell's prompt does not
        // cover it.
        ReportCase{"counter_80x6", 80, 6, "POP.TXT", {"", k_wait, "", "", "@", ""}, {6, 1}},
        // Seven rows: the report's last line end takes the cursor to the
        // bottom row without scrolling; it stays there, below the report,
        // not on the report's row, the last of the window.
        ReportCase{"counter_80x7", 80, 7, "POP.TXT", {k_counting, "", k_wait, "", "", "@", ""}, {7, 1}},
        // The count file fails after the window has scrolled twice.
        ReportCase{"count_file_80x6", 80, 6, "KIRVEN.DAT", {"", k_writing_row, "", "", "@", ""}, {6, 1}},
        ReportCase{"count_file_80x25",
                   80,
                   25,
                   "KIRVEN.DAT",
                   {k_counting, "", k_wait, "", k_writing_row, "", "", "@"},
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
    EXPECT_EQ(read_file(pane.dir / "out.txt"), normal_output(4));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(4));
}

// A terminal that reports no size (0 x 0) is taken as 80 x 25: on a pane of
// 6 rows the texts are placed as on 25 (the window does not scroll), the
// terminal keeping rows 7 and 8 on its last row.
TEST(TerminalScreen, NoSizeIsEightyByTwentyFive) {
    Pane pane{80, 6};
    write_file(pane.dir / "POP.TXT", population(3));
    pane.run_line("stty rows 0 cols 0; " + kirven_in("screen"));
    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen({k_counting, "", k_wait, "", k_writing_row, result_row(3)}, {6, 1});
}

// With standard output redirected the terminal's width decides the line
// ends; a terminal of 20 columns that reports no size is 80 wide, so the
// count stays on the label's line.
TEST(TerminalScreen, NoSizeIsEightyColumnsForRedirectedOutput) {
    Pane pane{20, 10};
    write_file(pane.dir / "POP.TXT", population(3));
    pane.run_line("stty rows 0 cols 0; TERM=screen " + std::string{kirven_binary()} + " </dev/null >out.txt");
    ASSERT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out.txt"), normal_output(3));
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

}  // namespace
}  // namespace kirven::test
