// The screen when a run on a real terminal (a tmux pane) is ended or stopped
// by a signal: the cursor shown where the run left it after SIGTERM; the
// screen drawn again, in one write, when a stopped run is continued, after
// another writer or the shell's job-control lines have written over it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "screen_model.h"
#include "terminal_runs.h"

namespace kirven::test {
namespace {

// SIGTERM while the run waits: the cursor is shown again where the run left
// it, so the shell's word on the ended job follows the wait notice instead of
// overwriting the first row.
TEST(TerminalStop, TerminatedRunShowsTheCursorWhereItStood) {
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
TEST(TerminalStop, ContinuedRunPlacesItsTextAgain) {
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
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The count file's report as rows of 80 and 30 columns.
const std::string k_count_file_report = report_row(75, program::sites::k_kirven_open);

class StoppedAndBroughtBack : public ::testing::TestWithParam<StopCase> {};

// Stopped and brought back with fg: the screen is drawn again whole, over
// the shell's job-control lines, the cursor hidden where it stood; the run
// then goes on with its texts at their places. Each redraw is one write,
// from the handler of SIGCONT, whatever the run was waiting in; at the
// prompt it holds the report and the prompt too, however long that makes
// it (at 30 columns, longer than the terminal's other sequences).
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
        const bool drawn = wait_until(redrawn);
        EXPECT_TRUE(drawn)
            << "no one write draws the screen again, from the modes and the clear to the hidden cursor; the writes:\n"
            << read_file(trace).value_or("");
        // Each row from its first character on (blanks before it are not
        // sent), in the order of the rows.
        std::size_t from = 0;
        for (const auto& row : drawn ? c.rows : std::vector<std::string>{}) {
            const auto first = row.find_first_not_of(' ');
            if (first == std::string::npos) {
                continue;
            }
            const auto at = redraw.find(row.substr(first), from);
            EXPECT_NE(at, std::string::npos)
                << "the redraw leaves out the row \"" << row << "\", or sends it out of order";
            from = at == std::string::npos ? from : at + row.size() - first;
        }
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
    TerminalStop, StoppedAndBroughtBack,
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
                               {14, 2}}),
    [](const auto& test) { return std::string{test.param.name}; });

}  // namespace
}  // namespace kirven::test
