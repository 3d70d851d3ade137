// Memory that runs short, for real: limits set with prlimit on the built
// binary, and a terminal that reports the largest size there is.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <string>

#include "blackbox.h"
#include "pane.h"

namespace kirven::test {
namespace {

// What a run under a limit came to.
enum class Outcome { not_started, refused, ran };

struct Limited {
    Outcome outcome;
    int status;
};

// Runs the binary in a directory of its own under prlimit's option at
// limit_kib, and checks what each outcome must leave: a run that does not
// start (the kernel's SIGSEGV when it cannot even map the binary, or the C
// library's or dynamic loader's 127, or a SIGSEGV inside the C library's
// own start-up) shows nothing and touches nothing; the refusal is
// "Out of memory" and status 1, with nothing touched; a run is the normal
// run of an empty POP.TXT. It never ends any other way. strace_log, where
// given, traces the run into it.
Limited run_limited(const std::string& option, int limit_kib, const std::string& strace_log = "") {
    SCOPED_TRACE(option + "=" + std::to_string(limit_kib) + " KiB");
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    if (!strace_log.empty()) {
        options.wrapper = {"strace", "-qq", "-o", strace_log};
    }
    options.wrapper.insert(options.wrapper.end(), {"prlimit", option + "=" + std::to_string(limit_kib * 1024), "--"});
    const auto result = run_kirven(options);
    if (result.status == 127 || result.status == 128 + SIGSEGV) {
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(read_file(dir / "POP.TXT"));
        return {Outcome::not_started, result.status};
    }
    if (result.status == 1) {
        EXPECT_EQ(result.out, "\r\nOut of memory\r\n");
        EXPECT_FALSE(read_file(dir / "POP.TXT"));
        EXPECT_FALSE(read_file(dir / "KIRVEN.DAT"));
        return {Outcome::refused, 1};
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, normal_output(0));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(0));
    return {Outcome::ran, result.status};
}

struct Limit {
    const char* name;
    // prlimit's option: the data segment (ulimit -d) or the address space
    // (ulimit -v).
    const char* option;
    // The manual's figures (EXIT STATUS), in KiB, for the static binary and for a
    // dynamically linked one, rounded up (a debug build needs a little more
    // address space than the release's dynamic binary): the refusal is
    // shown from the first, the run runs from the second.
    int static_refusal;
    int static_run;
    int dynamic_refusal;
    int dynamic_run;
};

void PrintTo(const Limit& c, std::ostream* out) { *out << c.name; }

class ShortMemoryLimit : public ::testing::TestWithParam<Limit> {};

// Every limit, from one under which the program cannot even be started to
// one under which it runs: it does not start, then it refuses the run, then
// it runs, in that order and at page steps around the two borders. Below
// the first border the C library cannot set itself up: the program's own
// first system call (SIGPIPE ignored) is never made, so nothing of the
// program has run. The borders lie at or below the manual's figures.
TEST_P(ShortMemoryLimit, IsTheStartUpRefusalOnceTheProgramStarts) {
    if (k_sanitized || k_emulated) {
        GTEST_SKIP() << "a sanitized or emulated binary needs more memory than any limit here";
    }
    if (!have_command("prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    const auto& c = GetParam();
    constexpr int k_page = 4;
    constexpr int k_most = 64 * 1024;
    // The smallest limit, in pages, whose outcome is at least `least`.
    const auto border = [&](Outcome least) {
        int low = 1;
        int high = k_most / k_page;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (run_limited(c.option, middle * k_page).outcome >= least) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low * k_page;
    };
    const int refusal = border(Outcome::refused);
    const int run = border(Outcome::ran);
    ASSERT_LT(refusal, run) << "no limit gave the refusal";
    for (int kib = k_page; kib < refusal - 16 * k_page; kib += refusal / 16) {
        EXPECT_EQ(run_limited(c.option, kib).outcome, Outcome::not_started) << kib << " KiB";
    }
    for (int kib = std::max(k_page, refusal - 16 * k_page); kib <= run; kib += k_page) {
        const auto expected = kib < refusal ? Outcome::not_started : kib < run ? Outcome::refused : Outcome::ran;
        EXPECT_EQ(run_limited(c.option, kib).outcome, expected) << kib << " KiB";
    }
    if (have_command("strace")) {
        const TempDir logs;
        const auto log = logs / "calls";
        ASSERT_EQ(run_limited(c.option, refusal - k_page, log).outcome, Outcome::not_started);
        const auto calls = read_file(log).value_or("");
        EXPECT_EQ(calls.find("rt_sigaction(SIGPIPE, {sa_handler=SIG_IGN"), std::string::npos)
            << "the program's own code ran under " << refusal - k_page << " KiB";
    }
    EXPECT_LE(refusal, k_static_binary ? c.static_refusal : c.dynamic_refusal);
    EXPECT_LE(run, k_static_binary ? c.static_run : c.dynamic_run);
}

INSTANTIATE_TEST_SUITE_P(Limits, ShortMemoryLimit,
                         ::testing::Values(Limit{"data_segment", "--data", 200, 320, 240, 416},
                                           Limit{"address_space", "--as", 1400, 1536, 6144, 6400}),
                         [](const auto& test) { return std::string{test.param.name}; });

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
