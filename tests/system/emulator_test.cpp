// The screen and the key prompt in real terminal emulators on an X server of
// the test's own (Xvfb), typed at by xdotool as a hand types: xterm, left
// with left and right margins on by an earlier program; kitty, left with
// its keyboard protocol's event types on, which reports each key's release
// (and its repeats) and a modifier key pressed alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "x_display.h"

namespace kirven::test {
namespace {

// A shell script for the emulator: whatever the earlier program left, then
// the run in DIR (its pid in "pid", its status in "status"), then AFTER.
std::string run_script(const TempDir& dir, const std::string& left, const std::string& after) {
    return "cd " + dir.path() + " && printf '" + left + "' && sh -c 'echo $$ > pid; exec " + kirven_binary() +
           "'; echo $? > status; " + after;
}

// Until the run waits at its key prompt: its wait for a key without a timeout.
bool waits_at_the_prompt(const TempDir& dir) {
    return wait_until([&] {
        const pid_t pid = static_cast<pid_t>(std::stoi(read_file(dir / "pid").value_or("0")));
        return pid > 0 && sleeps_in_poll(pid, true);
    });
}

// Margins left on (DECLRMM, and columns 10 to 60): the clear takes them off
// (mgc), so the report stands on its row from column 1, whole, and the
// prompt two rows below it. The screen as xterm prints it (MC, to a file).
TEST(Emulators, MarginsLeftOnAreCleared) {
    if (const auto reason = why_emulators_cannot_run({"xterm"})) {
        GTEST_SKIP() << *reason;
    }
    XDisplay display;
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "POP.TXT").c_str(), 0777), 0);
    const auto script = run_script(dir, "\\033[?69h\\033[10;60s", "printf '\\033[i'; : > done; sleep 60");
    display.start({"xterm", "-geometry", "80x25", "-xrm", "XTerm*printerCommand: cat > " + dir / "screen", "-xrm",
                   "XTerm*printAttributes: 0", "-e", "sh", "-c", script});
    ASSERT_TRUE(waits_at_the_prompt(dir));
    ASSERT_TRUE(display.focus("xterm"));
    display.hold("x", std::chrono::milliseconds(50));
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "done").has_value() && read_file(dir / "screen"); }));
    EXPECT_EQ(read_file(dir / "status"), "75\n");
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "screen").value_or("").size() > 80; }));
    std::istringstream printed(read_file(dir / "screen").value_or(""));
    std::vector<std::string> rows;
    for (std::string row; std::getline(printed, row) && rows.size() < 9;) {
        rows.push_back(row);
    }
    const std::vector<std::string> expected{k_counting, "", k_wait, "", "", k_pop_is_directory, "", k_prompt, ""};
    EXPECT_EQ(rows, expected);
}

// kitty with every enhancement of its keyboard protocol left on (CSI > 31 u,
// by an earlier program): a key held, its release after the time for a
// burst; a key held over a second, repeating; Shift alone, which is no key
// (the prompt goes on waiting, and a key pressed later ends it); Ctrl held
// around a key and let go after it. Nothing of any of them reaches the
// program that reads the terminal next, which reads for a second after the
// run.
TEST(Emulators, KittyKeyReleasesStayWithTheirKey) {
    if (const auto reason = why_emulators_cannot_run({"kitty"})) {
        GTEST_SKIP() << *reason;
    }
    enum class Before : std::uint8_t { nothing, shift_alone, ctrl_held };
    struct Case {
        const char* what;
        std::chrono::milliseconds held;
        Before before;
    };
    for (const auto& c : {Case{"a key held", std::chrono::milliseconds(300), Before::nothing},
                          Case{"a key held, repeating", std::chrono::milliseconds(1500), Before::nothing},
                          Case{"Shift alone, then a key", std::chrono::milliseconds(100), Before::shift_alone},
                          Case{"Ctrl held around a key", std::chrono::milliseconds(50), Before::ctrl_held}}) {
        SCOPED_TRACE(c.what);
        XDisplay display;
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "POP.TXT").c_str(), 0777), 0);
        const auto script =
            run_script(dir, "\\033[>31u",
                       "stty raw -echo; timeout --foreground 1 dd bs=1 count=4096 of=after 2>/dev/null; : > done");
        display.start({"kitty", "--config", "NONE", "sh", "-c", script});
        ASSERT_TRUE(waits_at_the_prompt(dir));
        ASSERT_TRUE(display.focus("kitty"));
        if (c.before == Before::shift_alone) {
            display.hold("shift", std::chrono::milliseconds(200));
            // Shift alone ended nothing: the prompt still waits for its key.
            EXPECT_TRUE(waits_at_the_prompt(dir));
            EXPECT_FALSE(read_file(dir / "status").has_value());
        }
        if (c.before == Before::ctrl_held) {
            display.key_down("ctrl");
        }
        display.hold("a", c.held);
        if (c.before == Before::ctrl_held) {
            // Let go of a while after the key, as a hand does.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            display.key_up("ctrl");
        }
        ASSERT_TRUE(wait_until([&] { return read_file(dir / "done").has_value(); }));
        EXPECT_EQ(read_file(dir / "status"), "75\n");
        EXPECT_EQ(read_file(dir / "after"), "") << "reached the next reader";
    }
}

}  // namespace
}  // namespace kirven::test
