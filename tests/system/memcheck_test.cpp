// The real binary under valgrind's memcheck: no invalid access, no use of an
// uninitialised value, no leak, on a normal run and on error runs (one that
// fails at an open, one that fails in a close and releases the channel, one
// that leaves channel 42 for the program end), redirected and on a terminal.
#include <filesystem>

#include "fault_support.h"

namespace kirven::test {
namespace {

using namespace fault;

const std::vector<std::string> k_valgrind{"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                                          "--errors-for-leak-kinds=definite,indirect,possible"};

bool skip_reason(std::string& why) {
    if (k_sanitized) {
        why = "valgrind cannot run a binary built with AddressSanitizer; the plain build runs this test";
        return true;
    }
    if (k_static_binary) {
        why = "valgrind cannot follow the heap of a statically linked binary; the dynamic (debug) build runs this test";
        return true;
    }
    if (!have_command("valgrind")) {
        why = "valgrind is not installed";
        return true;
    }
    return false;
}

struct MemcheckCase {
    const char* name;
    void (*lay_out)(const TempDir&);
    int status;
};

const MemcheckCase k_cases[] = {
    {"NormalRun", [](const TempDir& dir) { write_file(dir / "POP.TXT", records(5) + records(1, '\0')); }, 0},
    {"MissingFilesCreated", [](const TempDir&) {}, 0},
    // The open fails: 75 before any channel exists.
    {"OpenFails", [](const TempDir& dir) { std::filesystem::create_directory(dir / "POP.TXT"); }, 75},
    // The close of the count file fails: the channel is released before the report.
    {"CloseFails",
     [](const TempDir& dir) {
         write_file(dir / "POP.TXT", records(2));
         std::filesystem::create_symlink("/dev/full", dir / "KIRVEN.DAT");
     },
     57},
    // 32767 rows: 63 with channel 42 still open, closed by the program end.
    {"ReadFailsChannelLeftOpen", [](const TempDir& dir) { write_file(dir / "POP.TXT", records(32767)); }, 63},
};

class Memcheck : public ::testing::TestWithParam<MemcheckCase> {};

void PrintTo(const MemcheckCase& c, std::ostream* out) { *out << c.name; }

TEST_P(Memcheck, RedirectedRunIsClean) {
    std::string why;
    if (skip_reason(why)) {
        GTEST_SKIP() << why;
    }
    TempDir dir;
    GetParam().lay_out(dir);
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = k_valgrind;
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, GetParam().status) << "valgrind's report:\n" << result.err;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, Memcheck, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<MemcheckCase>& param) {
                             return std::string(param.param.name);
                         });

// On a terminal the screen code runs too: terminfo, the cell runs, the
// scroll region and the cursor. 40 x 6, so that the lines wrap and scroll.
TEST(MemcheckTerminal, NormalRunOnATerminalIsClean) {
    std::string why;
    if (skip_reason(why)) {
        GTEST_SKIP() << why;
    }
    if (!have_command("tmux")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    Tmux tmux(40, 6);
    std::string command = "cd " + dir.path() + " &&";
    for (const auto& word : k_valgrind) {
        command += " " + word;
    }
    command += " --log-file=" + (dir / "valgrind.log") + " " + kirven_binary() + "; echo $? > " + (dir / "status");
    tmux.type_line(command);
    ASSERT_TRUE(tmux.wait_for_file(dir / "status", std::chrono::seconds(60)));
    ASSERT_TRUE(wait_until([&] {
        const auto status = read_file(dir / "status");
        return status && status->find('\n') != std::string::npos;
    }));
    EXPECT_EQ(read_file(dir / "status"), "0\n") << "valgrind's report:\n"
                                                << read_file(dir / "valgrind.log").value_or("");
    EXPECT_EQ(read_file(dir / "valgrind.log"), "");
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), " 3 \r\n");
}

}  // namespace
}  // namespace kirven::test
