// What each terminal description gets, from the bytes of a traced run in a
// tmux pane: plain lines and not one escape sequence where the type is unset,
// unknown or cannot place text, and where there is no terminal at all; the
// cursor shown at the end without changing its shape; and only the padding
// that the terminal needs, by its description and speed (the test's own
// descriptions, made by tic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "screen_model.h"
#include "terminal_runs.h"

namespace kirven::test {
namespace {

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
    EXPECT_EQ(out, normal_output(2));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(2));

    // On the pane the lines follow the command line, which the shell echoed.
    const std::vector<std::string> lines{k_counting, "", k_wait, "", k_writing_row, "", result_row(2)};
    const auto shown = [&] {
        const auto rows = pane.screen();
        const auto first = std::find(rows.begin(), rows.end(), k_counting);
        return rows.end() - first >= static_cast<std::ptrdiff_t>(lines.size()) &&
               std::equal(lines.begin(), lines.end(), first);
    };
    EXPECT_TRUE(wait_until(shown));
    EXPECT_TRUE(pane.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(TerminalTypes, PlainLinesOnTerminal,
                         ::testing::Values("dumb", "", "kirven-no-such-terminal", "kirven-no-clear"),
                         [](const auto& test) {
                             const std::string name = test.param;
                             return name.empty()                ? std::string{"unset"}
                                    : name == "dumb"            ? name
                                    : name == "kirven-no-clear" ? std::string{"no_clear"}
                                                                : std::string{"unknown"};
                         });

// A terminal of one row has no row above its bottom one for the texts: it
// gets the plain lines, as a terminal that cannot place the cursor does,
// and not one escape sequence.
TEST(TerminalTypes, OneRowGetsThePlainLines) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    Pane pane{80, 1};
    write_file(pane.dir / "POP.TXT", population(2));
    std::string command = "env TERM=screen";
    for (const auto& word : k_strace(pane.dir / "trace")) {
        command += " " + word;
    }
    pane.run_line(command + " " + kirven_binary() + " </dev/null", false);
    ASSERT_EQ(pane.status(), 0);
    std::string out;
    for (const auto& [fd, bytes] : traced_writes(read_file(pane.dir / "trace").value_or(""))) {
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "fd " << fd;
        if (fd == 1) {
            out += bytes;
        }
    }
    EXPECT_EQ(out, normal_output(2));
    EXPECT_TRUE(pane.cursor_visible());
}

// No terminal at all, as under cron: a new session without a controlling
// terminal, standard output a pipe. The run goes on, writes its files, and
// sends no escape sequence anywhere.
TEST(TerminalTypes, NoTerminalAtAll) {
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
    EXPECT_EQ(result.out, normal_output(5));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(5));
    const auto writes = traced_writes(read_file(dir / "trace").value_or(""));
    EXPECT_FALSE(writes.empty());
    for (const auto& [fd, bytes] : writes) {
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "fd " << fd;
    }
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

INSTANTIATE_TEST_SUITE_P(TerminalTypes, CursorShownAtTheEnd,
                         ::testing::Values(ShowCase{"xterm", "xterm", "\x1b[?25h"},
                                           ShowCase{"screen", "screen", "\x1b[?25h"},
                                           ShowCase{"tmux", "tmux", "\x1b[?25h"},
                                           // civis also sets a cursor size that only cnorm undoes.
                                           ShowCase{"linux", "linux", "\x1b[?25h\x1b[?0c"},
                                           // No civis: the last write is the result line's.
                                           ShowCase{"vt100", "vt100", " 2 \x1b[8;1H"}),
                         [](const auto& test) { return std::string{test.param.name}; });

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
    TerminalTypes, PaddingOnTerminal,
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

}  // namespace
}  // namespace kirven::test
