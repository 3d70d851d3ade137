// Real terminal emulators for the tests: an X server of its own (Xvfb, on a
// display number it picks), a terminal emulator on it (xterm, kitty) running
// a shell script, and the keyboard of that server (xdotool), which presses
// and releases keys as a hand does. What the emulator shows is read by the
// test through files that the script writes.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_posix.h"

namespace kirven::test {

// Why the emulator tests cannot run here, if they cannot: a command they
// need is missing, or the binary runs under a processor emulator (qemu),
// whose own calls /proc shows in place of the prompt's wait for a key.
inline std::optional<std::string> why_emulators_cannot_run(const std::vector<std::string>& emulators) {
    if (k_emulated) {
        return std::string{"the binary runs under a processor emulator, whose calls /proc shows"};
    }
    std::vector<std::string> commands{"Xvfb", "xdotool"};
    commands.insert(commands.end(), emulators.begin(), emulators.end());
    for (const auto& command : commands) {
        if (!have_command(command)) {
            return command + " is not installed";
        }
    }
    return std::nullopt;
}

// An X server on a display of its own, for as long as the object lives.
class XDisplay {
public:
    XDisplay() {
        // -displayfd: the server picks a free display and writes its number.
        m_server = start_command(
            {"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> \"$0\"", m_dir / "display"});
        std::string number;
        EXPECT_TRUE(wait_until([&] {
            number = read_file(m_dir / "display").value_or("");
            return !number.empty() && number.back() == '\n';
        })) << "Xvfb did not start";
        if (!number.empty()) {
            number.pop_back();
        }
        m_name = ":" + number;
    }
    ~XDisplay() {
        for (const pid_t pid : m_clients) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::kill(m_server, SIGTERM);
        ::waitpid(m_server, nullptr, 0);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts a program on the display (an emulator), ended with the display.
    void start(const std::vector<std::string>& argv) {
        std::vector<std::string> words{"env", "DISPLAY=" + m_name, "LIBGL_ALWAYS_SOFTWARE=1"};
        words.insert(words.end(), argv.begin(), argv.end());
        m_clients.push_back(start_command(words));
    }

    // Gives the keyboard to the window of that class, once it is there.
    [[nodiscard]] bool focus(const std::string& window_class) const {
        const auto found = xdotool({"search", "--sync", "--class", window_class});
        const auto window = found.substr(0, found.find('\n'));
        return !window.empty() &&
               run_command({"env", "DISPLAY=" + m_name, "xdotool", "windowfocus", "--sync", window}, {}).status == 0;
    }

    // Presses (down) or releases (up) a key by its X name ("a", "shift").
    void key_down(const std::string& key) const { (void)xdotool({"keydown", key}); }
    void key_up(const std::string& key) const { (void)xdotool({"keyup", key}); }
    // Holds a key for a while: the time a hand holds it, not a wait for anything.
    void hold(const std::string& key, std::chrono::milliseconds time) const {
        key_down(key);
        std::this_thread::sleep_for(time);
        key_up(key);
    }

private:
    [[nodiscard]] std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> words{"env", "DISPLAY=" + m_name, "timeout", "20", "xdotool"};
        words.insert(words.end(), args.begin(), args.end());
        return run_command(words, {}).out;
    }

    TempDir m_dir;
    pid_t m_server = -1;
    std::string m_name;
    std::vector<pid_t> m_clients;
};

}  // namespace kirven::test
