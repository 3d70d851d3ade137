// Standard output on another terminal's device: that is redirected output,
// as a file is. The plain lines go there, and the run's own terminal is the
// screen, which is only cleared.
#include <gtest/gtest.h>

#include <string>

#include "blackbox.h"
#include "pane.h"

namespace kirven::test {
namespace {

TEST(OtherTerminal, GetsThePlainLinesAndTheOwnTerminalIsCleared) {
    if (!have_command("tmux")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    Pane pane;
    write_file(pane.dir / "POP.TXT", records(2));
    // A second session of the same server, so that the pane's own session
    // and its current window stay as they are: its terminal device is the
    // other terminal.
    const std::string own = pane.tty();
    auto created = pane.tmux.tmux({"new-session", "-d", "-s", "other", "-x", "80", "-y", "25", "-P", "-F",
                                   "#{pane_id} #{pane_tty}", "cat > /dev/null"});
    created.erase(created.find_last_not_of('\n') + 1);
    const auto blank = created.find(' ');
    ASSERT_NE(blank, std::string::npos) << created;
    const std::string other_pane = created.substr(0, blank);
    const std::string other = created.substr(blank + 1);
    ASSERT_NE(other, own);
    ASSERT_EQ(pane.tty(), own);

    pane.tmux.type_line("echo JUNK; " + std::string{kirven_binary()} + " >" + other + "; echo $? >status");
    ASSERT_TRUE(pane.tmux.wait_for_file(pane.dir / "status"));
    ASSERT_TRUE(wait_until([&] { return read_file(pane.dir / "status").value_or("") == "0\n"; }));
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(2));

    // The own terminal was cleared: the junk is gone, and the shell's prompt follows on row 1.
    EXPECT_TRUE(wait_until([&] { return pane.row(1).starts_with("$"); })) << pane.row(1);
    for (const auto& row : pane.tmux.screen()) {
        EXPECT_EQ(row.find("JUNK"), std::string::npos) << row;
    }
    EXPECT_TRUE(pane.tmux.cursor_visible());
    // The other terminal shows the lines.
    const auto shown = [&] {
        const auto rows = pane.tmux.tmux({"capture-pane", "-p", "-t", other_pane});
        return rows.find(result_row(2)) != std::string::npos;
    };
    EXPECT_TRUE(wait_until(shown));
}

}  // namespace
}  // namespace kirven::test
