// The system calls of a run, counted and compared with strace: one write to
// standard output per print statement and the error report in one more, all
// four lines out before the first read of a record, then one positioned read
// per record and nothing else of the system on POP.TXT; the look for
// another process's lock, which takes none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expected.h"
#include "fault_support.h"
#include "process_posix.h"

namespace kirven::test {
namespace {

// The error report reaches standard output in one write, a pipe's reader
// gets the line whole: the writes to standard output of a failed run are
// one per print statement and then the report, all in one.
TEST(SyscallBudget, ReportInOneWrite) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        const char* directory;  // made in place of this file
        std::vector<std::string> writes;
    };
    using fault::traced_write;
    const std::string line_end = traced_write("1", "\r\n");
    const Case cases[] = {
        {"POP.TXT",
         {traced_write("1", k_counting + "\r\n"), line_end, traced_write("1", k_wait + "\r\n"), line_end,
          traced_write("1", report(75, program::sites::k_poprecs_open))}},
        {"KIRVEN.DAT",
         {traced_write("1", k_counting + "\r\n"), line_end, traced_write("1", k_wait + "\r\n"), line_end,
          traced_write("1", k_writing_row + "\r\n"), line_end,
          traced_write("1", report(75, program::sites::k_kirven_open))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.directory} + " a directory");
        TempDir dir;
        std::filesystem::create_directory(dir / c.directory);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"strace", "-qq", "-s", "200", "-e", "trace=write", "-e", "signal=none", "-o", dir / "trace"};
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 75);
        std::ifstream trace(dir / "trace");
        std::vector<std::string> writes;
        std::string line;
        while (std::getline(trace, line)) {
            if (line.starts_with("write(1,")) {
                auto call = line.substr(0, line.rfind(" = "));
                call.erase(call.find_last_not_of(' ') + 1);
                writes.push_back(call);
            }
        }
        EXPECT_EQ(writes, c.writes);
    }
}

// The system calls that reach standard output and POP.TXT, in order: one
// write per print statement, all four lines before the first read of a
// record, then one positioned read per record.
TEST(SyscallBudget, OneWritePerStatementAndOneReadPerRecord) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"strace", "-qq",         "-s", "200",        "-e", "trace=write,pread64",
                       "-e",     "signal=none", "-o", dir / "trace"};
    const auto result = run_kirven(options);
    ASSERT_EQ(result.status, 0);
    std::ifstream trace(dir / "trace");
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(trace, line)) {
        // The loader's reads come before the program's first output.
        if (line.starts_with("write(1,") ||
            (!calls.empty() && (line.starts_with("pread64(") || line.starts_with("write(")))) {
            auto call = line.substr(0, line.rfind(" = "));
            call.erase(call.find_last_not_of(' ') + 1);
            // The descriptor of a file: whichever the system gave.
            if (!call.starts_with("write(1,")) {
                const auto open = call.find('(');
                call.replace(open + 1, call.find(',') - open - 1, "fd");
            }
            calls.push_back(call);
        }
    }
    const std::vector<std::string> expected{
        fault::traced_write("1", k_counting + "\r\n"),
        fault::traced_write("1", "\r\n"),
        fault::traced_write("1", k_wait + "\r\n"),
        fault::traced_write("1", "\r\n"),
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 0))",
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 363))",
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 726))",
        R"(pread64(fd, "", 363, 1089))",
        fault::traced_write("1", k_writing_row + "\r\n"),
        fault::traced_write("1", "\r\n"),
        fault::traced_write("fd", count_line(3)),
        fault::traced_write("1", k_count_said),
        fault::traced_write("1", count_line(3)),
    };
    EXPECT_EQ(calls, expected);
}

// The look for another process's locks and leases takes none of its own,
// not for an instant: no flock at all, no fcntl that sets a lock or a
// lease. (Another program's non-blocking lock, or another run's look,
// would see it and fail.)
TEST(SyscallBudget, LockLookTakesNoLock) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    write_file(dir / "KIRVEN.DAT", "old\r\n");
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"strace", "-f",          "-qq", "-y",         "-e", "trace=flock,fcntl",
                       "-e",     "signal=none", "-o",  dir / "trace"};
    ASSERT_EQ(run_kirven(options).status, 0);
    std::ifstream trace(dir / "trace");
    std::vector<std::string> taking;
    for (std::string line; std::getline(trace, line);) {
        const bool sets = line.find("F_SETLK") != std::string::npos || line.find("F_OFD_SETLK") != std::string::npos ||
                          line.find("F_SETLEASE") != std::string::npos;
        if (line.find("flock(") != std::string::npos || sets) {
            taking.push_back(line);
        }
    }
    EXPECT_EQ(taking, std::vector<std::string>{});
}

// A write-protected disk (the count file's cut refused so, as a read-only
// file system refuses it) flushes the run's own files, which hold nothing
// unwritten, and no other file of the machine: no sync, no syncfs.
TEST(SyscallBudget, WriteProtectedDiskFlushesNoOtherFile) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    write_file(dir / "KIRVEN.DAT", "old\r\n");
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"strace",
                       "-f",
                       "-qq",
                       "-e",
                       "trace=ftruncate,sync,syncfs",
                       "-e",
                       "inject=ftruncate:error=EROFS",
                       "-e",
                       "signal=none",
                       "-o",
                       dir / "trace"};
    ASSERT_EQ(run_kirven(options).status, 70);
    const auto trace = read_file(dir / "trace").value_or("");
    EXPECT_NE(trace.find("ftruncate("), std::string::npos) << "the cut never came";
    EXPECT_EQ(trace.find("sync("), std::string::npos) << trace;
    EXPECT_EQ(trace.find("syncfs("), std::string::npos) << trace;
}

}  // namespace
}  // namespace kirven::test
