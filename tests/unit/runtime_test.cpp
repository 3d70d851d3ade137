// Whole runs of the program against the in-memory DOS: the bytes on standard
// output, the count file, the DOS calls made, the reports and the program end.
#include "support/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "expected.h"
#include "fake_dos.h"
#include "program/modules.h"
#include "program/sites.h"

namespace kirven::test {
namespace {

using dos::Failure;

const std::string k_pop = FakeDos::path("POP.TXT");
const std::string k_dat = FakeDos::path("KIRVEN.DAT");

struct ProgramRun {
    FakeDos dos;
    NoScreen screen;
    int status = -1;

    int go() {
        Runtime runtime{dos, screen};
        status = runtime.run(program::kirven_main);
        return status;
    }
};

TEST(ProgramRun, NormalRunWritesTheCountAndTheLines) {
    ProgramRun run;
    run.dos.files[k_pop].bytes = records(3) + "\x1a";
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.dos.stdout_bytes, normal_output(3));
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 3 \r\n");
    EXPECT_EQ(run.dos.open_handles(), 0);
    EXPECT_EQ(run.dos.keys_read, 0);
}

// As plain lines, each item is placed by the line-width test from the
// column that the items before it left, a line end put before one of them
// included: it starts the new line's count.
TEST(ProgramRun, PlainLinesPlaceEachItemFromTheColumnBeforeIt) {
    ProgramRun run;
    Runtime runtime{run.dos, run.screen};
    const int status = runtime.run([](Runtime& rt) {
        rt.print(program::sites::k_kirven_counting, std::string(50, 'a'), End::none);
        rt.print(program::sites::k_kirven_counting, std::string(40, 'b'), End::none);
        rt.print(program::sites::k_kirven_counting, std::string(30, 'c'), End::line);
        rt.end(program::sites::k_kirven_end);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.dos.stdout_bytes,
              std::string(50, 'a') + "\r\n" + std::string(40, 'b') + std::string(30, 'c') + "\r\n");
}

// An old count file, longer than the line: after the row counter's close of
// POP.TXT, the current directory is asked for, the count file opened for
// writing, its device information asked for, the file cut to nothing (a
// write of 0 bytes), the line written in one write, the file positioned at
// its end and closed; nothing else.
TEST(ProgramRun, CountFileIsOpenedForWritingCutWrittenAndSeekedToItsEnd) {
    ProgramRun run;
    run.dos.files[k_dat].bytes = std::string(600, 'x');
    run.go();
    // Everything after the row counter's close of POP.TXT.
    const auto& log = run.dos.log;
    const auto last_pop_close = std::find(log.rbegin(), log.rend(), "close " + k_pop).base();
    const std::vector<std::string> dat_calls(last_pop_close, log.end());
    const std::vector<std::string> expected{"directory", "open " + k_dat + " 1", "info", "write 0", "write 5",
                                            "seek 2",    "close " + k_dat};
    EXPECT_EQ(dat_calls, expected);
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 0 \r\n");
}

TEST(ProgramRun, MissingFilesAreCreated) {
    ProgramRun run;
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.dos.files.count(k_pop), 1U);
    EXPECT_EQ(run.dos.files[k_pop].bytes, "");
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 0 \r\n");
}

TEST(ProgramRun, RowCountWrapsToBadRecordNumber) {
    ProgramRun run;
    run.dos.files[k_pop].bytes = records(32767);
    EXPECT_EQ(run.go(), 63);
    EXPECT_EQ(run.dos.stdout_bytes, k_head + report(63, program::sites::k_poprecs_get));
    EXPECT_EQ(run.dos.files.count(k_dat), 0U);
    // Channel 42 was left open by the failed read; the program end closed it.
    EXPECT_EQ(run.dos.open_handles(), 0);
}

TEST(ProgramRun, LargestCount) {
    ProgramRun run;
    run.dos.files[k_pop].bytes = records(32766) + records(1, '\x1f');
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 32766 \r\n");
}

TEST(ProgramRun, KeyPromptOnlyOnAConsole) {
    struct Case {
        bool out_console, in_console;
        int keys;
    };
    for (const auto c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        ProgramRun run;
        run.dos.stdout_console = c.out_console;
        run.dos.stdin_console = c.in_console;
        run.dos.files[k_pop].bytes = records(32767);
        run.go();
        EXPECT_EQ(run.dos.keys_read, c.keys);
        const bool prompted = run.dos.console_bytes.find(k_prompt_line) != std::string::npos;
        EXPECT_EQ(prompted, c.keys == 1);
    }
}

TEST(ProgramRun, FailingCloseAtTheProgramEndGivesASecondReport) {
    ProgramRun run;
    run.dos.files[k_pop].bytes = records(2);
    // The read of record 2 fails; then the program end's close of channel 42 fails too.
    run.dos.inject(dos::Call::read, 2, Failure::error(31));
    run.dos.inject(dos::Call::close, 1, Failure::error(31), dos::extended::sharing_violation);
    EXPECT_EQ(run.go(), 70);
    EXPECT_EQ(run.dos.console_bytes,
              report(75, program::sites::k_poprecs_get) + report(70, program::sites::k_poprecs_get));
    EXPECT_EQ(run.dos.open_handles(), 0);
}

TEST(ProgramRun, StartUpRefusals) {
    struct Case {
        dos::Version version;
        std::size_t memory;
        std::string output;
    };
    const Case cases[] = {
        {{1, 10}, SIZE_MAX, ""},                                // under 2.0: silent end
        {{2, 0}, SIZE_MAX, refusal_line(k_text_requires_dos)},  // 2.00 to 2.09
        {{2, 9}, SIZE_MAX, refusal_line(k_text_requires_dos)},
        {{3, 30}, 1024, "\r\nOut of memory\r\n"},
        {{3, 30}, k_memory_needed - 1, "\r\nOut of memory\r\n"},  // a byte short
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.dos.dos_version = c.version;
        run.dos.memory = c.memory;
        EXPECT_EQ(run.go(), 1);
        EXPECT_EQ(run.dos.stdout_bytes, c.output);
        EXPECT_TRUE(run.dos.log.empty());
        EXPECT_FALSE(run.dos.break_is_off);
        // Under 2.0 nothing is changed; otherwise the fatal trap handler
        // guards the way out.
        EXPECT_EQ(run.dos.trap_handler, c.version.major < 2 ? "" : "fatal");
    }
    // DOS 2.10 and the memory needed, to the byte: the run goes on.
    ProgramRun run;
    run.dos.dos_version = {2, 10};
    run.dos.memory = k_memory_needed;
    EXPECT_EQ(run.go(), 0);
}

// Memory that runs out inside a statement is error 7 at that statement's
// call site; the run then ends as after any error, its files closed.
TEST(ProgramRun, OutOfMemoryInAStatementIsErrorSevenThere) {
    struct Case {
        dos::Call call;  // the service that finds no memory
        int occurrence;
        CallSite site;
        std::string before;  // standard output before the report
        bool count_file;     // the count file exists afterwards
    };
    const Case cases[] = {
        {dos::Call::directory, 1, program::sites::k_poprecs_open, k_head, false},  // qualifying POP.TXT
        {dos::Call::read, 2, program::sites::k_poprecs_get, k_head, false},        // the second record
        {dos::Call::create, 1, program::sites::k_kirven_open, k_head + k_writing, false},
        {dos::Call::write, 2, program::sites::k_kirven_close, k_head + k_writing, true},  // the count line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FakeDos::call_name(c.call) + " " + std::to_string(c.occurrence));
        ProgramRun run;
        run.dos.files[k_pop].bytes = records(3);
        run.dos.inject_out_of_memory(c.call, c.occurrence);
        EXPECT_EQ(run.go(), 7);
        EXPECT_EQ(run.dos.stdout_bytes, c.before + report(7, c.site));
        EXPECT_EQ(run.dos.files.contains(k_dat), c.count_file);
        EXPECT_EQ(run.dos.open_handles(), 0);
    }
}

TEST(ProgramRun, BreakIsOffOnlyDuringTheRun) {
    ProgramRun run;
    EXPECT_EQ(run.go(), 0);
    EXPECT_FALSE(run.dos.break_is_off);
}

// The trap handler in force while the main module runs.
FakeDos* g_watched = nullptr;
std::string g_handler_in_main;

TEST(ProgramRun, RunHandlerOnlyWhileTheRunIsOn) {
    ProgramRun run;
    g_watched = &run.dos;
    Runtime runtime{run.dos, run.screen};
    const int status = runtime.run([](Runtime& rt) {
        g_handler_in_main = g_watched->trap_handler;
        rt.end(program::sites::k_kirven_end);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_handler_in_main, "run");
    EXPECT_EQ(run.dos.trap_handler, "fatal");
    EXPECT_EQ(run.dos.fatal_report, k_fatal_report);
    EXPECT_EQ(run.dos.stdout_bytes, "");
}

// A trap is taken when the statement in hand returns: error 11 at its call,
// the place where the module resumes.
TEST(ProgramRun, TrapIsDivisionByZeroWhereTheModuleResumes) {
    struct Case {
        int look = 0;  // the statement, counted from the clear screen, during which it comes
        CallSite site{};
    };
    const Case cases[] = {
        {1, program::sites::k_kirven_clear},         // clear screen
        {4, program::sites::k_plswait_notice},       // the wait notice
        {8, program::sites::k_poprecs_get},          // reading record 1
        {14, program::sites::k_kirven_print_count},  // printing into the count file
        {18, program::sites::k_kirven_end},          // the normal end
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.dos.trap_at_look = c.look;
        EXPECT_EQ(run.go(), 11) << c.look;
        EXPECT_EQ(run.dos.console_bytes, report(11, c.site)) << c.look;
        EXPECT_EQ(run.dos.open_handles(), 0) << c.look;
    }
    // The count file that the failed print statement left open is written
    // out by the program end.
    ProgramRun run;
    run.dos.trap_at_look = 14;
    run.go();
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 0 \r\n");
}

// After the last statement the program end still has the run's handler: a
// trap there turns the normal end into an error end, prompt included.
TEST(ProgramRun, TrapDuringTheProgramEndGivesAReportAndThePrompt) {
    ProgramRun run;
    run.dos.stdout_console = true;
    run.dos.stdin_console = true;
    run.dos.trap_at_look = 19;
    EXPECT_EQ(run.go(), 11);
    EXPECT_EQ(run.dos.console_bytes, report(11, program::sites::k_kirven_end) + k_prompt_line);
    EXPECT_EQ(run.dos.keys_read, 1);
    EXPECT_EQ(run.dos.files[k_dat].bytes, " 0 \r\n");
}

// A trap that comes in while the key prompt waits is taken once the wait is
// over: a report of error 11 at the program end's location, and the prompt
// again. (The trap comes before the run's last look at the flag, the one
// after the prompt, which a first run counts.)
TEST(ProgramRun, TrapDuringTheKeyPromptIsTakenAfterIt) {
    const auto prepare = [](ProgramRun& run) {
        run.dos.stdout_console = true;
        run.dos.stdin_console = true;
        run.dos.files[k_pop].bytes = records(3);
        // The count file's open.
        run.dos.inject(dos::Call::open, 2, Failure::error(dos::code::access_denied));
    };
    ProgramRun counted;
    prepare(counted);
    EXPECT_EQ(counted.go(), 75);
    ProgramRun run;
    prepare(run);
    run.dos.trap_at_look = counted.dos.trap_looks;
    EXPECT_EQ(run.go(), 11);
    const std::string prompt = k_prompt_line;
    EXPECT_EQ(run.dos.console_bytes,
              report(75, program::sites::k_kirven_open) + prompt + report(11, program::sites::k_kirven_open) + prompt);
    EXPECT_EQ(run.dos.keys_read, 2);
}

// The fatal trap handler that guards the last step of the program end
// carries the key prompt only after an error, and only where the program
// end would show one.
TEST(ProgramRun, FatalTrapOfTheLastStepPromptsOnlyAfterAnError) {
    struct Case {
        bool error;  // KIRVEN.DAT cannot be opened: 75
        bool stdin_console;
        bool stdout_console;
        std::string prompt;
    };
    const std::string prompt = k_prompt_line;
    const Case cases[] = {
        {true, true, true, prompt},  // a failed run on the console
        {false, true, true, ""},     // the normal end
        {true, false, true, ""},     // standard input redirected
        {true, true, false, ""},     // standard output redirected
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.dos.stdin_console = c.stdin_console;
        run.dos.stdout_console = c.stdout_console;
        if (c.error) {
            run.dos.inject(dos::Call::open, 2, Failure::error(dos::code::access_denied));
        }
        EXPECT_EQ(run.go(), c.error ? 75 : 0);
        EXPECT_EQ(run.dos.trap_handler, "fatal");
        EXPECT_EQ(run.dos.fatal_report, k_fatal_report);
        EXPECT_EQ(run.dos.fatal_prompt, c.prompt) << c.error << c.stdin_console << c.stdout_console;
    }
}

}  // namespace
}  // namespace kirven::test
