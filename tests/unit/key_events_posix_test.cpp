// The key prompt's decisions over a terminal's input, on a clock of the
// test's own: which bytes form the event that ends the wait, how many of
// the bytes that follow it are thrown away with it, and when the wait ends.
#include "support/platform/key_events_posix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_stream.h"

namespace kirven::test {
namespace {

using posix_terminal::k_discard_limit_ms;
using posix_terminal::k_escape_timeout_ms;
using posix_terminal::k_key_release_wait_ms;
using posix_terminal::k_longest_wait_ms;
using posix_terminal::k_paste_gap_ms;
using posix_terminal::k_quiet_ms;
using posix_terminal::k_release_wait_ms;
using posix_terminal::k_wheel_gap_ms;

TEST(KeyWait, EndsOnTheFirstEventAndThrowsAwayWhatCameWithIt) {
    struct Case {
        std::vector<Piece> pieces;
        int event_length;   // the bytes of the event; 0: no event, the wait goes on
        bool complete;      // whether the event was complete, not cut short by the time
        std::size_t taken;  // bytes taken, the event's and those thrown away; the rest reach the shell
        Millis ended_at;    // when the wait ended
    };
    const std::string paste = "\x1b[200~touch PASTED\n\x1b[201~";
    const std::string x10_press = "\x1b[M *%";
    const std::string x10_release = "\x1b[M#*%";
    const std::string sgr_press = "\x1b[<0;10;5M";
    const std::string sgr_release = "\x1b[<0;10;5m";
    const std::string urxvt_press = "\x1b[32;10;5M";
    const std::string urxvt_release = "\x1b[35;10;5M";
    const Case cases[] = {
        {{{0, "x"}}, 1, true, 1, k_quiet_ms},                                    // a letter
        {{{0, "\x03"}}, 1, true, 1, k_quiet_ms},                                 // Ctrl-C, a key like any other
        {{{0, "\x04"}}, 1, true, 1, k_quiet_ms},                                 // Ctrl-D
        {{{0, "\x1b"}}, 1, false, 1, k_escape_timeout_ms},                       // Escape alone, after the timeout
        {{{0, "\x1b[A"}}, 3, true, 3, k_quiet_ms},                               // an arrow key
        {{{0, "\x1b"}, {20, "["}, {20, "A"}}, 3, true, 3, 40 + k_quiet_ms},      // its bytes 20 ms apart
        {{{0, "\x1b"}, {900, "["}, {900, "A"}}, 3, true, 3, 1800 + k_quiet_ms},  // each within the timeout
        {{{0, "\x1b"}, {1200, "[A"}}, 1, false, 1, k_escape_timeout_ms},         // the rest too late: Escape
        {{{0, "\x1b[15~"}}, 5, true, 5, k_quiet_ms},                             // F5
        {{{0, "\x1bOA"}}, 3, true, 3, k_quiet_ms},                               // an arrow in cursor key mode
        {{{0, "\x1b[[A"}}, 4, true, 4, k_quiet_ms},                              // F1 of the Linux console
        {{{0, "\x1bx"}}, 2, true, 2, k_quiet_ms},                                // Alt-x
        {{{0, "\x1b\x1b[A"}}, 4, true, 4, k_quiet_ms},                           // Alt-Up as ESC and the arrow
        {{{0, "\x1b\x1b\x1b"}}, 3, true, 3, k_quiet_ms},                         // Escape thrice: Alt once only
        {{{0, "\xc3\xa9"}}, 2, true, 2, k_quiet_ms},                             // e acute in UTF-8
        {{{0, "\xe2\x82\xac"}}, 3, true, 3, k_quiet_ms},                         // the euro sign
        {{{0, "\xf0\x9f\x98\x80"}}, 4, true, 4, k_quiet_ms},                     // an emoji, 4 bytes
        {{{0, "\x1b\xc3\xa9"}}, 3, true, 3, k_quiet_ms},                         // Alt with e acute
        {{{0, "\xc3\x61"}}, 2, true, 2, k_quiet_ms},                   // a lead byte, then no continuation (an a)
        {{{0, "\xe2\x61"}}, 2, true, 2, k_quiet_ms},                   // a lead of three bytes, then no continuation
        {{{0, "\xc1"}, {100, "x"}}, 1, true, 1, k_quiet_ms},           // no lead (an overlong form's): the key alone
        {{{0, "\xff"}}, 1, true, 1, k_quiet_ms},                       // a byte that is no UTF-8
        {{{0, "\x1b[\x03"}}, 3, true, 3, k_quiet_ms},                  // a sequence cut by a control
        {{{0, "\x1b[1 "}, {100, "q"}}, 5, true, 5, 100 + k_quiet_ms},  // an intermediate byte (a space) in it
        {{{0, "\x1b[?1;2c"}}, 0, false, 7, 0},                         // a private marker (?): an answer, no key
        {{{0, "\x1b[" + std::string(40, '1') + "A"}}, 43, true, 43, k_quiet_ms},     // long, but a key's
        {{{0, "\x1b[" + std::string(300, '1') + "A"}}, 256, true, 303, k_quiet_ms},  // too long: ends at 256
        {{{0, paste}}, 25, true, 25, k_quiet_ms},                                    // a bracketed paste, whole
        {{{0, paste.substr(0, 22)}, {30, paste.substr(22)}}, 25, true, 25, 30 + k_quiet_ms},  // end marker split
        {{{0, "\x1b[200~a\x1b\x62\x1b[20x\x1b[201~"}}, 20, true, 20, k_quiet_ms},  // escapes inside the paste
        {{{0, "\x1b[200~a\x1b\x1b[201~"}}, 14, true, 14, k_quiet_ms},              // an Escape right before its end
        {{{0, "\x1b[200~abc"}}, 9, false, 9, k_paste_gap_ms},                      // a paste whose end never comes
        {{{0, "\x1b[200~echo A; "}, {1500, "echo B\r\x1b[201~"}}, 27, true, 27, 1500 + k_quiet_ms},  // a pause in it
        {{{0, "\x1b[200~a"}, {4900, "b\x1b[201~"}}, 14, true, 14, 4900 + k_quiet_ms},  // within the paste gap
        {{{0, "\x1b[200~a"}, {5100, "b\x1b[201~"}}, 7, false, 7, k_paste_gap_ms},      // past it: the rest is left
        {{{0, "\x1b[20"}, {1200, "0~a"}}, 4, false, 4, k_escape_timeout_ms},     // the start marker itself is a key's
        {{{0, paste + "ls\n"}}, 25, true, 28, k_quiet_ms},                       // keys right after the paste
        {{{0, "touch PASTED\n"}}, 1, true, 13, k_quiet_ms},                      // a paste without markers
        {{{0, "ab"}, {100, "c"}}, 1, true, 2, k_quiet_ms},                       // a burst, then a key typed later
        {{{0, "a"}, {30, "b"}, {30, "c"}}, 1, true, 3, 60 + k_quiet_ms},         // a burst in pieces
        {{{0, x10_press + x10_release}}, 6, true, 12, k_quiet_ms},               // an X10 click
        {{{0, x10_press}, {200, x10_release}}, 6, true, 12, 200 + k_quiet_ms},   // held a while
        {{{0, x10_press}, {1500, x10_release}}, 6, true, 12, 1500},              // held over a second
        {{{0, x10_press}, {5500, x10_release}}, 6, true, 6, k_release_wait_ms},  // held too long: released later
        {{{0, x10_press}}, 6, true, 6, k_release_wait_ms},                       // mode 9: no release comes
        {{{0, x10_press}, {4000, "x"}, {4000, "y"}}, 6, true, 7, k_release_wait_ms},  // keys do not prolong it
        {{{0, "\x1b[M`*%"}}, 6, true, 6, k_wheel_gap_ms},                             // a wheel step: no release
        {{{0, sgr_press + sgr_release}}, 10, true, 20, k_quiet_ms},                   // an SGR click
        {{{0, sgr_press}, {300, sgr_release}}, 10, true, 20, 300 + k_quiet_ms},       // held a while
        {{{0, sgr_press}, {1200, sgr_release}}, 10, true, 20, 1200},                  // held over a second
        {{{0, urxvt_press}, {100, urxvt_release}}, 10, true, 20, 100 + k_quiet_ms},   // a urxvt (1015) click
        {{{0, urxvt_press}, {1500, urxvt_release}}, 10, true, 20, 1500},              // held over a second
        {{{0, "\x1b[96;10;5M"}}, 10, true, 10, k_wheel_gap_ms},                       // a urxvt wheel step
        {{{0, "\x1b[64;10;5M"}}, 0, false, 10, 0},        // a urxvt drag: its press came before the wait
        {{{0, "\x1b[3;10;5M"}}, 9, true, 9, k_quiet_ms},  // no urxvt button (under 32): a key
        {{{0, "\x1b[I"}}, 0, false, 3, 0},                // a focus report alone: the wait goes on
        {{{0, "\x1b[O\x1b[I"}, {1500, "x"}}, 1, true, 7, 1500 + k_quiet_ms},       // focus reports, then a key
        {{{0, "\x1b["}, {500, "O"}, {1500, "x"}}, 1, true, 4, 2000 + k_quiet_ms},  // one in pieces
        {{{0, "\x1b[1I"}}, 4, true, 4, k_quiet_ms},                                // with a parameter: a key
        {{{0, "x"}, {30, "\x1b[I"}}, 1, true, 4, 30 + k_quiet_ms},                 // after the key, thrown away
        {{{0, "x\x1b["}, {30, "I"}}, 1, true, 4, 30 + k_quiet_ms},                 // in pieces too
        {{{0, "\x1b[<64;10;5M"}}, 11, true, 11, k_wheel_gap_ms},                   // an SGR wheel step: no release
        {{{0, "\x1b[<;;M"}}, 6, true, 6, k_quiet_ms},                              // a report without a button
        {{{0, "\x1b[<0;10;M"}}, 9, true, 9, k_quiet_ms},                           // without its last number: a key
        {{{0, "\x1b[<000000;10;5M"}}, 15, true, 15, k_quiet_ms},                   // a button of 6 digits: a key
        {{{0, "x\x1b[200~echo PWN"}, {1500, "\ntouch LEAKED\n\x1b[201~"}},
         1,
         true,
         35,
         1500 + k_quiet_ms},                                                                // a paste in the burst
        {{{0, "\x1b[A\x1b[200~a"}, {4900, "b\x1b[201~"}}, 3, true, 17, 4900 + k_quiet_ms},  // after an arrow, gaps
        {{{0, paste + paste.substr(0, 10)}, {3000, paste.substr(10)}}, 25, true, 50, 3000 + k_quiet_ms},  // 2 pastes
        {{{0, "x\x1b[200~a"}, {5100, "b"}}, 1, true, 8, 5000},  // a thrown-away paste ends a paste gap after its byte
        {{{0, "x\x1b[200~a"}, {900, "b"}, {900, "c"}, {900, "\x1b[201~"}}, 1, true, 16, 2700 + k_quiet_ms},  // past 1 s
        {{{0, sgr_press}, {700, "\x1b[<2;10;5M"}, {700, "\x1b[<2;10;5m"}, {700, sgr_release}},
         10,
         true,
         40,
         2100},  // two buttons: the wait ends at the last release
        {{{0, x10_press}, {700, "\x1b[M!*%"}, {700, x10_release}, {4500, x10_release}},
         6,
         true,
         24,
         5900},  // two X10 buttons, each release within the release wait
        {{{0, x10_press}, {700, "\x1b[M!*%"}, {700, x10_release}, {5100, x10_release}},
         6,
         true,
         18,
         6400},                                      // the second release too late
        {{{0, "\x1b[<35;10;5M"}}, 0, false, 11, 0},  // a motion with no button: no key
        {{{0, "\x1b[<35;10;5M\x1b[MC*%\x1b[67;10;5M"}, {900, "x"}}, 1, true, 28, 900 + k_quiet_ms},  // all 3 forms
        // A drag or a release with no press in the wait: the press came before
        // the prompt, and neither is a key.
        {{{0, "\x1b[<32;10;5M"}}, 0, false, 11, 0},
        {{{0, sgr_release}}, 0, false, 10, 0},
        {{{0, x10_release}}, 0, false, 6, 0},
        {{{0, "\x1b[<32;11;5M"}, {300, "\x1b[<32;12;5M"}, {300, sgr_release}, {500, "x"}},
         1,
         true,
         33,
         1100 + k_quiet_ms},
        // A release after the key whose press came before the wait: the
        // press that follows is still held, and its release waited for.
        {{{0, "x"}, {30, sgr_release}, {30, sgr_press}, {1200, sgr_release}}, 1, true, 31, 1260},
        // A drag after the press keeps the release waited for.
        {{{0, sgr_press}, {3000, "\x1b[<32;11;5M"}, {3000, "\x1b[<32;12;5M"}, {1000, sgr_release}}, 10, true, 42, 7000},
        // Key events of the kitty protocol with their types reported: the
        // release, and the repeats of a key held, belong to its press.
        {{{0, "\x1b[97u"}, {300, "\x1b[97;1:3u"}}, 5, true, 14, 300 + k_quiet_ms},
        {{{0, "\x1b[97u"}, {500, "\x1b[97;1:2u"}, {500, "\x1b[97;1:2u"}, {500, "\x1b[97;1:3u"}},
         5,
         true,
         32,
         1500},  // held 1.5 s, repeating: past a second, it ends at the release
        {{{0, "\x1b[97u"}, {1200, "\x1b[97;1:3u"}}, 5, true, 5, k_key_release_wait_ms},  // released too late
        {{{0, "\x1b[27u"}}, 5, true, 5, k_key_release_wait_ms},  // no release reported: a second on
        {{{0, "\x1b[99;5u"}, {100, "\x1b[99;5:3u"}}, 7, true, 16, 100 + k_quiet_ms},       // Ctrl-C
        {{{0, "\x1b[97;;97u"}, {100, "\x1b[97;1:3;97u"}}, 9, true, 21, 100 + k_quiet_ms},  // with its text
        {{{0, "\x1b[1;1:1A"}, {100, "\x1b[1;1:3A"}}, 8, true, 16, 100 + k_quiet_ms},       // an arrow key
        // A modifier or lock key alone is no key, nor is a release or repeat
        // with no press in the wait (the key was pressed before the prompt).
        {{{0, "\x1b[57441;2u"}, {200, "\x1b[57441;2:3u"}, {300, "x"}}, 1, true, 23, 500 + k_quiet_ms},
        {{{0, "\x1b[57358u"}}, 0, false, 8, 0},   // caps lock
        {{{0, "\x1b[97;1:3u"}}, 0, false, 9, 0},  // a release
        {{{0, "\x1b[97;1:2u"}}, 0, false, 9, 0},  // a repeat
        {{{0, "\x1b[15;1:3~"}}, 0, false, 9, 0},  // F5's release
        // Once releases have shown that the terminal reports them, a key
        // that comes as a plain byte waits for its release too, and so does
        // one typed with it.
        {{{0, "\x1b[98;1:3u"}, {100, "a"}, {300, "\x1b[97;1:3u"}}, 1, true, 19, 400 + k_quiet_ms},
        {{{0, "\x1b[98;1:3u"}, {100, "a"}, {20, "b"}, {300, "\x1b[97;1:3u"}, {300, "\x1b[98;1:3u"}},
         1,
         true,
         29,
         720 + k_quiet_ms},
        // Answers to queries of another program: no key, read whole.
        {{{0, "\x1b[?62;22c"}}, 0, false, 9, 0},                       // device attributes
        {{{0, "\x1b[>0;276;0c"}}, 0, false, 11, 0},                    // secondary device attributes
        {{{0, "\x1b[12;5R"}}, 0, false, 7, 0},                         // a cursor position
        {{{0, "\x1b[1;2R"}}, 6, true, 6, k_quiet_ms},                  // ... but F3 with Shift, which looks the same
        {{{0, "\x1b[0n"}}, 0, false, 4, 0},                            // the terminal's status
        {{{0, "\x1b[8;25;80t"}}, 0, false, 10, 0},                     // the window's size
        {{{0, "\x1b[?2004;2$y"}}, 0, false, 11, 0},                    // a private mode's state
        {{{0, "\x1b[4;2$y"}}, 0, false, 7, 0},                         // a mode's state
        {{{0, "\x1b[?31u"}}, 0, false, 6, 0},                          // the keyboard protocol's flags
        {{{0, "\x1b]11;rgb:0000/0000/0000\x07"}}, 0, false, 24, 0},    // a colour, ended by BEL
        {{{0, "\x1b]11;rgb:0000/0000/0000\x1b\\"}}, 0, false, 25, 0},  // ... by ST
        {{{0, "\x1bP1$r0m\x1b\\"}}, 0, false, 9, 0},                   // a setting's state (DECRQSS)
        {{{0, "\x1b]52;c;" + std::string(200, 'A') + "\x07"}}, 0, false, 208, 0},  // longer than any key
        {{{0, "\x1b]11;rgb:00"}, {200, "00/0000/0000\x1b\\"}, {300, "x"}}, 1, true, 26, 500 + k_quiet_ms},  // split
        {{{0, "\x1bP1$r"}, {200, "0m\x1b\\"}, {300, "x"}}, 1, true, 10, 500 + k_quiet_ms},  // a DCS, split
        {{{0, "\x1b[?62;22cx"}}, 1, true, 10, k_quiet_ms},                      // then a key in the same read
        {{{0, "\x1b]"}}, 2, false, 2, k_escape_timeout_ms},                     // Alt-] alone: a key, after the timeout
        {{{0, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}}, 0, false, 35, 0},     // longer than the parameters kept
        {{{0, "\x1b[>4;0m"}}, 0, false, 7, 0},                                  // xterm's modifier keys, ended by m
        {{{0, "\x1b[?2004;" + std::string(30, '2') + "$y"}}, 0, false, 40, 0},  // a long mode report
        // Eight-bit controls (S8C1T), as bytes and as UTF-8.
        {{{0, "\x9b?1;2c"}}, 0, false, 6, 0},
        {{{0, "\x90$r0m\x9c"}}, 0, false, 6, 0},
        {{{0,
           "\x9d"
           "11;rgb:0000/0000/0000\x9c"}},
         0,
         false,
         23,
         0},
        {{{0, "\xc2\x9b?1;2c"}}, 0, false, 7, 0},
        // The rest of an answer that begins among what came with the key is
        // read whole, its pieces up to a second apart.
        {{{0, "q"}, {30, "\x1b[?"}, {300, "1;2c"}}, 1, true, 8, 330 + k_quiet_ms},
        {{{0, "q"}, {30, "\x1b[?"}, {900, "1"}, {670, "2"}, {50, "c"}}, 1, true, 7, 1650},  // past 1 s
        {{{0, "q"}, {30, "\x1b]11;rgb:00"}, {300, "00/0000/0000\x1b\\"}}, 1, true, 26, 330 + k_quiet_ms},
        // A modifier held with the key: its release too is waited for.
        {{{0, "\x1b[57442;5u"}, {50, "\x1b[99;5u"}, {50, "\x1b[99;5:3u"}, {200, "\x1b[57442;5:3u"}},
         7,
         true,
         38,
         300 + k_quiet_ms},
        // Enter's release comes only in the kitty form: not waited for after
        // a plain Enter, also where releases are reported.
        {{{0, "\x1b[120;1:3u"}, {100, "\r"}}, 1, true, 11, 100 + k_quiet_ms},
        // A wheel turned: its steps come some tens of milliseconds apart,
        // also after a key that came first.
        {{{0, "x"}, {20, "\x1b[<65;17;5M"}, {100, "\x1b[<65;17;5M"}}, 1, true, 23, 120 + k_wheel_gap_ms},
        {{{0, "\x1b[<65;17;5M"}, {100, "\x1b[<65;17;5M"}, {100, "\x1b[<65;17;5M"}}, 11, true, 33, 200 + k_wheel_gap_ms},
        {{}, 0, false, 0, 0},  // nothing comes
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& piece : c.pieces) {
            shown += "+" + std::to_string(piece.gap) + " " + ::testing::PrintToString(piece.bytes) + " ";
        }
        SCOPED_TRACE(shown);
        const auto run = drive_wait(c.pieces);
        EXPECT_EQ(run.done, c.event_length > 0);
        EXPECT_LE(run.longest_wait, k_longest_wait_ms);
        EXPECT_EQ(run.event_length, c.event_length);
        EXPECT_EQ(run.event_complete, c.complete);
        EXPECT_EQ(run.taken, c.taken);
        EXPECT_EQ(run.ended_at, c.ended_at);
    }
}

// A character by the locale's encoding: in UTF-8 a lead byte waits for the
// rest of its character; in a single-byte encoding every byte is a key.
TEST(KeyWait, ReadsACharacterByTheEncoding) {
    using posix_terminal::Encoding;
    struct Case {
        Encoding encoding;
        std::vector<Piece> pieces;
        int event_length;
        bool complete;
        std::size_t taken;
        Millis ended_at;
    };
    const Case cases[] = {
        {Encoding::single_byte, {{0, "\xe9"}}, 1, true, 1, k_quiet_ms},      // Latin-1's e acute
        {Encoding::utf8, {{0, "\xe9"}}, 1, false, 1, k_escape_timeout_ms},   // ... a lead byte in UTF-8
        {Encoding::single_byte, {{0, "\xc3\xa9"}}, 1, true, 2, k_quiet_ms},  // UTF-8's, its second byte with it
        {Encoding::utf8, {{0, "\xc3\xa9"}}, 2, true, 2, k_quiet_ms},         // one character in UTF-8
        {Encoding::single_byte, {{0, "\xc3"}, {300, "\xa9"}}, 1, true, 1, k_quiet_ms},  // the second too late
        {Encoding::single_byte, {{0, "\x1b\xe9"}}, 2, true, 2, k_quiet_ms},             // Alt with it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pieces[0].bytes) +
                     (c.encoding == Encoding::utf8 ? " in UTF-8" : " in a single-byte encoding"));
        const auto run = drive_wait(c.pieces, {}, c.encoding);
        EXPECT_EQ(run.event_length, c.event_length);
        EXPECT_EQ(run.event_complete, c.complete);
        EXPECT_EQ(run.taken, c.taken);
        EXPECT_EQ(run.ended_at, c.ended_at);
    }
}

// What was typed ahead before the prompt is thrown away; so is the rest of
// an event begun in it (a paste to its end marker, a key's sequence), before
// a key is waited for.
TEST(KeyWait, ThrowsAwayTheEventBegunInTypeAhead) {
    struct Case {
        std::string ahead;
        std::vector<Piece> pieces;
        int event_length;   // the bytes of the key that ends the wait; 0: the wait goes on
        std::size_t taken;  // bytes taken after the type-ahead
        Millis ended_at;    // when the wait ended
    };
    const Case cases[] = {
        {"ls\n", {{0, "x"}}, 1, 1, k_quiet_ms},                                       // keys alone: the wait as ever
        {"\x1b[200~echo PWN", {{100, "\ntouch LEAKED\n\x1b[201~"}}, 0, 20, 100},      // the paste's rest: no key
        {"\x1b[200~a", {{100, "b\x1b[201~"}, {1500, "x"}}, 1, 8, 1600 + k_quiet_ms},  // then a key ends the wait
        {"\x1b[200~a", {{4900, "b"}, {4900, "\x1b[201~"}, {100, "x"}}, 1, 8, 9900 + k_quiet_ms},  // in pieces
        {"\x1b[200~a", {{5100, "x"}}, 1, 1, 5100 + k_quiet_ms},       // no end within the paste gap: keys again
        {"\x1b[200~a\x1b[201~", {{0, "x"}}, 1, 1, k_quiet_ms},        // a whole paste typed ahead
        {"\x1b[", {{100, "A"}, {100, "x"}}, 1, 2, 200 + k_quiet_ms},  // a key's sequence begun ahead
        {"\xf0\x9f", {{100, "\x98\x80"}, {100, "x"}}, 1, 3, 200 + k_quiet_ms},  // a character begun ahead
        {"\x1b", {{100, "[A"}, {100, "x"}}, 1, 3, 200 + k_quiet_ms},            // an Escape alone begun ahead
        {"\x1b", {{1500, "x"}}, 1, 1, 1500 + k_quiet_ms},  // its rest not within the escape timeout: keys again
        {"\x1b[", {{k_escape_timeout_ms, "A"}}, 1, 1, k_escape_timeout_ms + k_quiet_ms},  // rest at the timeout
        // A key's release among the keys typed ahead, whole or ended in the
        // wait: the terminal reports releases, so the key that ends the wait
        // waits for its own, which does not come here.
        {"\x1b[97;1:3u", {{100, "x"}}, 1, 1, 100 + k_key_release_wait_ms},
        {"\x1b[97;1", {{100, ":3u"}, {100, "x"}}, 1, 4, 200 + k_key_release_wait_ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ahead));
        const auto run = drive_wait(c.pieces, c.ahead);
        EXPECT_EQ(run.done, c.event_length > 0);
        EXPECT_EQ(run.event_length, c.event_length);
        EXPECT_EQ(run.taken, c.taken);
        EXPECT_EQ(run.ended_at, c.ended_at);
    }
}

// A stream that never pauses is thrown away for a bounded time only, and
// each wait is bounded by the escape timeout.
TEST(KeyWait, ThrowsAwayAStreamThatNeverPausesForABoundedTime) {
    std::vector<Piece> pieces{{0, "a"}};
    for (int i = 0; i < 100; ++i) {
        pieces.push_back({30, "a"});
    }
    const auto run = drive_wait(pieces);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.ended_at, k_discard_limit_ms);
    // Those that came before the limit: at 30, 60, ... 990.
    EXPECT_EQ(run.taken, 1U + 33U);
    EXPECT_LE(run.longest_wait, k_escape_timeout_ms);
}

// The limit itself ends the throwing away: a mouse button pressed in the
// stream just then is not one of those thrown away, and its release is not
// waited for.
TEST(KeyWait, EndsTheStreamAtTheLimitItself) {
    std::vector<Piece> pieces{{0, "a"}};
    for (int at = 40; at < k_discard_limit_ms; at += 40) {
        pieces.push_back({40, "a"});
    }
    pieces.push_back({40, "\x1b[M *%"});
    pieces.push_back({500, "\x1b[M#*%"});
    const auto run = drive_wait(pieces);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.ended_at, k_discard_limit_ms);
    // The keys at 0, 40, ... 960, and the first byte at the limit, which ends the wait.
    EXPECT_EQ(run.taken, 1U + 24U + 1U);
}

}  // namespace
}  // namespace kirven::test
