// Signals on a real terminal (tmux panes): SIGTERM and SIGHUP during a run
// and during the key prompt end the program by the signal with the terminal
// put back; Ctrl-Z shows the cursor while stopped and hides it again on fg;
// Ctrl-C and Ctrl-\ do not stop a run; SIGFPE during a run is error 11 where
// the module resumes. Below them, the divide-error handlers in a child
// process: the fatal trap report and its status, and the run's note.
#include <sys/syscall.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "pane.h"
#include "support/platform/posix_terminal.h"

namespace kirven::testing {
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
    int signal;
    bool at_prompt;  // else while the run waits for its population file
};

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
    EXPECT_FALSE(pane.tmux.cursor().visible);
    ASSERT_EQ(::kill(pane.pid(), c.signal), 0);
    EXPECT_EQ(pane.status(), 128 + c.signal);
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(Ending{SIGTERM, true}, Ending{SIGHUP, true}, Ending{SIGTERM, false},
                                           Ending{SIGHUP, false}),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                             return std::string{param.param.signal == SIGTERM ? "Term" : "Hup"} +
                                    (param.param.at_prompt ? "AtThePrompt" : "DuringTheRun");
                         });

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
    EXPECT_TRUE(wait_until([&] { return !pane.tmux.cursor().visible; }));
    EXPECT_TRUE(wait_until([&] { return (pane.settings().c_lflag & ECHO) == 0; }));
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

// The trap is taken when the operation in hand returns: the run waits in the
// open of POP.TXT, a FIFO, until its other end is opened, so the report names
// the call of that open.
TEST(Signals, DivideTrapDuringARunIsDivisionByZero) {
    Pane pane;
    start_waiting_run(pane);
    ASSERT_EQ(::kill(pane.pid(), SIGFPE), 0);
    feed_fifo(pane.dir / "POP.TXT", records(1));
    pane.expect_prompt_after("Division by zero in module POPRECS  at address 0F61:0031");
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 11);
    pane.expect_terminal_usable();
}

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

TEST(DivideTrap, FatalReportOutsideTheRun) {
    const auto child = in_child([] {
        posix_terminal::install_fatal_trap(k_fatal, "", "", 255);
        ::kill(::getpid(), SIGFPE);
        ::_exit(3);
    });
    EXPECT_EQ(child.status, 255);
    EXPECT_EQ(child.out, k_fatal);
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

TEST(DivideTrap, FaultingDivisionDuringTheRunGetsTheFatalReport) {
    const auto child = in_child([] {
        posix_terminal::install_fatal_trap(k_fatal, "", "", 255);
        posix_terminal::install_run_trap();
        divide_fault();
        ::_exit(3);
    });
    EXPECT_EQ(child.status, 255);
    EXPECT_EQ(child.out, k_fatal);
}

}  // namespace
}  // namespace kirven::testing
