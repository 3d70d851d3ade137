// The handlers that stand in for the divide-error interrupt on POSIX.
//
// No statement of the program divides, so a SIGFPE during the run comes
// from outside (kill). Its handler only notes it; the run takes the note
// after the operation in hand returns and raises the error there, at the
// place where the module resumes. Nothing is thrown or jumped out of a
// handler, so no state of the run is left half changed. A SIGFPE from a
// faulting instruction cannot be resumed (it would fault again), and outside
// the run there is nothing to take the note; both get the fatal trap report
// written by the handler itself.
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "support/platform/dos.h"
#include "support/platform/handlers_posix.h"
#include "support/platform/terminal_posix.h"

namespace kirven::posix_terminal {

namespace {

// Written by the program's own thread only while the handled signals are
// blocked; the fatal trap's handler reads them.
Sequence g_fatal_report;
Sequence g_fatal_prompt;
Sequence g_fatal_prompt_end;
volatile sig_atomic_t g_fatal_status = 255;
// Set by the run's handler, cleared by the run when it takes the trap.
volatile sig_atomic_t g_trap_noted = 0;

[[noreturn]] void fatal_trap() {
    write_all(STDOUT_FILENO, g_fatal_report);
    if (g_fatal_prompt.length > 0) {
        // The key prompt of a failed run. The handler runs with the signals
        // that end or stop the process blocked; while it waits they act again.
        sigset_t waiting;
        sigemptyset(&waiting);
        add_handled(waiting);
        sigdelset(&waiting, SIGFPE);
        sigaddset(&waiting, SIGTTOU);
        sigprocmask(SIG_UNBLOCK, &waiting, nullptr);
        write_all(STDOUT_FILENO, g_fatal_prompt);
        dos::key_prompt_pause();
        read_key(STDIN_FILENO);
        write_all(STDOUT_FILENO, g_fatal_prompt_end);
    }
    undo_changes();
    _exit(g_fatal_status);
}

void on_fatal_trap(int /*sig*/) { fatal_trap(); }

void on_run_trap(int /*sig*/, siginfo_t* info, void* /*context*/) {
    // A positive code names the faulting instruction's kind (FPE_INTDIV...);
    // kill, sigqueue and tgkill give codes of zero and below.
    if (info != nullptr && info->si_code > 0) {
        fatal_trap();
    }
    g_trap_noted = 1;
}

}  // namespace

void install_fatal_trap(std::string_view report, std::string_view prompt, std::string_view prompt_end, int status) {
    BlockedSignals blocked;
    copy_sequence(g_fatal_report, report);
    copy_sequence(g_fatal_prompt, prompt);
    copy_sequence(g_fatal_prompt_end, prompt_end);
    g_fatal_status = status;
    install(SIGFPE, on_fatal_trap);
}

void install_run_trap() {
    BlockedSignals blocked;
    g_trap_noted = 0;
    struct sigaction action {};
    action.sa_sigaction = on_run_trap;
    // No SA_RESTART: a trap ends the wait of the key prompt.
    action.sa_flags = SA_SIGINFO;
    install(SIGFPE, action);
}

bool trap_pending() { return g_trap_noted != 0; }

const volatile sig_atomic_t* trap_flag() { return &g_trap_noted; }

bool take_trap() {
    if (g_trap_noted == 0) {
        return false;
    }
    g_trap_noted = 0;
    return true;
}

}  // namespace kirven::posix_terminal
