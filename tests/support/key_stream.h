// Input as it comes to the key prompt, on a clock of the test's own: pieces
// of bytes, each after a gap; and the prompt's wait (KeyWait) driven over
// them as read_key drives it over a terminal: wait as long as it says, hand
// it what came in that time, tell it when nothing came. For the unit test
// of the key events and for the fuzzer; no test framework in here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/platform/key_events_posix.h"

namespace kirven::test {

using posix_terminal::Millis;

// Bytes that come `gap` ms after the piece before them (the first: after
// the wait began).
struct Piece {
    Millis gap = 0;
    std::string bytes;
};

// How the wait went over a stream.
struct WaitRun {
    bool done = false;               // the wait ended (else it would wait for ever)
    bool event_complete = false;     // the event that ended it was complete
    int event_length = 0;            // its bytes
    bool in_paste = false;           // the event is a paste whose end marker did not come
    std::size_t taken = 0;           // bytes the wait took, the event's and those thrown away
    Millis ended_at = 0;             // when the wait ended
    Millis event_ended_at = -1;      // when the event was complete or the wait ended without it
    int longest_wait = -1;           // the longest wait asked for after the first byte
    Millis last_event_byte_at = -1;  // when the event's last byte came
    Millis first_left_at = -1;       // when the first byte that the wait did not take came
    Millis last_taken_at = -1;       // when the last byte that the wait took came
};

// Drives a KeyWait over the pieces, each of which comes whole in one read,
// after the bytes typed ahead before the wait, in the locale's encoding.
inline WaitRun drive_wait(const std::vector<Piece>& pieces, const std::string& type_ahead = {},
                          posix_terminal::Encoding encoding = posix_terminal::Encoding::utf8) {
    posix_terminal::KeyWait wait{encoding};
    for (const char byte : type_ahead) {
        wait.take_ahead(static_cast<unsigned char>(byte), 0);
    }
    WaitRun run;
    Millis now = 0;
    Millis arrival = 0;
    std::size_t next = 0;
    if (!pieces.empty()) {
        arrival = pieces[0].gap;
    }
    while (!wait.done()) {
        const int wait_ms = wait.wait_ms(now);
        if (wait.started()) {
            run.longest_wait = std::max(run.longest_wait, wait_ms);
        }
        if (next < pieces.size() && (wait_ms < 0 || arrival <= now + wait_ms)) {
            now = std::max(now, arrival);
            for (const char byte : pieces[next].bytes) {
                if (wait.done()) {
                    run.first_left_at = now;
                    break;
                }
                const bool in_event = !wait.event_complete();
                wait.take(static_cast<unsigned char>(byte), now);
                ++run.taken;
                run.last_taken_at = now;
                if (in_event) {
                    run.last_event_byte_at = now;
                    if (wait.event_complete()) {
                        run.event_ended_at = now;
                    }
                }
            }
            if (++next < pieces.size()) {
                arrival += pieces[next].gap;
            }
        } else if (wait_ms < 0) {
            // Nothing more comes, and nothing has: the wait goes on for ever.
            break;
        } else {
            now += wait_ms;
            wait.time_out();
        }
    }
    // The first byte that came after the wait, if the wait did not take all.
    while (run.first_left_at < 0 && next < pieces.size()) {
        if (!pieces[next].bytes.empty()) {
            run.first_left_at = arrival;
        } else if (++next < pieces.size()) {
            arrival += pieces[next].gap;
        }
    }
    run.done = wait.done();
    run.event_complete = wait.event_complete();
    run.event_length = wait.event_length();
    run.in_paste = wait.in_paste();
    run.ended_at = now;
    if (run.event_ended_at < 0) {
        run.event_ended_at = now;
    }
    return run;
}

}  // namespace kirven::test
