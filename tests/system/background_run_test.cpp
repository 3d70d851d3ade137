// Runs in the background of a real terminal's shell (tmux panes): a job
// started with & neither draws on the terminal nor changes its settings, with
// or without `stty tostop`, also once brought to the foreground; a run stopped
// and continued with bg leaves the terminal to the shell until fg; SIGTERM
// ends a background run and leaves the terminal as the shell has it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "expected.h"
#include "pane.h"
#include "program/sites.h"

namespace kirven::test {
namespace {

// A background job (kirven > out &) with `stty tostop`: the run does not own
// the terminal, so it neither draws there nor changes its settings, and is
// never stopped for trying; it runs to its end.
TEST(BackgroundRun, WithTostopRunsToItsEndAndLeavesTheTerminalAlone) {
    Pane pane;
    write_file(pane.dir / "POP.TXT", records(3));
    pane.run(Command{.redirections = "> out", .before = "stty tostop", .background = true});
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out"), normal_output(3));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(3));
    // The screen was not cleared: the command line is still there.
    EXPECT_TRUE(pane.shows("stty tostop"));
    EXPECT_TRUE(pane.tmux.cursor_visible());
    EXPECT_NE(pane.settings().c_lflag & TOSTOP, 0U);
    pane.tmux.type_line("stty -tostop");
    pane.expect_terminal_usable();
}

// The terminal's width still ends the plain lines of a background run, into
// a file or onto the terminal: on 25 columns the row count, which fits only
// from 26 on, starts a new line.
TEST(BackgroundRun, PlainLinesEndAtTheTerminalsWidth) {
    for (const bool on_terminal : {false, true}) {
        SCOPED_TRACE(on_terminal ? "standard output on the terminal" : "standard output into a file");
        Pane pane{25, 10};
        write_file(pane.dir / "POP.TXT", records(3));
        pane.run(Command{.redirections = on_terminal ? "" : "> out", .before = "stty -tostop", .background = true});
        EXPECT_EQ(pane.status(), 0);
        if (on_terminal) {
            // The label ends its row (the shell's prompt may stand before it).
            const auto rows = pane.tmux.screen();
            // A pane's row shows no trailing blank.
            const auto shown = k_count_said.substr(0, k_count_said.find_last_not_of(' ') + 1);
            const auto label =
                std::find_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.ends_with(shown); });
            ASSERT_NE(label, rows.end());
            ASSERT_NE(label + 1, rows.end());
            EXPECT_TRUE((label + 1)->starts_with(" 3")) << *(label + 1);
        } else {
            EXPECT_EQ(read_file(pane.dir / "out"), normal_output_wrapped(3));
        }
    }
}

class BackgroundRunEndingInAnError : public ::testing::TestWithParam<bool> {};

// kirven & with standard output on the terminal, ending in an error: the
// texts and the report come as plain lines, the cursor is never hidden, and
// there is no key prompt to wait at. With `stty tostop` the job stops at its
// first line, as any job writing to the terminal from the background, with
// the cursor shown; brought to the foreground it ends the same way.
TEST_P(BackgroundRunEndingInAnError, NeverHidesTheCursorNorWaitsForAKey) {
    const bool tostop = GetParam();
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run(Command{.before = tostop ? "stty tostop" : "stty -tostop", .background = true});
    if (tostop) {
        ASSERT_TRUE(wait_until([&] { return pane.stopped(); }));
        EXPECT_TRUE(pane.tmux.cursor_visible());
        EXPECT_NE(pane.settings().c_lflag & ECHO, 0U);
        pane.tmux.type_line("fg");
    }
    EXPECT_EQ(pane.status(), 75);
    const auto rows = pane.tmux.screen();
    EXPECT_NE(std::find(rows.begin(), rows.end(), k_pop_is_directory), rows.end());
    for (const auto& text : rows) {
        EXPECT_EQ(text.find(k_prompt), std::string::npos) << text;
    }
    EXPECT_TRUE(pane.tmux.cursor_visible());
    pane.tmux.type_line("stty -tostop");
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Tostop, BackgroundRunEndingInAnError, ::testing::Bool(),
                         [](const auto& test) { return std::string{test.param ? "with_tostop" : "without_tostop"}; });

class StoppedAndSentToTheBackground : public ::testing::TestWithParam<bool> {};

// Stopped (Ctrl-Z during the run, SIGTSTP at the prompt) and continued in the
// background with bg: the terminal stays as the shell has it, cursor shown,
// the shell's settings in force. At the key prompt the job waits, stopped,
// until fg; then the screen is drawn again and the prompt waits for its key
// as before.
TEST_P(StoppedAndSentToTheBackground, LeavesTheTerminalToTheShellUntilFg) {
    const bool at_prompt = GetParam();
    Pane pane;
    if (at_prompt) {
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        pane.run();
        ASSERT_TRUE(pane.wait_for_row(8, k_prompt));
        ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; }));
        ASSERT_EQ(::kill(pane.pid(), SIGTSTP), 0);
    } else {
        ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
        start_waiting_run(pane);
        pane.tmux.send_keys({"C-z"});
    }
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    pane.expect_terminal_usable();
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);

    pane.tmux.type_line("bg");
    if (!at_prompt) {
        // Going on in the background: it counts, fails at the count file and
        // comes to the prompt there.
        ASSERT_TRUE(wait_until([&] { return !pane.stopped(); }));
        feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    }
    // At the prompt in the background: stopped until fg, the terminal the shell's.
    ASSERT_TRUE(wait_until([&] { return pane.stopped(); }));
    pane.expect_terminal_usable();
    if (!at_prompt) {
        // What the run drew in the background waits for the foreground; the
        // report and the prompt, written as plain output, are there.
        EXPECT_FALSE(pane.shows(k_writing_row));
        EXPECT_TRUE(pane.shows(k_prompt));
    }

    pane.tmux.type_line("fg; echo $? > status");
    EXPECT_TRUE(wait_until([&] { return !pane.tmux.cursor_visible(); }));
    EXPECT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; }));
    // On fg the screen is drawn again, what the run drew in the background
    // included, each text at its place.
    if (at_prompt) {
        pane.expect_prompt_after(k_pop_is_directory);
    } else {
        EXPECT_TRUE(pane.wait_for_row(10, k_prompt)) << pane.row(10);
        EXPECT_EQ(pane.row(5), k_writing_row);
        EXPECT_EQ(pane.row(8), report_row(75, program::sites::k_kirven_open));
    }
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedAndSentToTheBackground, ::testing::Bool(),
                         [](const auto& test) { return std::string{test.param ? "at_the_prompt" : "during_the_run"}; });

// What the run draws in the background on a screen whose text window
// scrolls (6 rows) is shown once, by the redraw on fg: the line end after
// the key at the prompt then scrolls the whole screen by one row, and
// nothing drawn in the background comes again.
TEST(BackgroundRun, WhatItDrewThereIsShownOnceByTheRedraw) {
    Pane pane{80, 6};
    ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    start_waiting_run(pane);
    pane.tmux.send_keys({"C-z"});
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
    pane.tmux.type_line("bg");
    ASSERT_TRUE(wait_until([&] { return !pane.stopped(); }));
    // The count ends at 0 in the background, the count file fails, and the
    // run stops at the prompt until fg.
    feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    ASSERT_TRUE(wait_until([&] { return pane.stopped(); }));
    pane.tmux.type_line("fg; echo $? > status");
    const auto report = report_row(75, program::sites::k_kirven_open);
    pane.expect_screen({k_writing_row, "", "", report, "", k_prompt}, {6, 32});
    EXPECT_FALSE(pane.tmux.cursor_visible());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    pane.expect_screen({"", "", report, "", k_prompt, "$"}, {6, 3});
}

// Stopped at the key prompt and continued in the background where nothing
// can stop it again (SIGTTOU ignored, as the caller left it): the prompt has
// no key to wait for there, and the run ends instead of waiting on a
// terminal that is the shell's, which it leaves as the shell has it.
TEST(BackgroundRun, PromptThatCannotBeStoppedAgainEndsTheRun) {
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run(Command{.before = "trap '' TTOU"});
    ASSERT_TRUE(pane.wait_for_row(8, k_prompt));
    ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; }));
    ASSERT_EQ(::kill(pane.pid(), SIGTSTP), 0);
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
    pane.tmux.type_line("bg; wait %1; echo $? > status");
    EXPECT_EQ(pane.status(), 75);
    pane.expect_terminal_usable();
}

// A run started in the background has no screen for the whole run, also
// once it is brought to the foreground: the screen is not cleared, and the
// texts go to standard output as plain lines, into a file or onto the
// terminal itself. Nor are the terminal's settings its own: it never read
// them there, so a setting that the user changes before the fg (here
// -echoe) is what stays after the run.
TEST(BackgroundRun, BroughtToTheForegroundStaysWithoutAScreen) {
    for (const bool on_terminal : {false, true}) {
        SCOPED_TRACE(on_terminal ? "standard output on the terminal" : "standard output into a file");
        Pane pane;
        make_fifo(pane.dir / "POP.TXT");
        pane.run(Command{.redirections = on_terminal ? "" : "> out", .background = true});
        const int writer = hold_fifo(pane.dir / "POP.TXT");
        ASSERT_GE(writer, 0);
        pane.tmux.type_line("stty -echoe; echo > changed");
        ASSERT_TRUE(pane.tmux.wait_for_file(pane.dir / "changed"));
        pane.tmux.type_line("fg");
        ASSERT_TRUE(wait_until([&] { return pane.in_foreground(); }));
        const auto record = records(1, '\x1f');
        EXPECT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        ::close(writer);
        EXPECT_EQ(pane.status(), 0);
        if (on_terminal) {
            EXPECT_TRUE(pane.shows(result_row(0)));
        } else {
            EXPECT_EQ(read_file(pane.dir / "out"), normal_output(0));
        }
        // The command line is still there.
        EXPECT_TRUE(pane.shows("echo $$ > pid"));
        EXPECT_EQ(pane.settings().c_lflag & ECHOE, 0U) << "settings read in the background put back";
        pane.tmux.type_line("stty echoe");
        pane.expect_terminal_usable();
    }
}

// Stopped with Ctrl-Z during the run and continued with bg, a run whose
// output goes into a file counts to its end there and ends with status 0:
// the terminal is the shell's by then, so the run puts nothing back on it
// (which from the background would stop it at its end, SIGTTOU) and leaves
// it as the shell has it.
TEST(BackgroundRun, ContinuedWithBgEndsThereWithStatusZero) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    pane.run("> out");
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    pane.tmux.send_keys({"C-z"});
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
    pane.tmux.type_line("bg; wait %1; echo $? > status");
    ASSERT_TRUE(wait_until([&] { return !pane.stopped(); }));
    const auto record = records(1, '\x1f');
    EXPECT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ::close(writer);
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out"), normal_output(0));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(0));
    pane.expect_terminal_usable();
}

// SIGTERM ends a background run, which leaves the terminal as it found it.
TEST(BackgroundRun, TerminatedBySigterm) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    pane.run(Command{.redirections = "> out", .background = true});
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    EXPECT_EQ(pane.status(), 128 + SIGTERM);
    ::close(writer);
    EXPECT_EQ(read_file(pane.dir / "out"), k_head);
    EXPECT_TRUE(pane.shows("> out"));
    pane.expect_terminal_usable();
}

// SIGTERM to a run that was stopped and sent to the background with bg: the
// terminal's settings are the shell's by then (here without echo), and the
// run does not put its own back over them.
TEST(BackgroundRun, TerminatedAfterBgLeavesTheShellsSettings) {
    Pane pane;
    start_waiting_run(pane);
    pane.tmux.send_keys({"C-z"});
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    pane.tmux.type_line("bg; stty -echo; echo $? > changed");
    ASSERT_TRUE(pane.tmux.wait_for_file(pane.dir / "changed"));
    ASSERT_TRUE(wait_until([&] { return !pane.stopped(); }));
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return pane.ended(); }));
    EXPECT_EQ(pane.settings().c_lflag & ECHO, 0U);
    pane.tmux.type_line("stty echo");
    pane.expect_terminal_usable();
}

}  // namespace
}  // namespace kirven::test
