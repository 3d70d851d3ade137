// A shell on a real terminal (a tmux pane, 80 x 25 unless asked otherwise)
// that runs kirven in a directory of its own: for the screen tests, and for
// the tests of the end of a run (the key prompt, signals and the terminal's
// state afterwards). And the FIFOs that hold a run in its open or its first
// read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "process_posix.h"

namespace kirven::test {

// The report row of a run whose POP.TXT is a directory.
inline const std::string k_pop_is_directory = report_row(75, program::sites::k_poprecs_open);

// How the pane's shell runs kirven: the command line is
//   BEFORE; sh -c 'echo $$ > pid; exec WRAPPER kirven' REDIRECTIONS; s=$?; AFTER; echo $s > status
// and, for a background job, the part after BEFORE in ( ... ) &.
struct Command {
    std::string redirections{};
    // Shell commands before the run, in the pane's shell (stty, ...).
    std::string before{};
    // Words before the binary: nohup, strace ...; with a wrapper that forks,
    // "pid" is the wrapper's.
    std::string wrapper{};
    // Shell commands after the run, before the status is written.
    std::string after{};
    bool background = false;
};

// A shell in a pane and a directory to run kirven in. A run by run()
// writes its pid to "pid" before the program starts; after every run the
// shell writes the exit status to "status".
class Pane {
public:
    explicit Pane(int columns = 80, int rows = 25) : tmux(columns, rows), m_rows(rows) {
        tmux.type_line("cd " + dir.path());
    }

    void run(const std::string& redirections = "") { run(Command{.redirections = redirections}); }

    void run(const Command& command) {
        std::string line = "sh -c 'echo $$ > pid; exec " + command.wrapper + (command.wrapper.empty() ? "" : " ") +
                           std::string{kirven_binary()} + "' " + command.redirections + "; s=$?; " +
                           (command.after.empty() ? "" : command.after + "; ") + "echo $s > status";
        if (command.background) {
            line = "( " + line + " ) &";
        }
        if (!command.before.empty()) {
            line = command.before + "; " + line;
        }
        tmux.type_line(line);
        ASSERT_TRUE(tmux.wait_for_file(dir / "pid"));
    }

    // Runs a whole command line in the directory. With junk, the screen is
    // filled first, the cursor left in row 3, column 10, and reverse video
    // left on. The shell then waits in `read`, so that nothing reaches the
    // screen after the command until expect_whole_screen_scrolls().
    void run_line(const std::string& command, bool junk = true) {
        std::string line = "cd " + dir.path() + " && ";
        if (junk) {
            line += "yes 'junk junk junk' | head -n 200; printf '\\033[3;10H\\033[7m'; ";
        }
        line += command + "; echo $? > status; read x";
        tmux.type_line(line);
    }

    // The exit status once the run has ended; nullopt after the deadline.
    [[nodiscard]] std::optional<int> status(std::chrono::milliseconds deadline = std::chrono::seconds(30)) const {
        std::optional<std::string> text;
        if (!wait_until([&] { return (text = read_file(dir / "status")) && !text->empty() && text->back() == '\n'; },
                        deadline)) {
            return std::nullopt;
        }
        return std::stoi(*text);
    }

    [[nodiscard]] pid_t pid() const { return static_cast<pid_t>(std::stoi(read_file(dir / "pid").value_or("0"))); }

    [[nodiscard]] std::string row(int number) const {
        const auto rows = tmux.screen();
        return number <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(number - 1)] : std::string{};
    }

    // Whether some row holds the text.
    // Whether the text is on the screen, also where a line that wrapped at
    // the right edge splits it over two rows (a command line, whose length
    // goes with the length of the binary's path).
    [[nodiscard]] bool shows(const std::string& text) const {
        return tmux.joined_text().find(text) != std::string::npos;
    }

    [[nodiscard]] bool wait_for_row(int number, const std::string& text) const {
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
        EXPECT_EQ(tmux.cursor(), (Cursor{9, 3}));
        EXPECT_TRUE(tmux.cursor_visible());
    }

    // The pane's terminal device, where others can write to the screen.
    [[nodiscard]] std::string tty() const {
        auto path = tmux.tmux({"display", "-p", "-t", tmux.pane(), "#{pane_tty}"});
        path.erase(path.find_last_not_of('\n') + 1);
        return path;
    }

    [[nodiscard]] std::vector<std::string> screen() const { return tmux.screen(); }
    [[nodiscard]] Cursor cursor() const { return tmux.cursor(); }
    [[nodiscard]] bool cursor_visible() const { return tmux.cursor_visible(); }
    [[nodiscard]] bool alternate_screen() const {
        return tmux.tmux({"display", "-p", "-t", tmux.pane(), "#{alternate_on}"}) != "0\n";
    }
    // Whether every cell has the normal attribute and character set: the
    // capture with attributes then holds no escape sequence and no shift out
    // (which marks cells of the line-drawing set).
    [[nodiscard]] bool plain_attributes() const {
        return tmux.tmux({"capture-pane", "-p", "-e", "-t", tmux.pane()}).find_first_of("\x1b\x0e") ==
               std::string::npos;
    }

    // Waits for the screen and cursor to settle on the expected ones, then
    // checks them; `what` says what is wrong where they differ.
    void expect_screen(const std::vector<std::string>& rows, Cursor cursor, const std::string& what = "") const {
        wait_until([&] { return screen() == rows && this->cursor() == cursor; });
        EXPECT_EQ(screen(), rows) << what;
        EXPECT_EQ(this->cursor(), cursor) << what;
    }

    // Lets the shell go on after run_line(), then has it print more lines
    // than the screen holds: with the whole screen as scroll region again,
    // the last number lands on the row above the bottom one and the prompt
    // on the bottom row.
    void expect_whole_screen_scrolls() {
        tmux.send_keys({"Enter"});
        const std::string last = std::to_string(2 * m_rows);
        tmux.type_line("seq 1 " + last);
        const auto done = [&] {
            const auto rows = screen();
            return rows.size() == static_cast<std::size_t>(m_rows) && rows[rows.size() - 2] == last &&
                   rows.back() == "$";
        };
        EXPECT_TRUE(wait_until(done)) << "the screen after the run does not scroll whole";
    }

    // The settings of the pane's terminal, as the program or the shell left them.
    [[nodiscard]] termios settings() const {
        const auto tty = this->tty();
        termios mode{};
        const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY);
        EXPECT_GE(fd, 0) << tty;
        EXPECT_EQ(::tcgetattr(fd, &mode), 0);
        ::close(fd);
        return mode;
    }

    // The terminal as a shell wants it: cursor shown, scroll region the
    // whole screen, canonical input with echo and signals.
    void expect_terminal_usable() const {
        EXPECT_TRUE(wait_until([&] { return tmux.cursor_visible(); }));
        auto region = tmux.tmux({"display", "-p", "-t", tmux.pane(), "#{scroll_region_upper} #{scroll_region_lower}"});
        EXPECT_EQ(region, "0 24\n");
        const auto mode = settings();
        EXPECT_NE(mode.c_lflag & ICANON, 0U);
        EXPECT_NE(mode.c_lflag & ECHO, 0U);
        EXPECT_NE(mode.c_lflag & ISIG, 0U);
        EXPECT_NE(mode.c_iflag & ICRNL, 0U);
    }

    // Whether the program is stopped (by a signal or its terminal), from its
    // state in /proc.
    [[nodiscard]] bool stopped() const {
        const char state = process_state();
        return state == 'T' || state == 't';
    }
    // The program under a wrapper that forks (strace): the first child of
    // the process whose pid is in "pid"; 0 while it has none.
    [[nodiscard]] pid_t child_pid() const {
        const auto id = std::to_string(pid());
        const auto children = read_file("/proc/" + id + "/task/" + id + "/children").value_or("");
        return children.empty() ? 0 : static_cast<pid_t>(std::stoi(children));
    }
    // The terminal's settings in stty -g form, as the program or the shell
    // left them.
    [[nodiscard]] std::string stty() const { return run_command({"stty", "-g", "-F", tty()}, {}).out; }
    // Whether the program has ended (gone, or a zombie not yet waited for).
    [[nodiscard]] bool ended() const {
        const char state = process_state();
        return state == '\0' || state == 'Z';
    }
    // The state letter of the program in /proc; 0 when it is gone.
    [[nodiscard]] char process_state() const {
        const auto fields = stat_fields();
        return fields.empty() ? '\0' : fields[0][0];
    }
    // Whether the program's process group is the terminal's foreground group.
    [[nodiscard]] bool in_foreground() const {
        const auto fields = stat_fields();
        // state, ppid, pgrp, session, tty_nr, tpgid
        return fields.size() > 5 && fields[2] == fields[5];
    }
    // The fields of /proc/PID/stat after the command name.
    [[nodiscard]] std::vector<std::string> stat_fields() const {
        const auto stat = read_file("/proc/" + std::to_string(pid()) + "/stat").value_or("");
        const auto after_name = stat.rfind(") ");
        std::vector<std::string> fields;
        if (after_name == std::string::npos) {
            return fields;
        }
        std::istringstream words(stat.substr(after_name + 2));
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        return fields;
    }

    // Whether the program still waits, seen over a short while.
    [[nodiscard]] bool still_waiting() const { return !status(std::chrono::milliseconds(400)).has_value(); }

    Tmux tmux;
    TempDir dir;

private:
    int m_rows;
};

// A FIFO as POP.TXT: the program waits in the read of record 1 until the
// test writes to it.
inline void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }

// Opens the FIFO's writing end once the program waits in its open, and
// keeps it open: the program then waits in its first read, past its start.
// -1 when the program never opens the FIFO.
inline int hold_fifo(const std::string& path) {
    int fd = -1;
    wait_until([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
    return fd;
}

// Writes the bytes into a FIFO once the program holds its reading end, all
// of them or until the deadline.
inline void feed_fifo(const std::string& path, const std::string& bytes,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    int fd = -1;
    ASSERT_TRUE(
        wait_until([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, deadline));
    std::size_t done = 0;
    const auto wrote_all = [&] {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
        return done == bytes.size() || (n < 0 && errno != EAGAIN);
    };
    wait_until(wrote_all, deadline);
    ::close(fd);
    EXPECT_EQ(done, bytes.size()) << "the program stopped reading " << path;
}

// A run in the pane that waits for its population file, a FIFO that nothing
// has opened for writing yet: in the open of POP.TXT, with the wait notice
// on the screen. hold_fifo() takes it on to its first read, feed_fifo() on
// past it.
inline void start_waiting_run(Pane& pane) {
    make_fifo(pane.dir / "POP.TXT");
    pane.run();
    ASSERT_TRUE(pane.wait_for_row(3, k_wait));
}

}  // namespace kirven::test
