// Memory that runs short, for real: limits set with prlimit on the built
// binary, and a terminal that reports the largest size there is.
#include <gtest/gtest.h>

#include <csignal>

#include <set>
#include <string>

#include "blackbox.h"
#include "pane.h"

namespace kirven::test {
namespace {

// Every limit on the data segment, from one under which the program cannot
// even be started to one under which it runs: the program either does not
// start (the dynamic loader's status 127; a static binary's C library, which
// cannot set itself up before the program's first statement, dies of
// SIGSEGV), refuses the run with "Out of memory" and status 1 before it shows
// or touches anything, or runs normally. It never ends in an abort, and never
// stops half-way.
TEST(OutOfMemory, ShortDataLimitIsTheStartUpRefusal) {
    if (k_sanitized || k_emulated) {
        GTEST_SKIP() << "a sanitized or emulated binary needs more memory than any limit here";
    }
    if (!have_command("prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    std::set<int> statuses;
    for (int kib = 64; kib <= 4096; kib += 8) {
        SCOPED_TRACE("data limit " + std::to_string(kib) + " KiB");
        TempDir dir;
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"prlimit", "--data=" + std::to_string(kib * 1024), "--"};
        const auto result = run_kirven(options);
        statuses.insert(result.status);
        if (result.status == 127 || result.status == 128 + SIGSEGV) {
            EXPECT_FALSE(statuses.contains(1)) << "the program started under a smaller limit";
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(read_file(dir / "POP.TXT"));
        } else if (result.status == 1) {
            EXPECT_EQ(result.out, "\r\nOut of memory\r\n");
            EXPECT_FALSE(read_file(dir / "POP.TXT"));
            EXPECT_FALSE(read_file(dir / "KIRVEN.DAT"));
        } else {
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, normal_output(0));
            EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(0));
            break;
        }
    }
    EXPECT_TRUE(statuses.contains(1)) << "no limit gave the refusal";
    EXPECT_TRUE(statuses.contains(0)) << "no limit let the program run";
}

// A terminal of 65535 x 65535: the screen holds what is shown, not a cell
// for every position, so the run needs no more memory than on any other
// terminal, on the screen and with standard output in a file alike.
TEST(OutOfMemory, LargestTerminalNeedsNoMoreMemory) {
    if (k_sanitized || k_emulated) {
        GTEST_SKIP() << "a sanitized or emulated binary needs more memory than any limit here";
    }
    if (!have_command("tmux") || !have_command("prlimit")) {
        GTEST_SKIP() << "tmux or prlimit is not installed";
    }
    Pane pane;
    write_file(pane.dir / "POP.TXT", records(3));
    const std::string limited = "prlimit --as=268435456 -- " + std::string{kirven_binary()};
    pane.tmux.type_line("stty rows 65535 cols 65535; " + limited + " </dev/null >out; echo $? >status.file; " +
                        limited + " </dev/null; echo $? >status.screen; stty rows 25 cols 80");
    ASSERT_TRUE(pane.tmux.wait_for_file(pane.dir / "status.screen", std::chrono::seconds(30)));
    ASSERT_TRUE(wait_until([&] { return !read_file(pane.dir / "status.screen").value_or("").empty(); }));
    EXPECT_EQ(read_file(pane.dir / "status.file"), "0\n");
    EXPECT_EQ(read_file(pane.dir / "out"), normal_output(3));
    EXPECT_EQ(read_file(pane.dir / "status.screen"), "0\n");
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(3));
}

}  // namespace
}  // namespace kirven::test
