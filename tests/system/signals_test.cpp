// Signals on a real terminal (tmux panes): SIGTERM and SIGHUP end the
// program by the signal with the terminal put back, during a run, during the
// key prompt and at each system call of the program end; Ctrl-Z shows the
// cursor while stopped and hides it again on fg, also at the program end;
// Ctrl-C and Ctrl-\ do not stop a run, nor throw away a line typed ahead;
// SIGHUP stays ignored under nohup.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "expected.h"
#include "fault_support.h"
#include "pane.h"

namespace kirven::test {
namespace {

// Record 1 ends the count at 0: the run goes on to its normal end.
void finish_waiting_run(Pane& pane) {
    feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), " 0 \r\n");
    EXPECT_EQ(pane.row(7), result_row(0));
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

// Ctrl-Z while the run waits: stopped, the shell goes on with its command
// line and has the terminal as the user had it, the cursor shown; fg hides
// the cursor and turns echo off again. Every stop does so, not only the
// first: a second Ctrl-Z after fg puts the terminal back as the first did.
TEST(Signals, EveryStopShowsTheCursorAndResumeHidesItAgain) {
    Pane pane;
    start_waiting_run(pane);
    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        pane.tmux.send_keys({"C-z"});
        ASSERT_EQ(pane.status(), 128 + SIGTSTP);
        pane.expect_terminal_usable();
        ASSERT_EQ(::unlink((pane.dir / "status").c_str()), 0);
        pane.tmux.type_line("fg; echo $? > status");
        ASSERT_TRUE(wait_until([&] { return !pane.tmux.cursor_visible(); })) << "the cursor is shown after fg";
        ASSERT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ECHO) == 0; })) << "echo is on after fg";
    }
    finish_waiting_run(pane);
    pane.expect_terminal_usable();
}

// Where the system does not stop the run on Ctrl-Z (its process group is
// orphaned: run by `sh -c` as the terminal's first process, with no shell
// of job control to bring it back), the run goes on as it was: its input
// not echoed, the cursor hidden, its texts on their rows.
TEST(Signals, StopThatTheSystemRefusesLeavesTheRunAsItWas) {
    if (!fault::have_strace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    const auto trace = pane.dir / "trace";
    pane.tmux.tmux({"respawn-pane", "-k", "-t", pane.tmux.pane(), "-c", pane.dir.path(),
                    "env TERM=screen sh -c 'strace -o trace -e trace=rt_sigreturn -e signal=TSTP,CONT " +
                        std::string{kirven_binary()} + "; echo $? > status; exec sleep 600'"});
    ASSERT_TRUE(pane.wait_for_row(3, k_wait));
    pane.tmux.send_keys({"C-z"});
    // The stop was thrown away, and the handler of the SIGCONT that the run
    // raised for it has returned.
    EXPECT_TRUE(wait_until([&] {
        const auto text = read_file(trace).value_or("");
        const auto continued = text.find("--- SIGCONT");
        return continued != std::string::npos && text.find("rt_sigreturn", continued) != std::string::npos;
    })) << read_file(trace).value_or("");
    EXPECT_FALSE(pane.tmux.cursor_visible());
    EXPECT_EQ(pane.settings().c_lflag & ECHO, 0U);
    pane.tmux.send_keys({"abc"}, true);
    feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.row(5), k_writing_row);
    EXPECT_EQ(pane.row(7), result_row(0));
}

// Neither Ctrl-C nor Ctrl-\\ ends a run, nor does Ctrl-S stop its output
// until Ctrl-Q (the terminal's flow control is off for the run); afterwards
// the flow control is the user's again.
TEST(Signals, ControlKeysDoNotStopARun) {
    Pane pane;
    start_waiting_run(pane);
    pane.tmux.send_keys({"C-c"});
    pane.tmux.send_keys({"C-\\"});
    pane.tmux.send_keys({"C-s"});
    EXPECT_TRUE(pane.still_waiting());
    finish_waiting_run(pane);
    for (const auto& text : pane.tmux.screen()) {
        EXPECT_EQ(text.find('^'), std::string::npos) << text;
    }
    EXPECT_NE(pane.settings().c_iflag & IXON, 0U) << "flow control left off";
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

}  // namespace
}  // namespace kirven::test
