// The terminal's modes in tmux panes: a terminal that an earlier program left
// in the line-drawing character set, with autowrap off, a scroll region or
// origin mode shows the texts, the report included, where they belong; the
// modes that the run sets before its clear, by the terminal description; the
// report's own wrap where autowrap is off.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "screen_model.h"
#include "terminal_runs.h"

namespace kirven::test {
namespace {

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
    const auto terminfo = terminfo_for(c.term, pane.dir);
    if (!terminfo) {
        GTEST_SKIP() << "tic is not installed";
    }
    pane.run_line(std::string{"printf '"} + c.left + "'; " + *terminfo + " " + kirven_in(c.term));
    ASSERT_EQ(pane.status(), 0);
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
    EXPECT_TRUE(pane.plain_attributes()) << "cells of the line-drawing set";
}

INSTANTIATE_TEST_SUITE_P(TerminalModes, LeftInTheLineDrawingSet,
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
                                           // Without sgr, by rmacs after sgr0: an rmacs that
                                           // shifts in, and one that designates G0 again,
                                           // which no shift in can stand for.
                                           CharsetCase{"by_rmacs", "kirven-rmacs", "\\033)0\\016"},
                                           CharsetCase{"by_rmacs_g0", "kirven-rmacs-g0", "\\033(0"}),
                         [](const auto& test) { return std::string{test.param.name}; });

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
    TerminalModes, ModesLeftChanged,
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

// Before the clear: no left and right margins (mgc, where the entry has
// it), the scroll region the whole screen (csr, where the entry has it),
// the character sets (enacs), shift in where the entry's character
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
        for (const char* mode : {"\x1b[?7h", "\x1b[?7l"}) {
            EXPECT_EQ(bytes.find(mode), std::string::npos) << "autowrap";
        }
        for (const char* mode : {"\x1b[?6h", "\x1b[?6l"}) {
            EXPECT_EQ(bytes.find(mode), std::string::npos) << "origin mode";
        }
    }
    pane.expect_screen(rows_of(model_after(80, 25, normal_prints(2))), {8, 1});
}

INSTANTIATE_TEST_SUITE_P(TerminalModes, ModesSetAtTheStart,
                         ::testing::Values(
                             // sgr shifts in itself.
                             StartCase{"screen", "screen", "\x1b[?25l\x1b[1;25r\x1b(B\x1b)0\x1b[0m\x0f\x1b[H\x1b[J"},
                             // rmacs and sgr designate G0 only: SI shifts it in; the
                             // left and right margins cleared (mgc) before the region.
                             StartCase{"xterm", "xterm", "\x1b[?25l\x1b[?69l\x1b[1;25r\x0f\x1b(B\x1b[0m\x1b[H\x1b[2J"},
                             StartCase{"urxvt", "rxvt-unicode", "\x1b[?25l\x1b[1;25r\x0f\x1b[m\x1b(B\x1b[H\x1b[2J"},
                             // No scroll region, and the alternate set by an attribute: neither csr nor SI.
                             StartCase{"pcansi", "pcansi", "\x1b[0;10m\x1b[H\x1b[J"},
                             // No character set handling at all: no SI.
                             StartCase{"no_character_sets", "kirven-plain", "\x1b[?25l\x1b[1;25r\x1b[m\x1b[H\x1b[J"}),
                         [](const auto& test) { return std::string{test.param.name}; });

// With autowrap left off the report's wrap comes from the program: on 40
// columns, the report of the count file's open as two rows, with the line
// end that the wrap makes between them, in the one write of the report.
TEST(TerminalModes, ReportMakesItsOwnWrap) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    Pane pane{40, 25};
    ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    const auto writes = traced_run(pane, "printf '\\033[?7l'", "TERM=screen", 2, "", 75);
    const auto report = report_row(75, program::sites::k_kirven_open);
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

}  // namespace
}  // namespace kirven::test
