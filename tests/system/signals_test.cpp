// Signals on a real terminal (tmux panes): SIGTERM and SIGHUP end the
// program by the signal with the terminal put back, during a run, during the
// key prompt and at each system call of the program end; Ctrl-Z shows the
// cursor while stopped and hides it again on fg, also at the program end;
// Ctrl-C and Ctrl-\ do not stop a run; SIGFPE during a run is error 11 where
// the module resumes. Below them, the divide-error handlers in a child
// process: the fatal trap report and its status, and the run's note.
#include <sys/syscall.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "blackbox.h"
#include "fault_support.h"
#include "pane.h"
#include "program/sites.h"
#include "support/platform/terminal_posix.h"

namespace kirven::test {
namespace {

// A run that waits in the read of record 1 of a FIFO, the screen in use.
void start_waiting_run(Pane& pane) {
    make_fifo(pane.dir / "POP.TXT");
    pane.run();
    ASSERT_TRUE(pane.wait_for_row(3, k_wait));
}

// Record 1 ends the count at 0: the run goes on to its normal end.
void finish_waiting_run(Pane& pane) {
    feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), " 0 \r\n");
    EXPECT_EQ(pane.row(7), "The number of rows was  0");
}

struct Ending {
    const char* name;
    int signal;
    bool at_prompt;  // else while the run waits for its population file
};

void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingSignal, ParentSeesTheSignalAndTheTerminalIsPutBack) {
    const auto c = GetParam();
    Pane pane;
    if (c.at_prompt) {
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        pane.run();
        ASSERT_TRUE(pane.wait_for_row(8, k_prompt));
        // The prompt reads in raw mode.
        EXPECT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; }));
    } else {
        start_waiting_run(pane);
        // During the run, keys are not echoed.
        EXPECT_EQ(pane.settings().c_lflag & ECHO, 0U);
    }
    EXPECT_FALSE(pane.tmux.cursor_visible());
    ASSERT_EQ(::kill(pane.pid(), c.signal), 0);
    EXPECT_EQ(pane.status(), 128 + c.signal);
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(Ending{"TermAtThePrompt", SIGTERM, true},
                                           Ending{"HupAtThePrompt", SIGHUP, true},
                                           Ending{"TermDuringTheRun", SIGTERM, false},
                                           Ending{"HupDuringTheRun", SIGHUP, false}),
                         [](const ::testing::TestParamInfo<Ending>& param) { return std::string{param.param.name}; });

TEST(Signals, StopShowsTheCursorAndResumeHidesItAgain) {
    Pane pane;
    start_waiting_run(pane);
    pane.tmux.send_keys({"C-z"});
    // Stopped: the shell goes on with its command line and has the terminal
    // as the user had it.
    ASSERT_EQ(pane.status(), 128 + SIGTSTP);
    pane.expect_terminal_usable();
    ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
    pane.tmux.type_line("fg; echo $? > status");
    EXPECT_TRUE(wait_until([&] { return !pane.tmux.cursor_visible(); }));
    EXPECT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ECHO) == 0; }));
    finish_waiting_run(pane);
    pane.expect_terminal_usable();
}

// A second Ctrl-Z after fg shows the cursor at the shell as the first did:
// every stop puts the terminal back, not only the first.
TEST(Signals, EveryStopShowsTheCursor) {
    Pane pane;
    start_waiting_run(pane);
    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE(stop);
        pane.tmux.send_keys({"C-z"});
        ASSERT_EQ(pane.status(), 128 + SIGTSTP);
        pane.expect_terminal_usable();
        ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
        pane.tmux.type_line("fg; echo $? > status");
        ASSERT_TRUE(wait_until([&] { return !pane.tmux.cursor_visible(); }));
        ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ECHO) == 0; }));
    }
    finish_waiting_run(pane);
    pane.expect_terminal_usable();
}

TEST(Signals, InterruptAndQuitKeysDoNotStopARun) {
    Pane pane;
    start_waiting_run(pane);
    pane.tmux.send_keys({"C-c"});
    pane.tmux.send_keys({"C-\\"});
    EXPECT_TRUE(pane.still_waiting());
    finish_waiting_run(pane);
    for (const auto& text : pane.tmux.screen()) {
        EXPECT_EQ(text.find('^'), std::string::npos) << text;
    }
    pane.expect_terminal_usable();
}

struct TypedAhead {
    const char* name;
    // Typed after the line, while the run still counts.
    std::vector<std::string> keys;
    // Ctrl-Z among them: the shell reads the line at the stop, and fg goes on.
    bool stops = false;
};

void PrintTo(const TypedAhead& c, std::ostream* out) { *out << c.name; }

class KeysTypedDuringARun : public ::testing::TestWithParam<TypedAhead> {};

// A line typed while the program counts stays in the terminal for the shell,
// also when a signal key comes after it (the terminal would throw away what
// was typed before a signal key): the shell runs it once the program has
// ended, or, after Ctrl-Z, once the program has stopped.
TEST_P(KeysTypedDuringARun, StayForTheShell) {
    const auto& c = GetParam();
    Pane pane;
    start_waiting_run(pane);
    pane.tmux.type_line("echo typed-$((6*7))");
    pane.tmux.send_keys(c.keys);
    const auto shell_ran_the_line = [&] { return pane.shows("typed-42"); };
    if (c.stops) {
        ASSERT_EQ(pane.status(), 128 + SIGTSTP);
        EXPECT_TRUE(wait_until(shell_ran_the_line));
        ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
        pane.tmux.type_line("fg; echo $? > status");
        EXPECT_TRUE(wait_until([&] { return !pane.tmux.cursor_visible(); }));
    } else {
        EXPECT_TRUE(pane.still_waiting());
    }
    finish_waiting_run(pane);
    if (!c.stops) {
        EXPECT_TRUE(wait_until(shell_ran_the_line)) << pane.row(8) << " / " << pane.row(9);
    }
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysTypedDuringARun,
                         ::testing::Values(TypedAhead{"no_signal_key", {}}, TypedAhead{"interrupt_key", {"C-c"}},
                                           TypedAhead{"quit_key", {"C-\\"}},
                                           TypedAhead{"interrupt_and_quit_keys", {"C-c", "C-\\", "C-c"}},
                                           TypedAhead{"suspend_key", {"C-z"}, true}),
                         [](const auto& test) { return std::string{test.param.name}; });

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
        EXPECT_FALSE(pane.shows("Writing to KIRVEN.DAT ..."));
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
        EXPECT_EQ(pane.row(5), "Writing to KIRVEN.DAT ...");
        EXPECT_EQ(pane.row(8), report_row("Path/File access error", program::sites::k_kirven_open));
    }
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedAndSentToTheBackground, ::testing::Bool(),
                         [](const auto& test) { return std::string{test.param ? "at_the_prompt" : "during_the_run"}; });

// A run started in the background has no screen for the whole run, also
// once it is brought to the foreground: the screen is not cleared, and the
// texts go to standard output as plain lines.
TEST(BackgroundRun, BroughtToTheForegroundStaysWithoutAScreen) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    pane.run(Command{.redirections = "> out", .background = true});
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    pane.tmux.type_line("fg");
    ASSERT_TRUE(wait_until([&] { return pane.in_foreground(); }));
    const auto record = records(1, '\x1f');
    EXPECT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ::close(writer);
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out"), normal_output(0));
    EXPECT_TRUE(pane.shows("> out"));
    pane.expect_terminal_usable();
}

struct LateSignal {
    const char* name;
    // POP.TXT a directory: the error end, its key prompt answered; else the
    // normal end.
    bool error_end;
    int signal;
};

void PrintTo(const LateSignal& c, std::ostream* out) { *out << c.name; }

class SignalAtTheEnd : public ::testing::TestWithParam<LateSignal> {};

// A signal at each system call of the program end, from the write of the
// last statement's output through the cursor shown again to the terminal's
// settings put back: SIGTERM and SIGHUP end the run by the signal, SIGTSTP
// stops it until SIGCONT and the run then ends as usual; at every one of
// them the cursor is shown afterwards (also while stopped) and the
// terminal's settings are the user's. strace delivers the signal on entry
// to the call: a traced run first lists the calls, then one run for each.
TEST_P(SignalAtTheEnd, LeavesTheCursorShownAndTheSettingsTheUsers) {
    if (!fault::have_strace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    if (k_emulated) {
        GTEST_SKIP() << "strace would count the emulator's system calls, not the program's";
    }
    const auto& c = GetParam();
    const int status = c.error_end ? 75 : 0;
    Pane pane;
    if (c.error_end) {
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    }
    const auto user_settings = pane.stty();
    ASSERT_FALSE(user_settings.empty());
    const std::string strace = std::string{k_sanitized ? "env ASAN_OPTIONS=detect_leaks=0 " : ""} + "strace -qq -o ";
    const auto run = [&](const std::string& wrapper) {
        ::unlink((pane.dir / "status").c_str());
        ::unlink((pane.dir / "pid").c_str());
        pane.run(Command{.wrapper = wrapper});
        if (c.error_end) {
            // Raw input: this run's prompt waits (the screen may still be the last run's).
            ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ICANON) == 0; })) << pane.row(8);
            EXPECT_EQ(pane.row(8), k_prompt);
            pane.tmux.send_keys({"x"}, true);
        }
    };

    run(strace + pane.dir / "calls");
    ASSERT_EQ(pane.status(), status);
    const auto calls = fault::traced_calls(read_file(pane.dir / "calls").value_or(""));
    const auto shown = std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) {
        return call.name == "write" && call.line.find("\\33[?25h") != std::string::npos;
    });
    ASSERT_NE(shown, calls.rend()) << "no write shows the cursor";
    // From the last write before the show ...
    const auto last_output =
        std::find_if(std::next(shown), calls.rend(), [](const auto& call) { return call.name == "write"; });
    ASSERT_NE(last_output, calls.rend());
    const auto first = calls.begin() + (calls.rend() - last_output - 1);
    // ... to the unblock after the settings are put back.
    const auto settings_put_back = std::find_if(
        shown.base(), calls.end(), [](const auto& call) { return call.line.find("TCSETS") != std::string::npos; });
    ASSERT_NE(settings_put_back, calls.end()) << "no call puts the settings back";
    const auto last = std::find_if(settings_put_back, calls.end(), [](const auto& call) {
        return call.line.starts_with("rt_sigprocmask(SIG_SETMASK");
    });
    ASSERT_NE(last, calls.end());

    const auto log = pane.dir / "injected";
    for (auto call = first; call <= last; ++call) {
        // The memory allocator's calls are not steps of the end, and their
        // number differs from run to run in a sanitized build.
        if (call->name == "mmap" || call->name == "munmap" || call->name == "madvise" || call->name == "brk") {
            continue;
        }
        SCOPED_TRACE(call->line);
        ::unlink(log.c_str());
        run(strace + log + " -e inject=" + call->name + ":signal=" + std::to_string(c.signal) +
            ":when=" + std::to_string(call->ordinal));
        if (c.signal == SIGTSTP) {
            // Stopped: strace notes the stop once its handler has run. (Under
            // strace the program's state in /proc says "stopped" at every call.)
            ASSERT_TRUE(wait_until(
                [&] { return read_file(log).value_or("").find("--- stopped by SIGTSTP ---") != std::string::npos; }));
            const pid_t program = pane.child_pid();
            ASSERT_NE(program, 0);
            EXPECT_TRUE(wait_until([&] { return pane.tmux.cursor_visible(); })) << "hidden while stopped";
            EXPECT_EQ(pane.stty(), user_settings) << "while stopped";
            ASSERT_EQ(::kill(program, SIGCONT), 0);
            EXPECT_EQ(pane.status(), status);
        } else {
            EXPECT_EQ(pane.status(), 128 + c.signal);
        }
        EXPECT_TRUE(wait_until([&] { return pane.tmux.cursor_visible(); })) << "hidden after the run";
        EXPECT_EQ(pane.stty(), user_settings) << "after the run";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalAtTheEnd,
                         ::testing::Values(LateSignal{"term_at_the_normal_end", false, SIGTERM},
                                           LateSignal{"hup_at_the_normal_end", false, SIGHUP},
                                           LateSignal{"tstp_at_the_normal_end", false, SIGTSTP},
                                           LateSignal{"term_at_the_error_end", true, SIGTERM},
                                           LateSignal{"hup_at_the_error_end", true, SIGHUP},
                                           LateSignal{"tstp_at_the_error_end", true, SIGTSTP}),
                         [](const auto& test) { return std::string{test.param.name}; });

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

// Under nohup SIGHUP is ignored when the program starts, and stays ignored.
TEST(Signals, HangupStaysIgnoredUnderNohup) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    pane.run(Command{.redirections = "> out", .wrapper = "nohup"});
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::kill(pane.pid(), SIGHUP), 0);
    // (Ended, the run would leave the FIFO without a reader, and the write
    // below would end this test by SIGPIPE.)
    ASSERT_TRUE(pane.still_waiting());
    const auto record = records(1, '\x1f');
    EXPECT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ::close(writer);
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "out"), normal_output(0));
    pane.expect_terminal_usable();
}

// The trap is taken when the operation in hand returns: the run waits in the
// open of POP.TXT, a FIFO, until its other end is opened, so the report names
// the call of that open.
// The trap comes while the run waits in the open of POP.TXT (a FIFO without
// a writer): it is taken once that open returns, at the open's address, and
// the record is never read, so the test only opens the writing end.
TEST(Signals, DivideTrapDuringARunIsDivisionByZero) {
    Pane pane;
    start_waiting_run(pane);
    // Asleep, past the wait notice: in the open.
    ASSERT_TRUE(wait_until([&] { return pane.process_state() == 'S'; }));
    ASSERT_EQ(::kill(pane.pid(), SIGFPE), 0);
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    pane.expect_prompt_after("Division by zero in module POPRECS  at address 0F61:0031");
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 11);
    ::close(writer);
    pane.expect_terminal_usable();
}

struct LastStep {
    const char* name;
    // POP.TXT a directory: the run ends in an error (75), with the key
    // prompt when the redirections leave both standard streams on the terminal.
    bool error_before;
    const char* redirections;
    // The key prompt after the fatal trap report.
    bool prompt;
};

void PrintTo(const LastStep& c, std::ostream* out) { *out << c.name; }

class DivideErrorInTheLastStep : public ::testing::TestWithParam<LastStep> {};

// A divide error in the last step of the program end, once the run's own
// handler is taken down: the fatal trap report and status 255, and after it
// the program end's key prompt when the run had raised an error (and the
// prompt's conditions hold). strace puts the trap there: SIGFPE at the
// run's last rt_sigaction call, the one that installs the fatal trap
// handler at the end; the trap comes as soon as that handler is in place.
TEST_P(DivideErrorInTheLastStep, FatalReportThenThePromptAfterAnError) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    const auto& c = GetParam();
    const bool first_prompt = c.error_before && std::string{c.redirections}.empty();
    const auto prepare = [&](Pane& pane) {
        if (c.error_before) {
            ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        }
    };
    const auto answer_first_prompt = [&](Pane& pane) {
        if (first_prompt) {
            ASSERT_TRUE(pane.wait_for_row(8, k_prompt)) << pane.row(8);
            pane.tmux.send_keys({"x"}, true);
        }
    };
    // The same run, traced, for the number of its rt_sigaction calls.
    std::size_t calls = 0;
    {
        Pane pane;
        prepare(pane);
        pane.run(Command{.redirections = c.redirections,
                         .wrapper = "strace -qq -e trace=rt_sigaction -o " + pane.dir / "calls"});
        answer_first_prompt(pane);
        ASSERT_EQ(pane.status(), c.error_before ? 75 : 0);
        std::istringstream lines(read_file(pane.dir / "calls").value_or(""));
        std::string line;
        std::string last;
        while (std::getline(lines, line)) {
            if (line.starts_with("rt_sigaction(")) {
                ++calls;
                last = line;
            }
        }
        ASSERT_TRUE(last.starts_with("rt_sigaction(SIGFPE")) << last;
    }
    Pane pane;
    prepare(pane);
    pane.run(
        Command{.redirections = c.redirections,
                .wrapper = "strace -qq -o /dev/null -e trace=rt_sigaction -e inject=rt_sigaction:signal=SIGFPE:when=" +
                           std::to_string(calls)});
    answer_first_prompt(pane);
    // The report's two lines, then (an empty row and) the prompt or nothing.
    const auto after_report = [&](std::size_t row) {
        const auto rows = pane.tmux.screen();
        const auto fatal = std::find(rows.begin(), rows.end(), "run-time error R6003");
        const auto at = static_cast<std::size_t>(fatal - rows.begin()) + row;
        return fatal != rows.end() && at < rows.size() ? rows[at] : std::string{"(none)"};
    };
    ASSERT_TRUE(wait_until([&] { return after_report(1) == "- integer divide by 0"; })) << after_report(1);
    if (c.prompt) {
        EXPECT_TRUE(wait_until([&] { return after_report(3) == k_prompt; })) << after_report(3);
        EXPECT_TRUE(pane.still_waiting());
        pane.tmux.send_keys({"x"}, true);
    }
    EXPECT_EQ(pane.status(), 255);
    const auto rows = pane.tmux.screen();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), k_prompt), (first_prompt ? 1 : 0) + (c.prompt ? 1 : 0));
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Runs, DivideErrorInTheLastStep,
                         ::testing::Values(LastStep{"after_an_error_report", true, "", true},
                                           LastStep{"after_a_normal_end", false, "", false},
                                           LastStep{"after_an_error_with_input_redirected", true, "< /dev/null",
                                                    false}),
                         [](const auto& test) { return std::string{test.param.name}; });

struct Statement {
    const char* name;
    CallSite site;
    // The run-time's member that the statement calls.
    const char* operation;
    // What the report names: the module's name field and the address, as
    // the README's table of addresses gives them.
    const char* location;
};

void PrintTo(const Statement& c, std::ostream* out) { *out << c.name; }

class DivideErrorAtEveryStatement : public ::testing::TestWithParam<Statement> {};

// A divide error during each of the 18 statements: error 11 at that
// statement's address, the place where the module resumes. gdb puts the
// trap there: a breakpoint on the statement's call of the run-time, found
// by its call site, then SIGFPE sent from outside, as kill sends it, before
// the operation runs.
TEST_P(DivideErrorAtEveryStatement, ReportsThatStatementsAddress) {
    if (!have_command("gdb")) {
        GTEST_SKIP() << "gdb is not installed";
    }
    if (!k_debug_binary || k_emulated) {
        GTEST_SKIP() << "needs a native debug build: an optimised binary keeps no frame of the statement to stop in";
    }
    const auto& c = GetParam();
    TempDir dir;
    write_file(dir / "POP.TXT", records(1));
    char breakpoint[160];
    std::snprintf(breakpoint, sizeof breakpoint,
                  "break kirven::Runtime::%s if site.offset == 0x%x && site.module->segment == 0x%x", c.operation,
                  static_cast<unsigned>(c.site.offset), static_cast<unsigned>(c.site.module->segment));
    RunOptions options;
    options.cwd = dir.path();
    const auto gdb =
        run_command({"timeout", "120", "gdb", "-nx", "-batch", "-ex", breakpoint, "-ex", "run > out 2> err < /dev/null",
                     "-ex", "delete", "-ex", "signal SIGFPE", "-ex", "quit $_exitcode", "--args", kirven_binary()},
                    options);
    EXPECT_EQ(gdb.status, 11) << gdb.out << gdb.err;
    const auto out = read_file(dir / "out").value_or("");
    EXPECT_TRUE(out.ends_with("\r\nDivision by zero in module " + std::string{c.location} + "\r\n")) << out;
}

using namespace program::sites;

INSTANTIATE_TEST_SUITE_P(
    Sites, DivideErrorAtEveryStatement,
    ::testing::Values(
        Statement{"kirven_1_clear_screen", k_kirven_clear, "clear_screen", "KIRVEN   at address 0F2C:0012"},
        Statement{"kirven_2_counting_message", k_kirven_counting, "print", "KIRVEN   at address 0F2C:001E"},
        Statement{"kirven_3_empty_line", k_kirven_blank_1, "print", "KIRVEN   at address 0F2C:0029"},
        Statement{"plswait_wait_notice", k_plswait_notice, "print", "PLSWAIT  at address 0F74:000F"},
        Statement{"plswait_empty_line", k_plswait_blank, "print", "PLSWAIT  at address 0F74:001A"},
        Statement{"poprecs_open", k_poprecs_open, "open", "POPRECS  at address 0F61:0031"},
        Statement{"poprecs_field", k_poprecs_field, "field", "POPRECS  at address 0F61:0052"},
        Statement{"poprecs_record_read", k_poprecs_get, "get", "POPRECS  at address 0F61:0079"},
        Statement{"poprecs_close", k_poprecs_close, "close", "POPRECS  at address 0F61:00A0"},
        Statement{"kirven_6_writing_message", k_kirven_writing, "print", "KIRVEN   at address 0F2C:0044"},
        Statement{"kirven_7_empty_line", k_kirven_blank_2, "print", "KIRVEN   at address 0F2C:004F"},
        Statement{"kirven_8_open", k_kirven_open, "open", "KIRVEN   at address 0F2C:0063"},
        Statement{"kirven_9_select_channel", k_kirven_select, "print_channel", "KIRVEN   at address 0F2C:006D"},
        Statement{"kirven_9_print_count", k_kirven_print_count, "print", "KIRVEN   at address 0F2C:0075"},
        Statement{"kirven_10_close", k_kirven_close, "close", "KIRVEN   at address 0F2C:0083"},
        Statement{"kirven_11_result_label", k_kirven_label, "print", "KIRVEN   at address 0F2C:008F"},
        Statement{"kirven_12_result_count", k_kirven_result, "print", "KIRVEN   at address 0F2C:0099"},
        Statement{"kirven_13_normal_end", k_kirven_end, "end", "KIRVEN   at address 0F2C:009E"}),
    [](const auto& test) { return std::string{test.param.name}; });

// The handlers themselves, in a child whose standard output is a pipe.
struct Child {
    int status = -1;
    std::string out;
};

template <class F>
Child in_child(F&& body) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        body();
        ::_exit(0);
    }
    ::close(out[1]);
    Child child;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
        child.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return child;
}

const std::string k_fatal = "\r\nrun-time error R6003\r\n- integer divide by 0\r\n";

// A SIGFPE as a faulting division gives it: with the kernel's code for an
// integer divide, which a handler cannot return to.
void divide_fault() {
    siginfo_t info{};
    info.si_signo = SIGFPE;
    info.si_code = FPE_INTDIV;
    ::syscall(SYS_rt_sigqueueinfo, ::getpid(), SIGFPE, &info);
}

TEST(DivideTrap, RunHandlerNotesATrapOnce) {
    const auto child = in_child([] {
        posix_terminal::install_fatal_trap(k_fatal, "", "", 255);
        posix_terminal::install_run_trap();
        if (posix_terminal::take_trap()) {
            ::_exit(4);
        }
        ::kill(::getpid(), SIGFPE);
        const bool pending = posix_terminal::trap_pending();
        const bool first = posix_terminal::take_trap();
        const bool second = posix_terminal::take_trap();
        ::_exit(pending && first && !second ? 0 : 5);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "");
}

// The fatal trap report and status 255: for a trap when only the fatal
// handler is in place, and for a faulting division during the run, which
// the run's handler cannot resume.
TEST(DivideTrap, FatalReportWhereTheRunCannotGoOn) {
    struct Case {
        const char* name;
        void (*trap)();
    };
    const Case cases[] = {
        {"outside the run",
         [] {
             posix_terminal::install_fatal_trap(k_fatal, "", "", 255);
             ::kill(::getpid(), SIGFPE);
         }},
        {"faulting division during the run",
         [] {
             posix_terminal::install_fatal_trap(k_fatal, "", "", 255);
             posix_terminal::install_run_trap();
             divide_fault();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto child = in_child([&c] {
            c.trap();
            ::_exit(3);
        });
        EXPECT_EQ(child.status, 255);
        EXPECT_EQ(child.out, k_fatal);
    }
}

}  // namespace
}  // namespace kirven::test
