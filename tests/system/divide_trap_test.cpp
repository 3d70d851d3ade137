// Divide-error traps (SIGFPE): during a run, error 11 where the module
// resumes, at each of the 18 statements (gdb) and while the run waits in an
// open; in the last step of the program end, the fatal trap report and status
// 255, and the key prompt after it when the run had raised an error. Below
// them, the handlers themselves in a child process: the fatal trap report and
// its status, the terminal put back, and the run's note.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "expected.h"
#include "pane.h"
#include "program/sites.h"
#include "support/platform/dos.h"
#include "support/platform/terminal_posix.h"

namespace kirven::test {
namespace {

// The trap comes while the run waits in the open of POP.TXT (a FIFO without
// a writer): it is taken once that open returns, at the open's address, and
// the record is never read, so the test only opens the writing end.
TEST(DivideTrap, TrapDuringARunIsDivisionByZero) {
    Pane pane;
    start_waiting_run(pane);
    // Asleep, past the wait notice: in the open.
    ASSERT_TRUE(wait_until([&] { return pane.process_state() == 'S'; }));
    ASSERT_EQ(::kill(pane.pid(), SIGFPE), 0);
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    pane.expect_prompt_after(report_row(11, program::sites::k_poprecs_open));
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
        const auto fatal = std::find(rows.begin(), rows.end(), std::string{k_text_fatal_error});
        const auto at = static_cast<std::size_t>(fatal - rows.begin()) + row;
        return fatal != rows.end() && at < rows.size() ? rows[at] : std::string{"(none)"};
    };
    ASSERT_TRUE(wait_until([&] { return after_report(1) == std::string{k_text_fatal_cause}; })) << after_report(1);
    if (c.prompt) {
        EXPECT_TRUE(wait_until([&] { return after_report(3) == k_prompt; })) << after_report(3);
        // Another trap while the prompt waits for its key (the program is
        // strace's child) is held off until the process ends. (Under an
        // emulator /proc shows the emulator's own calls, not the wait.)
        if (!k_emulated) {
            ASSERT_TRUE(wait_until([&] { return sleeps_in_poll(pane.child_pid(), true); }));
            ASSERT_EQ(::kill(pane.child_pid(), SIGFPE), 0);
        }
        EXPECT_TRUE(pane.still_waiting());
        pane.tmux.send_keys({"x"}, true);
    }
    EXPECT_EQ(pane.status(), 255);
    const auto rows = pane.tmux.screen();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string{k_text_fatal_error}), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), k_prompt), (first_prompt ? 1 : 0) + (c.prompt ? 1 : 0));
    pane.expect_terminal_usable();
}

INSTANTIATE_TEST_SUITE_P(DivideTrap, DivideErrorInTheLastStep,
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
    EXPECT_TRUE(out.ends_with(report(11, c.site))) << out;
}

using namespace program::sites;

INSTANTIATE_TEST_SUITE_P(DivideTrap, DivideErrorAtEveryStatement,
                         ::testing::Values(Statement{"kirven_1_clear_screen", k_kirven_clear, "clear_screen"},
                                           Statement{"kirven_2_counting_message", k_kirven_counting, "print"},
                                           Statement{"kirven_3_empty_line", k_kirven_blank_1, "print"},
                                           Statement{"plswait_wait_notice", k_plswait_notice, "print"},
                                           Statement{"plswait_empty_line", k_plswait_blank, "print"},
                                           Statement{"poprecs_open", k_poprecs_open, "open"},
                                           Statement{"poprecs_field", k_poprecs_field, "field"},
                                           Statement{"poprecs_record_read", k_poprecs_get, "get"},
                                           Statement{"poprecs_close", k_poprecs_close, "close"},
                                           Statement{"kirven_6_writing_message", k_kirven_writing, "print"},
                                           Statement{"kirven_7_empty_line", k_kirven_blank_2, "print"},
                                           Statement{"kirven_8_open", k_kirven_open, "open"},
                                           Statement{"kirven_9_select_channel", k_kirven_select, "print_channel"},
                                           Statement{"kirven_9_print_count", k_kirven_print_count, "print"},
                                           Statement{"kirven_10_close", k_kirven_close, "close"},
                                           Statement{"kirven_11_result_label", k_kirven_label, "print"},
                                           Statement{"kirven_12_result_count", k_kirven_result, "print"},
                                           Statement{"kirven_13_normal_end", k_kirven_end, "end"}),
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
        posix_terminal::install_fatal_trap(k_fatal_report, "", "", 255);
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
             posix_terminal::install_fatal_trap(k_fatal_report, "", "", 255);
             ::kill(::getpid(), SIGFPE);
         }},
        {"faulting division during the run",
         [] {
             posix_terminal::install_fatal_trap(k_fatal_report, "", "", 255);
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
        EXPECT_EQ(child.out, k_fatal_report);
    }
}

// The fatal trap's report for a faulting division during the run also puts
// the terminal back as the run found it: the screen's restore sequence
// reaches the terminal, and its settings are the user's again (echo on).
TEST(DivideTrap, FatalReportPutsTheTerminalBack) {
    std::string device;
    const int master = open_pseudo_terminal(device);
    ASSERT_GE(master, 0);
    // Held open here too, so that the terminal's settings can be read once the child has gone.
    const int terminal = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    const auto child = in_child([&device] {
        // A session of its own, whose controlling terminal (in whose
        // foreground the child is) is the pseudo-terminal.
        ::setsid();
        const int tty = ::open(device.c_str(), O_RDWR);
        posix_terminal::quiet_input(tty);
        posix_terminal::set_screen_sequences(tty, "<restore>", "", 0);
        posix_terminal::install_fatal_trap(k_fatal_report, "", "", 255);
        posix_terminal::install_run_trap();
        divide_fault();
        ::_exit(3);
    });
    EXPECT_EQ(child.status, 255);
    EXPECT_EQ(child.out, k_fatal_report);
    termios mode{};
    ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0U);
    char bytes[64];
    const ssize_t got = ::read(master, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "<restore>");
    ::close(terminal);
    ::close(master);
}

// The fatal trap's key prompt in the background of its terminal: its wait
// stops the process, as any program's use of its terminal from there does,
// until the job is brought back; it does not give the wait up. The terminal
// is a pseudo-terminal of a session of the child's own, in whose background
// a second process group takes the trap.
TEST(DivideTrap, FatalPromptInTheBackgroundWaitsStopped) {
    const auto child = in_child([] {
        const auto [master, terminal] = new_session_on_pseudo_terminal();
        if (terminal < 0) {
            ::_exit(3);
        }
        const pid_t taker = ::fork();
        if (taker == 0) {
            ::setpgid(0, 0);
            ::dup2(terminal, STDIN_FILENO);
            std::signal(SIGTTOU, SIG_DFL);
            const std::string prompt = "\r\n" + k_prompt;
            posix_terminal::install_fatal_trap(k_fatal_report, prompt, "\r\n", 255);
            ::kill(::getpid(), SIGFPE);
            ::_exit(4);
        }
        ::setpgid(taker, taker);
        int status = 0;
        ::waitpid(taker, &status, WUNTRACED);
        const bool stopped = WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTOU;
        ::kill(taker, SIGKILL);
        ::waitpid(taker, nullptr, 0);
        ::_exit(stopped ? 0 : 5);
    });
    EXPECT_EQ(child.status, 0);
}

// Once the screen has ended, a signal that ends the process (at the fatal
// trap's key prompt, the one wait after the run's end) writes none of the
// screen's sequences: the terminal is the shell's again, and the sequence
// that put the screen's changes back could move its cursor. On a
// pseudo-terminal of a session of the child's own, whose foreground the
// process is.
TEST(DivideTrap, EndingSignalAfterTheScreenEndedWritesNothing) {
    const auto child = in_child([] {
        const auto [master, terminal] = new_session_on_pseudo_terminal();
        if (terminal < 0) {
            ::_exit(3);
        }
        const pid_t ender = ::fork();
        if (ender == 0) {
            posix_terminal::install_signal_handlers();
            posix_terminal::set_screen_sequences(terminal, "<restore>", "<resume>", 64);
            posix_terminal::clear_screen_sequences();
            ::raise(SIGTERM);
            ::_exit(4);
        }
        int status = 0;
        ::waitpid(ender, &status, 0);
        char buffer[64];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
            ::_exit(5);
        }
        ::_exit(got > 0 ? 6 : 0);
    });
    EXPECT_EQ(child.status, 0);
}

// The run's end gives the interrupt and quit signals back the actions that
// the caller left them, which the run had ignored: from then on (at the
// fatal trap's key prompt, the one wait after it) they act as for any
// program. Both are left at their default action here.
TEST(DivideTrap, RunsEndGivesInterruptAndQuitTheirActionsBack) {
    for (const int sig : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        const auto child = in_child([sig] {
            std::signal(sig, SIG_DFL);
            auto& services = dos::system_services();
            services.break_off();
            services.break_restore();
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            ::_exit(now.sa_handler == SIG_DFL ? 0 : 5);
        });
        EXPECT_EQ(child.status, 0);
    }
}

}  // namespace
}  // namespace kirven::test
