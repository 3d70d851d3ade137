// The end of a failed run on a real terminal (tmux panes of 80 x 25): where
// the report and the key prompt stand, the hidden cursor while the prompt
// waits, which keys end the wait and what they leave behind, and the cases
// in which there is no prompt at all. The failures are made by the file
// system: POP.TXT a directory (75 in POPRECS), or a FIFO that the test
// feeds, so that keys can be typed while the program is still counting.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "pane.h"

namespace kirven::testing {
namespace {

TEST(KeyPrompt, ReportAndPromptBelowTheOutputAndTheKeyNotShown) {
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run();
    pane.expect_prompt_after(k_pop_is_directory);
    EXPECT_FALSE(pane.tmux.cursor().visible);
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    EXPECT_EQ(pane.row(8), k_prompt);
    pane.expect_shell_on_row_9();
}

// Keys typed while the program counts wait unseen and are thrown away by the
// prompt; the one typed at the prompt ends it.
TEST(KeyPrompt, KeyTypedBeforeThePromptDoesNotEndTheWait) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    pane.run();
    ASSERT_TRUE(pane.wait_for_row(3, k_wait));
    pane.tmux.send_keys({"a", "b", "Enter"});
    // Record 1 ends the count at 0; the count file is a directory.
    feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
    ASSERT_TRUE(pane.wait_for_row(10, k_prompt)) << pane.row(10);
    EXPECT_EQ(pane.row(5), "Writing to KIRVEN.DAT ...");
    EXPECT_EQ(pane.row(8), "Path/File access error in module KIRVEN   at address 0F2C:0063");
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"q"}, true);
    EXPECT_EQ(pane.status(), 75);
    const auto rows = pane.tmux.screen();
    for (const auto& text : rows) {
        EXPECT_EQ(text.find("ab"), std::string::npos) << text;
    }
}

// Ctrl-C is a key like any other at the prompt; an arrow key's bytes all go
// with it, none are left for the shell.
TEST(KeyPrompt, ControlKeysEndTheWaitAndLeaveNothingBehind) {
    for (const char* key : {"C-c", "Up", "F5", "C-z", "C-\\"}) {
        SCOPED_TRACE(key);
        Pane pane;
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        pane.run();
        ASSERT_TRUE(pane.wait_for_row(8, k_prompt)) << pane.row(8);
        pane.tmux.send_keys({key});
        EXPECT_EQ(pane.status(), 75);
        pane.expect_shell_on_row_9();
        // Anything left over would come before the shell's next command.
        pane.tmux.type_line("echo left-$((6*7))");
        EXPECT_TRUE(pane.wait_for_row(10, "left-42")) << pane.row(9) << " / " << pane.row(10);
    }
}

TEST(KeyPrompt, NoPromptWhenStandardInputIsRedirected) {
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run("< /dev/null");
    EXPECT_EQ(pane.status(), 75);
    EXPECT_TRUE(pane.wait_for_row(7, "$")) << pane.row(7);
    EXPECT_EQ(pane.row(6), k_pop_is_directory);
    for (const auto& text : pane.tmux.screen()) {
        EXPECT_EQ(text.find(k_prompt), std::string::npos);
    }
    EXPECT_TRUE(pane.tmux.cursor().visible);
}

TEST(KeyPrompt, NoPromptWhenStandardOutputIsRedirected) {
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run("> out.txt");
    EXPECT_EQ(pane.status(), 75);
    EXPECT_EQ(read_file(pane.dir / "out.txt"),
              k_counting + "\r\n\r\n" + k_wait + "\r\n\r\n\r\n" + k_pop_is_directory + "\r\n");
    for (const auto& text : pane.tmux.screen()) {
        EXPECT_EQ(text.find(k_prompt), std::string::npos);
    }
    EXPECT_TRUE(wait_until([&] { return pane.tmux.cursor().visible; }));
}

}  // namespace
}  // namespace kirven::testing
