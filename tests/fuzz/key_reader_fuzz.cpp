// libFuzzer target for the key prompt's wait (KeyWait, KeyEvent): any bytes,
// come in any pieces at any times. The input is read as pieces: a byte for
// the gap before the piece (times 25 ms: 0 to 6375 ms, across the quiet
// time, the escape timeout, the paste gap and the release wait), a byte for
// its length, then its bytes. What must hold of every stream, checked
// against the same bytes come at once:
// - the wait ends once a byte has come, on the first event, unless all that
//   came was reports that are no key (focus, a motion with no button, a
//   button's drag or release or a key's repeat or release with no press
//   before it, a modifier key alone, a terminal's answer to a query), each
//   whole; each wait for a byte is at most the longest wait (the paste gap
//   or the release wait);
// - the event is read whole: the same event as when its bytes come at once,
//   unless its rest came too late (an escape timeout after its last byte, or
//   the paste gap inside a paste, where the wait ends) or never;
// - after the event, the wait ends within the time for throwing away what
//   came with it, or for waiting for a button's release; or later, while a
//   paste among what came is open or buttons or keys are held, but then
//   within the longest wait (a paste gap, a release wait) of the last byte
//   taken.
// Each stream is read in UTF-8 and in a single-byte encoding.
// A stream that breaks a rule aborts, and libFuzzer keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "key_stream.h"

namespace {

using kirven::posix_terminal::k_discard_limit_ms;
using kirven::posix_terminal::k_escape_timeout_ms;
using kirven::posix_terminal::k_longest_wait_ms;
using kirven::posix_terminal::k_paste_gap_ms;
using kirven::posix_terminal::k_release_wait_ms;
using kirven::test::Piece;

constexpr kirven::test::Millis k_gap_step_ms = 25;
constexpr kirven::test::Millis k_longest_discard_ms =
    k_discard_limit_ms > k_release_wait_ms ? k_discard_limit_ms : k_release_wait_ms;

void check(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "key_reader_fuzz: broken: %s\n", rule);
        std::abort();
    }
}

// The rules over one stream, read in the encoding.
void check_stream(const std::vector<Piece>& pieces, const std::string& all, kirven::posix_terminal::Encoding encoding) {
    const auto run = kirven::test::drive_wait(pieces, {}, encoding);
    const auto at_once = kirven::test::drive_wait({{0, all}}, {}, encoding);

    if (all.empty()) {
        check(!run.done, "the wait goes on until a byte has come");
        return;
    }
    if (!run.done) {
        check(!at_once.done && run.taken == all.size() && run.event_length == 0,
              "the wait goes on only after reports that are no key, each read whole");
        return;
    }
    check(run.longest_wait >= 0 && run.longest_wait <= k_longest_wait_ms,
          "each wait for a byte is at most the longest wait");
    check(run.event_length >= 1 && static_cast<std::size_t>(run.event_length) <= run.taken,
          "the event is a part of the stream");
    const auto cut_after = run.in_paste ? k_paste_gap_ms : k_escape_timeout_ms;
    if (run.event_complete) {
        check(run.event_length == at_once.event_length && at_once.event_complete,
              "a complete event is the same however its bytes come");
        check(run.ended_at - run.event_ended_at <= k_longest_discard_ms ||
                  run.ended_at - run.last_taken_at <= k_longest_wait_ms,
              "the wait ends within the time for throwing away what came with the event, or within the longest "
              "wait of the last byte thrown away");
    } else if (run.first_left_at < 0) {
        check(run.taken == all.size() && !at_once.event_complete, "an event cut short by the end of the stream");
        check(run.ended_at - run.last_event_byte_at == cut_after,
              "the wait ends an escape timeout (in a paste: the paste gap) after the last byte of an event cut short");
    } else {
        check(run.ended_at - run.last_event_byte_at == cut_after,
              "an event cut short by the time ends the wait an escape timeout (in a paste: the paste gap) after its "
              "last byte");
        check(run.first_left_at > run.ended_at, "the rest of an event cut short came after the wait");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Piece> pieces;
    std::string all;
    for (std::size_t at = 0; at + 2 <= size;) {
        const auto gap = static_cast<kirven::test::Millis>(data[at]) * k_gap_step_ms;
        const std::size_t length = data[at + 1];
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        pieces.push_back({gap, std::string(reinterpret_cast<const char*>(data + at), taken)});
        all += pieces.back().bytes;
        at += taken;
    }
    for (const auto encoding :
         {kirven::posix_terminal::Encoding::utf8, kirven::posix_terminal::Encoding::single_byte}) {
        check_stream(pieces, all, encoding);
    }
    return 0;
}
