// The key prompt's decisions on a terminal's input, apart from the system
// calls that read it: which bytes form one input event (a key, a mouse
// report, a bracketed paste), when that event is complete, and how long to
// wait for the next byte. The prompt's wait ends on the first event, read
// whole; what came with it (the rest of a paste, a burst of keys, the
// release of a mouse button) is thrown away. A focus report, a mouse
// motion with no button held, and a button's release or drag before any
// press in the wait (the press came before the prompt) are no key: each is
// read whole and the wait goes on. No system call and no clock
// of its own: the caller hands in each byte with the time it came, so that
// tests and the fuzzer drive it with a clock of theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kirven::posix_terminal {

// Milliseconds on a monotonic clock.
using Millis = std::int64_t;

// How long the rest of an event's bytes may take to come, after each byte:
// a key that sends several (an arrow key's escape sequence) may arrive in
// pieces over a slow line. A lone Escape ends the wait after this long.
inline constexpr int k_escape_timeout_ms = 1000;
// Inside a bracketed paste (after its start marker, before its end marker)
// the gap allowed between bytes: a paste comes in pieces over a slow line,
// or from a terminal that pauses in it. A paste whose end marker never
// comes ends this long after its last byte.
inline constexpr int k_paste_gap_ms = 5000;
// After a mouse button's press, how long its release is waited for (and
// thrown away when it comes): a hand may hold the button a while. With
// several buttons held, each release is waited for this long after the
// mouse report before it. A
// terminal in the X10-compatible mouse mode (9) sends no release; the wait
// ends this long after the press then.
inline constexpr int k_release_wait_ms = 5000;
// The longest that the wait for one byte may be.
inline constexpr int k_longest_wait_ms = k_paste_gap_ms > k_release_wait_ms ? k_paste_gap_ms : k_release_wait_ms;
// After the event, input that comes within this long of the byte before it
// came with it (the rest of a paste or of a burst), and is thrown away.
inline constexpr int k_quiet_ms = 50;
// The longest that input is thrown away after the event (or after a paste
// among it), unless a mouse button is held (k_release_wait_ms) or a paste
// among it is open (k_paste_gap_ms after each byte): a stream that never
// pauses does not hold the prompt.
inline constexpr int k_discard_limit_ms = 1000;
// After a mouse wheel's step, input that comes within this long of the last
// step came with it, and is thrown away: a wheel turned steps on every few
// tens of milliseconds.
inline constexpr int k_wheel_gap_ms = 300;
// No event but a paste or a control string is longer than this; a longer
// sequence ends there. (A terminal's answer to a query can be long: xterm's
// device attributes are some forty bytes.)
inline constexpr int k_longest_key = 256;
// A control string (a terminal's answer to a query: OSC, DCS, APC, PM, SOS)
// longer than this ends there, as a key.
inline constexpr int k_longest_string = 65536;
// After a key whose release the terminal reports (the kitty keyboard
// protocol with its event types on), how long its release is waited for,
// after the press and after each of its repeats, and thrown away when it
// comes. A terminal that reports no releases sends none: the wait then ends
// this long after the key.
inline constexpr int k_key_release_wait_ms = 1000;

// How the terminal's characters are encoded, as the locale says: in UTF-8 a
// character of several bytes is one key; in any other encoding each byte is.
enum class Encoding : unsigned char { utf8, single_byte };

// The bytes of one input event as they come in: a single byte; an escape
// sequence (CSI or SS3, with Alt before it or not); the bytes of one
// character (with Alt or not: several in UTF-8); a mouse report, in the X10
// form ESC [ M b x y, the SGR form ESC [ < b ; x ; y M (press) or m
// (release), or the urxvt form ESC [ b ; x ; y M (b decimal, offset by 32 as
// in the X10 form); a focus report, ESC [ I (focus in) or ESC [ O (focus
// out); a bracketed paste, from its start marker ESC [ 2 0 0 ~ to its end
// marker ESC [ 2 0 1 ~; a key event of the kitty keyboard protocol,
// CSI code ; modifiers : type u (or the legacy forms' finals with a type),
// whose type says press (1, or none), repeat (2) or release (3); a
// terminal's answer to a query that some program sent: a control sequence
// with a private marker (? > =: device attributes, mode reports, keyboard
// flags), a cursor position report (CSI row ; column R), a status or window
// report (final n, t, x, or $ y), and a control string (OSC, DCS, APC, PM,
// SOS) to its end (ESC \ or BEL).
class KeyEvent {
public:
    explicit KeyEvent(Encoding encoding = Encoding::utf8) : m_encoding(encoding) {}

    // What a complete event was, as far as the wait needs to know.
    enum class Kind : unsigned char {
        key,               // a key
        wheel,             // a mouse report that has no release: a wheel step
        key_press,         // a key whose release the terminal reports: it is to come
        key_repeat,        // a key held, repeating
        key_release,       // a key released
        button_press,      // a mouse button pressed: its release is to come
        button_release,    // a mouse button released
        drag,              // the mouse moved with a button held
        paste,             // a bracketed paste
        modifier_press,    // a modifier or lock key pressed alone: no key, but held
        modifier_release,  // ... and released
        no_key,            // a focus report, a mouse motion with no button held, a
                           // terminal's answer to a query
    };

    // Takes the next byte; true when it completes the event.
    bool add(unsigned char byte);
    // How many bytes the event has taken.
    [[nodiscard]] int length() const { return m_count; }
    // What the event is, once add() has completed it.
    [[nodiscard]] Kind kind() const { return m_kind; }
    // Whether the event is a bracketed paste whose end marker has not come.
    [[nodiscard]] bool in_paste() const { return m_state == State::paste; }
    // Whether the kitty protocol reports this key's release where it sends
    // the key as a plain byte: for every key but Enter, Tab and Backspace.
    [[nodiscard]] bool release_reported() const {
        return !(m_count == 1 && (m_first == '\r' || m_first == '\t' || m_first == 0x7F || m_first == 0x08));
    }

private:
    enum class State : unsigned char {
        first,
        escape,
        csi_first,
        csi,
        last,
        utf8,
        x10_mouse,
        paste,
        string,
        string_escape,
    };

    bool add_to_string(unsigned char byte);
    bool add_to_csi(unsigned char byte);
    // Begins the sequence or string of an eight-bit C1 control; false for
    // any other byte.
    bool begin_c1(unsigned char byte);
    // Whether a control sequence ending in `final` is a terminal's answer.
    [[nodiscard]] bool is_answer(unsigned char final) const;
    bool csi_final(unsigned char byte);
    // The button number of a mouse report's parameters (SGR or urxvt), or -1.
    [[nodiscard]] int mouse_button() const;
    // What a control sequence with these parameters and this final byte is,
    // when it is a key event of the kitty protocol or an answer to a query.
    [[nodiscard]] Kind kind_of_sequence(unsigned char final) const;

    static constexpr std::size_t k_parameters_kept = 16;

    Encoding m_encoding = Encoding::utf8;
    State m_state = State::first;
    Kind m_kind = Kind::key;
    int m_count = 0;
    // UTF-8 continuation bytes or X10 mouse bytes still to come.
    int m_rest = 0;
    bool m_alt = false;
    // The bytes of the paste's end marker matched so far.
    std::size_t m_end_matched = 0;
    // The event's first byte, and the lead byte of a character of UTF-8.
    unsigned char m_first = 0;
    unsigned char m_lead = 0;
    // Begun by an eight-bit control: 9C is its string's end.
    bool m_eight_bit = false;
    // A control sequence's last parameter or intermediate byte.
    char m_last_parameter = '\0';
    // A control sequence's parameter and intermediate bytes, the first ones.
    std::array<char, k_parameters_kept> m_parameters{};
    std::size_t m_parameter_count = 0;
};

// The key prompt's wait, from its first byte on: the event that ends it,
// then what came with that event, thrown away. The caller waits for input
// as long as wait_ms() says, hands each byte that came to take(), tells of
// a wait in which nothing came with time_out(), and stops when done().
class KeyWait {
public:
    explicit KeyWait(Encoding encoding = Encoding::utf8)
        : m_encoding(encoding), m_event(encoding), m_discarded(encoding) {}

    // Takes a byte typed ahead, read at `now` before the wait: thrown away,
    // but an event begun in it and not complete is thrown away to its end
    // when the wait begins: a paste to its end marker (up to the paste gap
    // after each byte), another event's rest up to the escape timeout.
    void take_ahead(unsigned char byte, Millis now);
    // Takes a byte that came at `now`.
    void take(unsigned char byte, Millis now);
    // Nothing came in the time that wait_ms() gave.
    void time_out();
    // How long to wait for the next byte, from `now`: -1 (for ever) until
    // the first byte (or after focus reports alone); then 0 to
    // k_longest_wait_ms.
    [[nodiscard]] int wait_ms(Millis now) const;
    // The wait is over: the event is complete (or its rest did not come in
    // time) and what came with it has been taken and thrown away.
    [[nodiscard]] bool done() const { return m_phase == Phase::done; }
    // Whether a byte has come.
    [[nodiscard]] bool started() const { return m_started; }
    // Whether the event that ends the wait is complete, and its length.
    [[nodiscard]] bool event_complete() const { return m_event_complete; }
    [[nodiscard]] int event_length() const { return m_event.length(); }
    // Whether the event is a paste whose end marker has not come.
    [[nodiscard]] bool in_paste() const { return m_event.in_paste(); }

private:
    enum class Phase : unsigned char { ahead, first_byte, event, discard, done };

    // When the throwing away ends at the latest, unless more comes.
    [[nodiscard]] Millis discard_end() const;
    // When the rest of an event begun before the wait is no longer waited for.
    [[nodiscard]] Millis ahead_end() const;
    // Notes of an event that the terminal reports key releases.
    void note_releases(KeyEvent::Kind kind);

    Encoding m_encoding;
    Phase m_phase = Phase::first_byte;
    bool m_started = false;
    KeyEvent m_event;
    bool m_event_complete = false;
    // An event among those thrown away, as it comes: a mouse button's
    // release is waited for and thrown away too, and a paste is thrown
    // away to its end marker.
    KeyEvent m_discarded;
    // Mouse buttons pressed and not yet released: presses less releases (a
    // release in the X10 form does not say which button).
    int m_buttons_held = 0;
    // Keys pressed and not yet released, where the terminal reports
    // releases, and when the last of their events came.
    int m_keys_held = 0;
    Millis m_last_key = 0;
    // A repeat or a release has come: the terminal reports them, also for a
    // key that comes as a plain byte.
    bool m_releases_reported = false;
    // A wheel step has come: more of them are waited for a wheel gap after
    // the last.
    bool m_wheel_turned = false;
    Millis m_last = 0;
    Millis m_last_mouse = 0;
    // When the throwing away ends unless a button is held or a paste is open.
    Millis m_discard_limit = 0;
};

}  // namespace kirven::posix_terminal
