// The end of a failed run on a real terminal (tmux panes of 80 x 25): where
// the report and the key prompt stand, the hidden cursor while the prompt
// waits, which keys end the wait and what they leave behind, and the cases
// in which there is no prompt at all. The failures are made by the file
// system: POP.TXT a directory (75 in POPRECS), or a FIFO that the test
// feeds, so that keys can be typed while the program is still counting.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fault_support.h"
#include "pane.h"
#include "support/platform/key_events_posix.h"

namespace kirven::test {
namespace {

TEST(KeyPrompt, ReportAndPromptBelowTheOutputAndTheKeyNotShown) {
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run();
    pane.expect_prompt_after(k_pop_is_directory);
    EXPECT_FALSE(pane.tmux.cursor_visible());
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    EXPECT_EQ(pane.row(8), k_prompt);
    pane.expect_shell_on_row_9();
}

// What an earlier program may leave the terminal in, and how its state is
// read back after the run, before the shell puts it right.
struct LeftState {
    const char* name;
    const char* before;  // run by the pane's shell before kirven
    const char* after;   // writes the state to the file "state"
    // What "state" must hold: the state as the earlier program left it.
    bool (*kept)(const std::string& state);
};

void PrintTo(const LeftState& c, std::ostream* out) { *out << c.name; }

class PromptOnALeftTerminal : public ::testing::TestWithParam<LeftState> {};

// The prompt waits for a key however the terminal was left, and the state
// is as it was left afterwards.
TEST_P(PromptOnALeftTerminal, WaitsForAKeyAndPutsTheStateBack) {
    const auto& c = GetParam();
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run(Command{.before = c.before, .after = c.after});
    pane.expect_prompt_after(k_pop_is_directory);
    EXPECT_TRUE(pane.still_waiting());
    pane.tmux.send_keys({"x"}, true);
    EXPECT_EQ(pane.status(), 75);
    const auto state = read_file(pane.dir / "state");
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(c.kept(*state)) << *state;
}

INSTANTIATE_TEST_SUITE_P(
    States, PromptOnALeftTerminal,
    ::testing::Values(
        // O_NONBLOCK on the open file that the shell and the program share:
        // a read returns at once with EAGAIN. "flags:" in fdinfo is octal.
        LeftState{"non_blocking",
                  "perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die'",
                  "grep flags /proc/self/fdinfo/0 > state",
                  [](const std::string& state) {
                      return (std::stoul(state.substr(state.find_first_of("01234567")), nullptr, 8) & O_NONBLOCK) != 0;
                  }},
        // Raw input that returns at once with nothing (VMIN 0, VTIME 0).
        LeftState{"read_returns_at_once", "stty -icanon min 0 time 0", "stty -a > state; stty sane",
                  [](const std::string& state) {
                      return state.find("-icanon") != std::string::npos && state.find("min = 0;") != std::string::npos;
                  }}),
    [](const auto& test) { return std::string{test.param.name}; });

// Each wait of the program for input made 300 ms slower (strace), as on a
// slow machine: the prompt reads a few pieces of its input in the time for
// throwing away what came with a key, or what was typed ahead.
const char* const k_slow_polls =
    "strace -f -qq -o /dev/null -e trace=poll,ppoll -e inject=poll,ppoll:delay_exit=300000";

// Lines that create PASTED when the shell gets them, from their first
// byte or from any later line: some `size` bytes.
std::string pasted_lines(std::size_t size = 1000) {
    std::string lines;
    while (lines.size() < size) {
        lines += "touch PASTED\n";
    }
    return lines;
}

// Keys typed while the program counts wait unseen and are thrown away by the
// prompt; the one typed at the prompt ends it. Also a long paste typed
// ahead that the prompt, reading slowly, has not read whole in the time for
// throwing away what was typed ahead: the rest goes too, and the prompt
// waits for a key typed after it.
TEST(KeyPrompt, KeyTypedBeforeThePromptDoesNotEndTheWait) {
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "a long paste read slowly" : "keys");
        if (slow && (!have_command("strace") || k_emulated)) {
            continue;
        }
        Pane pane;
        make_fifo(pane.dir / "POP.TXT");
        ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
        pane.run(Command{.wrapper = slow ? k_slow_polls : ""});
        ASSERT_TRUE(pane.wait_for_row(3, k_wait));
        if (slow) {
            pane.tmux.paste(pasted_lines(3000), Tmux::Paste::plain);
        } else {
            pane.tmux.send_keys({"a", "b", "Enter"});
        }
        // Record 1 ends the count at 0; the count file is a directory.
        feed_fifo(pane.dir / "POP.TXT", records(1, '\x1f'));
        ASSERT_TRUE(pane.wait_for_row(10, k_prompt)) << pane.row(10);
        EXPECT_EQ(pane.row(5), k_writing_row);
        EXPECT_EQ(pane.row(8), report_row(75, program::sites::k_kirven_open));
        if (slow) {
            // The wait for a key (under strace, the program is its child): a
            // poll without a timeout that sleeps, once what was typed ahead
            // is gone.
            EXPECT_TRUE(wait_until([&] { return sleeps_in_poll(pane.child_pid(), true); }))
                << "the prompt took what was typed ahead for its key";
        }
        EXPECT_TRUE(pane.still_waiting());
        pane.tmux.send_keys({"q"}, true);
        EXPECT_EQ(pane.status(), 75);
        const auto rows = pane.tmux.screen();
        for (const auto& text : rows) {
            EXPECT_EQ(text.find("ab"), std::string::npos) << text;
            EXPECT_EQ(text.find("PASTED"), std::string::npos) << text;
        }
    }
}

// A character is read by the locale's encoding: in UTF-8 a lead byte waits
// for the rest of its character (an escape timeout), in the C locale (or
// any single-byte one, Latin-1 say) the byte is the character, and the wait
// ends as after any key, a quiet time later. Told by the timeout of the
// wait after the byte is read (a timed wait would say it only by the clock).
TEST(KeyPrompt, ReadsACharacterByTheLocalesEncoding) {
    if (!have_command("strace") || k_emulated) {
        GTEST_SKIP() << "strace is not installed, or it would trace the emulator";
    }
    struct Case {
        const char* locale;
        bool waits_for_the_rest;  // an escape timeout, less what has passed since the byte came
    };
    for (const Case& c : {Case{"C", false}, Case{"C.UTF-8", true}}) {
        SCOPED_TRACE(c.locale);
        Pane pane;
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        pane.run(
            Command{.wrapper = std::string{"env LC_ALL="} + c.locale + " strace -o trace -e trace=read,poll,ppoll"});
        ASSERT_TRUE(pane.wait_for_row(8, k_prompt)) << pane.row(8);
        // Latin-1's e acute, a lead byte in UTF-8.
        pane.tmux.send_bytes("\xe9");
        EXPECT_EQ(pane.status(), 75);
        pane.expect_shell_on_row_9();
        const auto calls = fault::traced_calls(read_file(pane.dir / "trace").value_or(""));
        const auto read = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.name == "read" && call.line.starts_with("read(0, \"\\351\"");
        });
        ASSERT_NE(read, calls.end()) << "the byte was never read";
        const auto wait = std::find_if(read, calls.end(),
                                       [](const auto& call) { return call.name == "poll" || call.name == "ppoll"; });
        ASSERT_NE(wait, calls.end()) << "no wait after the byte";
        // poll(..., 1, MS) or ppoll(..., {tv_sec=S, tv_nsec=N}, ...).
        long ms = -1;
        if (const auto sec = wait->line.find("tv_sec="); sec != std::string::npos) {
            ms = std::stol(wait->line.substr(sec + 7)) * 1000 +
                 std::stol(wait->line.substr(wait->line.find("tv_nsec=") + 8)) / 1000000;
        } else if (const auto end = wait->line.find(')'); end != std::string::npos) {
            ms = std::stol(wait->line.substr(wait->line.rfind(' ', end) + 1));
        }
        if (c.waits_for_the_rest) {
            EXPECT_GT(ms, posix_terminal::k_quiet_ms) << wait->line;
        } else {
            EXPECT_TRUE(ms >= 0 && ms <= posix_terminal::k_quiet_ms) << wait->line;
        }
    }
}

// Ctrl-C is a key like any other at the prompt, and so are Ctrl-S and
// Ctrl-Q, which the terminal's flow control would otherwise take; an arrow
// key's bytes all go with it, none are left for the shell. Escape alone ends
// the wait once the time for the rest of a sequence has passed.
TEST(KeyPrompt, ControlKeysEndTheWaitAndLeaveNothingBehind) {
    for (const char* key : {"C-c", "Up", "F5", "C-z", "C-\\", "C-d", "C-s", "C-q", "Escape"}) {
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

struct ArrivingInput {
    const char* name;
    // The terminal modes that an earlier program left on, by the pane's shell.
    const char* before;
    void (*send)(Tmux& tmux);
    // Words before the binary (k_slow_polls), or none.
    const char* wrapper = "";
};

void PrintTo(const ArrivingInput& c, std::ostream* out) { *out << c.name; }

class InputAtThePrompt : public ::testing::TestWithParam<ArrivingInput> {};

// A paste, a burst of keys, a mouse click or a key whose bytes come slowly
// ends the wait as one key; what came with it is thrown away: nothing is
// left for the shell, which gets an empty command line and runs none of it.
TEST_P(InputAtThePrompt, EndsTheWaitAndLeavesNothingForTheShell) {
    const auto& c = GetParam();
    if (*c.wrapper != '\0' && (!have_command("strace") || k_emulated)) {
        GTEST_SKIP() << "strace is not installed, or the emulator's own waits would be slowed too";
    }
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    pane.run(Command{.before = c.before, .wrapper = c.wrapper});
    ASSERT_TRUE(pane.wait_for_row(8, k_prompt)) << pane.row(8);
    if (*c.wrapper != '\0') {
        // Slowed, the prompt waits for its key once it has read what was typed ahead.
        ASSERT_TRUE(wait_until([&] { return sleeps_in_poll(pane.child_pid(), true); }));
    }
    c.send(pane.tmux);
    EXPECT_EQ(pane.status(), 75);
    pane.expect_shell_on_row_9();
    pane.tmux.type_line("echo left-$((6*7))");
    EXPECT_TRUE(pane.wait_for_row(10, "left-42")) << pane.row(9) << " / " << pane.row(10);
    EXPECT_FALSE(std::filesystem::exists(pane.dir / "PASTED"));
}

// Two pieces of input, the second after a gap: the time between the pieces
// of a paste over a slow line, or that a hand holds a mouse button down.
void send_apart(Tmux& tmux, const std::string& first, const std::string& second,
                std::chrono::milliseconds gap = std::chrono::milliseconds(200)) {
    tmux.send_bytes(first);
    // The gap between the pieces, not a wait for anything.
    std::this_thread::sleep_for(gap);
    tmux.send_bytes(second);
}

// A key's bytes one by one, 20 ms apart, as a slow line or a remote
// terminal brings them: each comes in a read of its own.
void send_slowly(Tmux& tmux, const std::string& key) {
    for (const char byte : key) {
        tmux.send_bytes(std::string(1, byte));
        // The gap between the bytes of the key, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A gap longer than the escape timeout, shorter than the paste gap and the
// release wait.
constexpr std::chrono::milliseconds k_long_gap{1500};

// The time between one button's press or release and the next button's.
constexpr std::chrono::milliseconds k_button_gap{600};

// The time a hand holds a key, or between two pieces of a terminal's
// answer: longer than a burst of input, shorter than the escape timeout.
constexpr std::chrono::milliseconds k_key_gap{300};

// X10 mouse reports: button 0 pressed at column 10, row 5; released (button 3).
const char* const k_x10_press = "\x1b[M *%";
const char* const k_x10_release = "\x1b[M#*%";
// The same in the SGR form: the press ends with M, the release with m.
const char* const k_sgr_press = "\x1b[<0;10;5M";
const char* const k_sgr_release = "\x1b[<0;10;5m";
// The same in the urxvt form (1015): the button offset by 32, in decimal.
const char* const k_urxvt_press = "\x1b[32;10;5M";
const char* const k_urxvt_release = "\x1b[35;10;5M";

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputAtThePrompt,
    ::testing::Values(
        // Bracketed paste on (shells' line editors switch it on): the paste
        // between its markers is one key.
        ArrivingInput{"bracketed_paste", "printf '\\033[?2004h'",
                      [](Tmux& tmux) { tmux.paste(pasted_lines(), Tmux::Paste::bracketed); }},
        // One key to its end marker, however long its pieces take to come.
        ArrivingInput{"bracketed_paste_in_pieces", "printf '\\033[?2004h'",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[200~touch PASTED\n", "touch PASTED\n\x1b[201~"); }},
        // A pause in the paste longer than the escape timeout.
        ArrivingInput{
            "bracketed_paste_with_a_pause", "printf '\\033[?2004h'",
            [](Tmux& tmux) { send_apart(tmux, "\x1b[200~touch PASTED; ", "touch PASTED\r\x1b[201~", k_long_gap); }},
        // Without the markers: the first byte is the key, the rest came with it.
        ArrivingInput{"plain_paste", "printf '\\033[?2004l'",
                      [](Tmux& tmux) { tmux.paste(pasted_lines(), Tmux::Paste::plain); }},
        // Longer than a slow machine reads in the time for throwing away
        // what came with the key: what has come and is not read by then
        // goes too.
        ArrivingInput{"plain_paste_read_slowly", "printf '\\033[?2004l'",
                      [](Tmux& tmux) { tmux.paste(pasted_lines(3000), Tmux::Paste::plain); }, k_slow_polls},
        // Keys typed ahead faster than a hand types them.
        ArrivingInput{"burst_of_keys", "", [](Tmux& tmux) { tmux.send_bytes("touch PASTED\n"); }},
        // A key of several bytes that come slowly, one read each, is one
        // key: an escape sequence, and a character of four bytes in UTF-8.
        ArrivingInput{"up_arrow_byte_by_byte", "", [](Tmux& tmux) { send_slowly(tmux, "\x1b[A"); }},
        ArrivingInput{"emoji_in_utf8_byte_by_byte", "", [](Tmux& tmux) { send_slowly(tmux, "\xf0\x9f\x98\x80"); }},
        // Mouse reporting left on: a click's press and release together.
        ArrivingInput{"x10_click", "printf '\\033[?1000h'",
                      [](Tmux& tmux) { tmux.send_bytes(std::string{k_x10_press} + k_x10_release); }},
        // The same in the SGR form (1006).
        ArrivingInput{"sgr_click", "printf '\\033[?1000h\\033[?1006h'",
                      [](Tmux& tmux) { tmux.send_bytes(std::string{k_sgr_press} + k_sgr_release); }},
        // A click as a hand clicks: the release comes later than the rest of
        // a burst would, and is waited for.
        ArrivingInput{"x10_click_held", "printf '\\033[?1000h'",
                      [](Tmux& tmux) { send_apart(tmux, k_x10_press, k_x10_release); }},
        // And in the SGR form, whose release the final m tells.
        ArrivingInput{"sgr_click_held", "printf '\\033[?1000h\\033[?1006h'",
                      [](Tmux& tmux) { send_apart(tmux, k_sgr_press, k_sgr_release); }},
        // Held longer than the escape timeout: the release is waited for.
        ArrivingInput{"x10_click_held_long", "printf '\\033[?1000h'",
                      [](Tmux& tmux) { send_apart(tmux, k_x10_press, k_x10_release, k_long_gap); }},
        ArrivingInput{"sgr_click_held_long", "printf '\\033[?1000h\\033[?1006h'",
                      [](Tmux& tmux) { send_apart(tmux, k_sgr_press, k_sgr_release, k_long_gap); }},
        // The urxvt form, whose release is button 3.
        ArrivingInput{"urxvt_click_held", "printf '\\033[?1000h\\033[?1015h'",
                      [](Tmux& tmux) { send_apart(tmux, k_urxvt_press, k_urxvt_release); }},
        // Focus reporting left on (1004): focus out and in are no key; the
        // wait goes on, and the key typed later ends it.
        ArrivingInput{"focus_reports", "printf '\\033[?1004h'",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[O\x1b[I", "touch PASTED\n", k_long_gap); }},
        // A paste that begins right after the key, with a pause in it: thrown
        // away to its end marker.
        ArrivingInput{
            "paste_after_the_key", "printf '\033[?2004h'",
            [](Tmux& tmux) { send_apart(tmux, "x\x1b[200~touch PASTED; ", "touch PASTED\r\x1b[201~", k_long_gap); }},
        // Two buttons held: the wait ends at the last release, not the first.
        ArrivingInput{"two_buttons_held", "printf '\033[?1000h\033[?1006h'",
                      [](Tmux& tmux) {
                          send_apart(tmux, k_sgr_press, "\x1b[<2;10;5M", k_button_gap);
                          std::this_thread::sleep_for(k_button_gap);
                          send_apart(tmux, "\x1b[<2;10;5m", k_sgr_release, k_button_gap);
                      }},
        // A mouse motion with no button held (any-motion mode, 1003) is no
        // key: the wait goes on, and the key typed later ends it.
        ArrivingInput{"motion_without_a_button", "printf '\033[?1003h\033[?1006h'",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[<35;10;5M", "touch PASTED\n", k_long_gap); }},
        // The kitty keyboard protocol with its event types left on: a key
        // held a while, its release after the time for a burst; held longer
        // than a second, repeating; Shift alone, which is no key.
        ArrivingInput{"kitty_key_held", "",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[97u", "\x1b[97;1:3u", k_key_gap); }},
        ArrivingInput{"kitty_key_repeating", "",
                      [](Tmux& tmux) {
                          send_apart(tmux, "\x1b[97u", "\x1b[97;1:2u", k_button_gap);
                          std::this_thread::sleep_for(k_button_gap);
                          send_apart(tmux, "\x1b[97;1:2u", "\x1b[97;1:3u", k_button_gap);
                      }},
        ArrivingInput{"kitty_shift_alone", "",
                      [](Tmux& tmux) {
                          send_apart(tmux, "\x1b[57441;2u", "\x1b[57441;2:3u", k_key_gap);
                          std::this_thread::sleep_for(k_long_gap);
                          send_apart(tmux, "\x1b[116u", "\x1b[116;1:3u", k_key_gap);
                      }},
        // Answers to another program's queries are no key: device
        // attributes, a cursor position, a colour (OSC, ended by ST, in two
        // pieces), a setting's state (DCS, in two pieces); the key typed
        // later ends the wait.
        ArrivingInput{"device_attributes_answer", "",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[?62;22c\x1b[>0;276;0c", "touch PASTED\n", k_key_gap); }},
        ArrivingInput{"cursor_position_answer", "",
                      [](Tmux& tmux) { send_apart(tmux, "\x1b[12;5R", "touch PASTED\n", k_key_gap); }},
        ArrivingInput{"colour_answer_in_pieces", "",
                      [](Tmux& tmux) {
                          send_apart(tmux, "\x1b]11;rgb:00", "00/0000/0000\x1b\\", k_key_gap);
                          std::this_thread::sleep_for(k_key_gap);
                          tmux.send_bytes("touch PASTED\n");
                      }},
        ArrivingInput{"setting_answer_in_pieces", "",
                      [](Tmux& tmux) {
                          send_apart(tmux, "\x1bP1$r", "0m\x1b\\", k_key_gap);
                          std::this_thread::sleep_for(k_key_gap);
                          tmux.send_bytes("touch PASTED\n");
                      }}),
    [](const auto& test) { return std::string{test.param.name}; });

// An event begun before the prompt, its start among the keys typed ahead
// (which the prompt throws away), ends after it: its rest is thrown away
// (a paste to its end marker, a mouse button's drags and its release), and
// the key typed later ends the wait.
struct BegunAheadCase {
    const char* name;
    const char* mode;   // what the shell switches on first, for printf
    const char* ahead;  // sent while the run is held before its first statement
    const char* rest;   // sent at the prompt, in two pieces a long gap apart
    const char* rest_later;
};

void PrintTo(const BegunAheadCase& c, std::ostream* out) { *out << c.name; }

class EventBegunBeforeThePrompt : public ::testing::TestWithParam<BegunAheadCase> {};

TEST_P(EventBegunBeforeThePrompt, IsThrownAwayToItsEnd) {
    const auto& c = GetParam();
    Pane pane;
    ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
    // While the shell waits before the run, the event begins; the shell goes
    // on once tmux has taken the bytes, and a moment later.
    std::thread ahead([&pane, &c] {
        if (pane.tmux.wait_for_file(pane.dir / "sleeping")) {
            pane.tmux.send_bytes(c.ahead);
            write_file(pane.dir / "sent", "");
        }
    });
    pane.run(Command{.before = std::string{"printf '"} + c.mode +
                               "'; stty -echo; touch sleeping; "
                               "while [ ! -e sent ]; do sleep 0.05; done; sleep 0.3; stty echo"});
    ahead.join();
    ASSERT_TRUE(pane.wait_for_row(8, k_prompt)) << pane.row(8);
    send_apart(pane.tmux, c.rest, c.rest_later, k_long_gap);
    // After the event, the key.
    std::this_thread::sleep_for(k_long_gap);
    pane.tmux.send_bytes("q");
    EXPECT_EQ(pane.status(), 75);
    pane.expect_shell_on_row_9();
    pane.tmux.type_line("echo left-$((6*7))");
    EXPECT_TRUE(pane.wait_for_row(10, "left-42")) << pane.row(9) << " / " << pane.row(10);
    EXPECT_FALSE(std::filesystem::exists(pane.dir / "PASTED"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Events, EventBegunBeforeThePrompt,
    ::testing::Values(
        BegunAheadCase{"paste",       "\\033[?2004h", "\x1b[200~echo ahead; ", "x", "touch PASTED\r\x1b[201~"},
        // A button pressed during the run, dragged and released at the prompt.
        BegunAheadCase{"sgr_button",  "\\033[?1002h\\033[?1006h", "\x1b[<0;10;5M", "\x1b[<32;11;5M", "\x1b[<0;11;5m"},
        BegunAheadCase{"x10_button",  "\\033[?1002h", "\x1b[M *%", "\x1b[M@!%", "\x1b[M#!%"}),
    [](const auto& test) { return std::string{test.param.name}; });
// clang-format on

// Standard input or standard output redirected: the report, and no key prompt.
TEST(KeyPrompt, NoPromptWhenRedirected) {
    struct Case {
        const char* redirection;
        bool report_on_screen;  // else it is in out.txt, after the lines
    };
    const std::string out_txt = k_counting + "\r\n\r\n" + k_wait + "\r\n\r\n\r\n" + k_pop_is_directory + "\r\n";
    for (const Case c : {Case{"< /dev/null", true}, Case{"> out.txt", false}}) {
        SCOPED_TRACE(c.redirection);
        Pane pane;
        ASSERT_EQ(::mkdir((pane.dir / "POP.TXT").c_str(), 0777), 0);
        pane.run(c.redirection);
        EXPECT_EQ(pane.status(), 75);
        if (c.report_on_screen) {
            EXPECT_TRUE(pane.wait_for_row(7, "$")) << pane.row(7);
            EXPECT_EQ(pane.row(6), k_pop_is_directory);
        } else {
            EXPECT_EQ(read_file(pane.dir / "out.txt"), out_txt);
        }
        for (const auto& text : pane.tmux.screen()) {
            EXPECT_EQ(text.find(k_prompt), std::string::npos);
        }
        EXPECT_TRUE(wait_until([&] { return pane.tmux.cursor_visible(); }));
    }
}

// Standard output closed (kirven >&-) is redirected output: no prompt and
// no wait, and no descriptor that the program opens (the terminal for the
// screen, POP.TXT) takes the place of standard output.
TEST(KeyPrompt, NoPromptWhenStandardOutputIsClosed) {
    Pane pane;
    make_fifo(pane.dir / "POP.TXT");
    ASSERT_EQ(::mkdir((pane.dir / "KIRVEN.DAT").c_str(), 0777), 0);
    pane.run(">&-");
    // Once the FIFO has a writer, the run waits in its first read, with all
    // of its descriptors open.
    const int writer = hold_fifo(pane.dir / "POP.TXT");
    ASSERT_GE(writer, 0);
    const std::string fds = "/proc/" + std::to_string(pane.pid()) + "/fd";
    const auto holds_the_fifo = [&] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
            if (std::filesystem::read_symlink(entry.path(), ignored) == pane.dir / "POP.TXT") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(wait_until(holds_the_fifo));
    // Under a cross build's emulator the process is the emulator's, which
    // opens the program's file itself, onto the free descriptor 1.
    if (!k_emulated) {
        EXPECT_FALSE(std::filesystem::exists(fds + "/1")) << std::filesystem::read_symlink(fds + "/1");
    }
    for (const char* standard : {"/0", "/2"}) {
        EXPECT_EQ(std::filesystem::read_symlink(fds + standard).string(), pane.tty()) << standard;
    }
    const auto record = records(1, '\x1f');
    EXPECT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ::close(writer);
    EXPECT_EQ(pane.status(), 75);
    for (const auto& text : pane.tmux.screen()) {
        EXPECT_EQ(text.find(k_prompt), std::string::npos);
    }
    EXPECT_TRUE(wait_until([&] { return pane.tmux.cursor_visible(); }));
}

}  // namespace
}  // namespace kirven::test
