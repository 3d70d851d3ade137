// Plain lines on terminals of every narrow width: standard output in a file,
// the terminal (a tmux pane whose width is set with stty) giving W. The only
// line end that W decides comes before the row count, which follows the
// 23-character label at output column 24: it fits, with its two blanks, only
// from W = 26 on. Past column W nothing of the line is left, so below 23
// columns the line end is needed all the more.
#include <gtest/gtest.h>

#include <string>

#include "blackbox.h"
#include "pane.h"

namespace kirven::test {
namespace {

TEST(NarrowLines, RowCountStartsANewLineWhenItDoesNotFit) {
    if (!have_command("tmux")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    Pane pane;
    write_file(pane.dir / "POP.TXT", records(4) + records(1, '\x1f'));
    for (int width = 1; width <= 30; ++width) {
        SCOPED_TRACE("W = " + std::to_string(width));
        const std::string status = "status." + std::to_string(width);
        const std::string out = "out." + std::to_string(width);
        std::string line = "stty cols " + std::to_string(width) + "; ";
        line += kirven_binary();
        line += " </dev/null >" + out;
        line += "; echo $? >" + status + "; stty cols 80";
        pane.tmux.type_line(line);
        ASSERT_TRUE(pane.tmux.wait_for_file(pane.dir / status));
        ASSERT_TRUE(wait_until([&] { return read_file(pane.dir / status).value_or("") == "0\n"; }));
        const auto expected = width <= 25 ? normal_output_wrapped(4) : normal_output(4);
        EXPECT_EQ(read_file(pane.dir / out), expected);
    }
}

}  // namespace
}  // namespace kirven::test
