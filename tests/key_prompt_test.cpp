// The end of a failed run on a real terminal (tmux panes of 80 x 25): where
// the report and the key prompt stand, the hidden cursor while the prompt
// waits, which keys end the wait and what they leave behind, and the cases
// in which there is no prompt at all. The failures are made by the file
// system: POP.TXT a directory (75 in POPRECS), or a FIFO that the test
// feeds, so that keys can be typed while the program is still counting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "process.h"

namespace kirven::testing {
namespace {

const std::string k_counting = "Counting the number of rows in the population file.";
const std::string k_wait = "Please wait ...";
const std::string k_prompt = "Hit any key to return to system";
const std::string k_pop_is_directory = "Path/File access error in module POPRECS  at address 0F61:0031";

// A shell in a pane of 80 x 25 and a directory to run kirven in. The run
// writes its pid to "pid" before the program starts, and the shell writes
// the exit status to "status" after it ends.
class Pane {
public:
    Pane() { tmux.type_line("cd " + dir.path()); }

    void run(const std::string& redirections = "") {
        tmux.type_line("sh -c 'echo $$ > pid; exec " + std::string{kirven_binary()} + "' " + redirections +
                       "; echo $? > status");
        ASSERT_TRUE(tmux.wait_for_file(dir / "pid"));
    }

    [[nodiscard]] std::optional<int> status(std::chrono::milliseconds deadline = std::chrono::seconds(15)) const {
        std::optional<std::string> text;
        if (!wait_until([&] { return (text = read_file(dir / "status")) && !text->empty(); }, deadline)) {
            return std::nullopt;
        }
        return std::stoi(*text);
    }

    [[nodiscard]] pid_t pid() const { return static_cast<pid_t>(std::stoi(read_file(dir / "pid").value_or("0"))); }

    [[nodiscard]] std::string row(int number) const {
        const auto rows = tmux.screen();
        return number <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(number - 1)] : std::string{};
    }

    bool wait_for_row(int number, const std::string& text) const {
        return wait_until([&] { return row(number) == text; });
    }

    // The error report on row 6 and the prompt on row 8, below the four rows
    // of the program's own output.
    void expect_prompt_after(const std::string& report) const {
        ASSERT_TRUE(wait_for_row(8, k_prompt)) << row(8);
        const auto rows = tmux.screen();
        ASSERT_GE(rows.size(), 9U);
        EXPECT_EQ(rows[0], k_counting);
        EXPECT_EQ(rows[1], "");
        EXPECT_EQ(rows[2], k_wait);
        EXPECT_EQ(rows[3], "");
        EXPECT_EQ(rows[4], "");
        EXPECT_EQ(rows[5], report);
        EXPECT_EQ(rows[6], "");
        EXPECT_EQ(rows[8], "");
    }

    // After the program: the shell's prompt where the program left its
    // cursor, column 1 of row 9, and the cursor shown.
    void expect_shell_on_row_9() const {
        EXPECT_TRUE(wait_for_row(9, "$")) << row(9);
        const auto cursor = tmux.cursor();
        EXPECT_EQ(cursor.row, 9);
        EXPECT_EQ(cursor.column, 3);
        EXPECT_TRUE(cursor.visible);
    }

    // Whether the program still waits, seen over a short while.
    [[nodiscard]] bool still_waiting() const { return !status(std::chrono::milliseconds(400)).has_value(); }

    Tmux tmux{80, 25};
    TempDir dir;
};

// A FIFO as POP.TXT: the program waits in the read of record 1 until the
// test writes to it.
void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }

// Writes to the FIFO once the program holds it open.
void feed_fifo(const std::string& path, const std::string& bytes) {
    int fd = -1;
    ASSERT_TRUE(wait_until([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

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
