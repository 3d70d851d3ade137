// The built binary in real directories: standard output's bytes, the count
// file and the exit status.
#include <gtest/gtest.h>

#include "process.h"

namespace kirven::testing {
namespace {

const std::string k_head =
    "Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\n";
const std::string k_writing = "Writing to KIRVEN.DAT ...\r\n\r\n";

TEST(Blackbox, NormalRunRedirected) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(2) + records(1, '\x1f'));
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, k_head + k_writing + "The number of rows was  2 \r\n");
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), " 2 \r\n");
}

}  // namespace
}  // namespace kirven::testing
