// Which bytes form one input event at the key prompt, and how long the
// prompt waits for them; see key_events_posix.h.
#include "support/platform/key_events_posix.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kirven::posix_terminal {

namespace {

constexpr unsigned char k_escape = 0x1B;
// The offset of the button number in the X10 and urxvt mouse reports.
constexpr int k_x10_offset = 32;
constexpr std::string_view k_paste_start_parameters = "200";
constexpr std::string_view k_paste_end = "\x1b[201~";

// A control sequence's parameter and intermediate bytes; its final byte is
// any other (a malformed one, a control character, ends it too).
bool in_control_sequence(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

// The kind of a mouse report by its button number: a motion (32 on) with
// no button held (3) is no key, one with a button held is a drag; a wheel
// step (64 on) has no release; 3 is the release of the X10 form.
KeyEvent::Kind mouse_kind(int button, bool released) {
    constexpr int k_motion = 32;
    constexpr int k_wheel = 64;
    constexpr int k_no_button = 3;
    if ((button & (k_motion | k_wheel)) == k_motion) {
        return (button & k_no_button) == k_no_button ? KeyEvent::Kind::no_key : KeyEvent::Kind::drag;
    }
    if ((button & (k_motion | k_wheel)) != 0) {
        return KeyEvent::Kind::wheel;
    }
    return released || (button & k_no_button) == k_no_button ? KeyEvent::Kind::button_release
                                                             : KeyEvent::Kind::button_press;
}

}  // namespace

bool KeyEvent::add(unsigned char byte) {
    if (m_count == 0) {
        m_first = byte;
    }
    ++m_count;
    if (m_state == State::paste) {
        // A paste is as long as it is: it ends at its end marker only.
        if (byte == static_cast<unsigned char>(k_paste_end[m_end_matched])) {
            return ++m_end_matched == k_paste_end.size();
        }
        m_end_matched = byte == k_escape ? 1 : 0;
        return false;
    }
    if (m_state == State::string || m_state == State::string_escape) {
        return add_to_string(byte);
    }
    if (m_count >= k_longest_key) {
        return true;
    }
    switch (m_state) {
        case State::first:
            if (byte == k_escape) {
                m_state = State::escape;
                return false;
            }
            // A C1 control of eight bits (a terminal that sends them, S8C1T):
            // CSI, SS3, or a control string's introducer.
            if (begin_c1(byte)) {
                m_eight_bit = true;
                return false;
            }
            break;
        case State::escape:
            if (byte == '[') {
                m_state = State::csi_first;
                return false;
            }
            if (byte == 'O') {
                m_state = State::last;
                return false;
            }
            // A control string: OSC, DCS, APC, PM or SOS.
            if (!m_alt && (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X')) {
                m_state = State::string;
                return false;
            }
            // Escape twice: Alt with an escape sequence, on some terminals.
            if (byte == k_escape && !m_alt) {
                m_alt = true;
                return false;
            }
            // Alt with a letter outside ASCII.
            break;
        case State::csi_first:
            // The Linux console's function keys: ESC [ [ and one letter.
            if (byte == '[') {
                m_state = State::last;
                return false;
            }
            // A mouse report in the X10 form: three bytes follow, any values.
            if (byte == 'M') {
                m_state = State::x10_mouse;
                m_rest = 3;
                return false;
            }
            m_state = State::csi;
            return add_to_csi(byte);
        case State::csi:
            return add_to_csi(byte);
        case State::last:
            return true;
        case State::utf8:
            // A C1 control written in UTF-8 (C2 80 to C2 9F), as a terminal
            // in UTF-8 sends its eight-bit controls.
            if (m_lead == 0xC2 && byte >= 0x80 && byte <= 0x9F && begin_c1(byte)) {
                return false;
            }
            return (byte & 0xC0) != 0x80 || --m_rest == 0;
        case State::x10_mouse:
            if (m_rest == 3) {
                m_kind = mouse_kind(byte - k_x10_offset, false);
            }
            return --m_rest == 0;
        case State::paste:
        case State::string:
        case State::string_escape:
            break;
    }
    // A lead byte of UTF-8 begins a character of several bytes; any other
    // byte, and every byte in another encoding, is a key by itself.
    if (m_encoding == Encoding::utf8 && byte >= 0xC2 && byte <= 0xF4) {
        m_rest = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        m_lead = byte;
        m_state = State::utf8;
        return false;
    }
    return true;
}

bool KeyEvent::begin_c1(unsigned char byte) {
    switch (byte) {
        case 0x9B:  // CSI
            m_state = State::csi_first;
            return true;
        case 0x8F:  // SS3
            m_state = State::last;
            return true;
        case 0x90:  // DCS
        case 0x98:  // SOS
        case 0x9D:  // OSC
        case 0x9E:  // PM
        case 0x9F:  // APC
            m_state = State::string;
            return true;
        default:
            return false;
    }
}

bool KeyEvent::add_to_string(unsigned char byte) {
    // Ended by ST (ESC \\; ESC with any other byte ends it too; the eight-bit
    // ST, 9C, in a string begun by an eight-bit control, where it cannot be
    // a part of a character of UTF-8), by BEL (as xterm ends an OSC), or cut
    // off by CAN or SUB: an answer, no key.
    if (m_state == State::string_escape || byte == 0x07 || byte == 0x18 || byte == 0x1A ||
        (m_eight_bit && byte == 0x9C)) {
        m_kind = Kind::no_key;
        return true;
    }
    if (byte == k_escape) {
        m_state = State::string_escape;
    }
    return m_count >= k_longest_string;
}

bool KeyEvent::add_to_csi(unsigned char byte) {
    if (in_control_sequence(byte)) {
        if (m_parameter_count < m_parameters.size()) {
            m_parameters[m_parameter_count] = static_cast<char>(byte);
        }
        m_last_parameter = static_cast<char>(byte);
        ++m_parameter_count;
        return false;
    }
    return csi_final(byte);
}

bool KeyEvent::csi_final(unsigned char byte) {
    const std::string_view parameters{m_parameters.data(), std::min(m_parameter_count, m_parameters.size())};
    if (byte == '~' && m_parameter_count == k_paste_start_parameters.size() && parameters == k_paste_start_parameters) {
        m_state = State::paste;
        m_kind = Kind::paste;
        return false;
    }
    if ((byte == 'I' || byte == 'O') && m_parameter_count == 0 && !m_alt) {
        m_kind = Kind::no_key;
    }
    if (!m_alt && is_answer(byte)) {
        m_kind = Kind::no_key;
        return true;
    }
    if (byte == 'M' || byte == 'm') {
        const int button = mouse_button();
        if (button >= 0) {
            m_kind = mouse_kind(button, byte == 'm');
        }
        return true;
    }
    if (!m_alt && m_parameter_count <= m_parameters.size()) {
        m_kind = kind_of_sequence(byte);
    }
    return true;
}

bool KeyEvent::is_answer(unsigned char final) const {
    // A private marker: the answer to a query (device attributes, a mode's
    // state, the keyboard protocol's flags, the state of xterm's key
    // modifiers), never a key. (The SGR mouse report's < is none of them.)
    const char first = m_parameter_count > 0 ? m_parameters[0] : '\0';
    if (first == '?' || first == '>' || first == '=') {
        return true;
    }
    // Reports of the terminal's state: its status, its window, its
    // parameters, a mode's state (the intermediate $ is the last parameter
    // byte). However long their parameters, the first and the last tell.
    return final == 'n' || final == 't' || final == 'x' || (final == 'y' && m_last_parameter == '$');
}

namespace {

// The numbers of a control sequence's parameters: up to three fields
// (split by ;), each of up to three sub-fields (split by :); -1 for one
// that is not there. Nothing when a byte is no digit or separator.
struct Fields {
    std::array<std::array<int, 3>, 3> number{{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}};
    int count = 0;
};

std::optional<Fields> fields_of(std::string_view parameters) {
    Fields fields;
    std::size_t field = 0;
    std::size_t sub = 0;
    fields.count = parameters.empty() ? 0 : 1;
    for (const char c : parameters) {
        if (c == ';' || c == ':') {
            field += c == ';' ? 1 : 0;
            sub = c == ';' ? 0 : sub + 1;
            fields.count += c == ';' ? 1 : 0;
            if (field >= 3 || sub >= 3) {
                return std::nullopt;
            }
        } else if (c >= '0' && c <= '9') {
            int& number = fields.number[field][sub];
            constexpr int k_largest = 9999999;
            number = std::min((number < 0 ? 0 : number) * 10 + (c - '0'), k_largest);
        } else {
            return std::nullopt;
        }
    }
    return fields;
}

// The kitty protocol's codes of the modifier keys (left and right shift,
// control, alt, super, hyper, meta, ISO level 3 and 5 shift) and of the
// lock keys (caps, scroll, num lock): pressed alone, no key, as on the PC,
// where they put nothing in the keyboard's buffer.
bool is_modifier_key(int code) { return (code >= 57441 && code <= 57454) || (code >= 57358 && code <= 57360); }

}  // namespace

KeyEvent::Kind KeyEvent::kind_of_sequence(unsigned char final) const {
    const std::string_view parameters{m_parameters.data(), m_parameter_count};
    const auto fields = fields_of(parameters);
    if (!fields) {
        return m_kind;
    }
    const auto& number = fields->number;
    // A cursor position report, but F3 with a modifier, CSI 1 ; m R, which
    // looks the same.
    if (final == 'R') {
        const bool modified_f3 = fields->count == 2 && number[0][0] == 1 && number[1][0] >= 2 && number[1][0] <= 16;
        return fields->count == 2 && !modified_f3 ? Kind::no_key : m_kind;
    }
    // A key event of the kitty protocol: CSI code u, or a legacy form with
    // an event type in its second field.
    const int type = number[1][1];
    const bool legacy_form = std::string_view{"~ABCDEFHPQS"}.find(static_cast<char>(final)) != std::string_view::npos;
    if (!((final == 'u' && number[0][0] >= 0) || (legacy_form && type >= 1))) {
        return m_kind;
    }
    constexpr int k_repeat = 2;
    constexpr int k_release = 3;
    if (final == 'u' && is_modifier_key(number[0][0])) {
        // No key, but held until its release comes, as a key is.
        return type == k_release ? Kind::modifier_release : type == k_repeat ? Kind::no_key : Kind::modifier_press;
    }
    return type == k_repeat ? Kind::key_repeat : type == k_release ? Kind::key_release : Kind::key_press;
}

int KeyEvent::mouse_button() const {
    // SGR: < b ; x ; y. urxvt: b ; x ; y, with b offset by 32. Three
    // decimal numbers, of which only b matters here.
    if (m_parameter_count > m_parameters.size()) {
        return -1;
    }
    const bool sgr = m_parameter_count > 0 && m_parameters[0] == '<';
    constexpr int k_numbers = 3;
    constexpr int k_most_digits = 5;
    int numbers = 0;
    int digits = 0;
    int button = 0;
    for (std::size_t at = sgr ? 1 : 0; at < m_parameter_count; ++at) {
        const char c = m_parameters[at];
        if (c == ';' && digits > 0 && numbers + 1 < k_numbers) {
            ++numbers;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < k_most_digits) {
            if (numbers == 0) {
                button = button * 10 + (c - '0');
            }
            ++digits;
        } else {
            return -1;
        }
    }
    if (numbers + 1 != k_numbers || digits == 0) {
        return -1;
    }
    if (sgr) {
        return button;
    }
    return button >= k_x10_offset ? button - k_x10_offset : -1;
}

void KeyWait::note_releases(KeyEvent::Kind kind) {
    if (kind == KeyEvent::Kind::key_repeat || kind == KeyEvent::Kind::key_release) {
        m_releases_reported = true;
    }
}

void KeyWait::take_ahead(unsigned char byte, Millis now) {
    if (m_discarded.add(byte)) {
        note_releases(m_discarded.kind());
        m_discarded = KeyEvent{m_encoding};
    }
    m_last = now;
    // An event begun before the wait and not complete: its rest is no key.
    m_phase = m_discarded.length() > 0 ? Phase::ahead : Phase::first_byte;
}

Millis KeyWait::ahead_end() const { return m_last + (m_discarded.in_paste() ? k_paste_gap_ms : k_escape_timeout_ms); }

void KeyWait::take(unsigned char byte, Millis now) {
    if (m_phase == Phase::ahead && now >= ahead_end()) {
        // The rest of the event begun before the wait did not come in time:
        // what comes now is new.
        m_discarded = KeyEvent{m_encoding};
        m_phase = Phase::first_byte;
    }
    switch (m_phase) {
        case Phase::ahead:
            // The rest of an event begun before the wait (a paste to its
            // end marker, the rest of a key's sequence): thrown away.
            m_last = now;
            if (m_discarded.add(byte)) {
                note_releases(m_discarded.kind());
                m_discarded = KeyEvent{m_encoding};
                m_phase = Phase::first_byte;
            }
            return;
        case Phase::first_byte:
            // What was typed ahead is no part of what comes now.
            m_discarded = KeyEvent{m_encoding};
            m_phase = Phase::event;
            m_started = true;
            [[fallthrough]];
        case Phase::event:
            m_last = now;
            if (m_event.add(byte)) {
                const auto kind = m_event.kind();
                note_releases(kind);
                // A modifier key alone is no key, but held until its release.
                if (kind == KeyEvent::Kind::modifier_press || kind == KeyEvent::Kind::modifier_release) {
                    m_keys_held = std::max(m_keys_held + (kind == KeyEvent::Kind::modifier_press ? 1 : -1), 0);
                    m_last_key = now;
                }
                // No key: the wait goes on as before it. A button's release
                // or drag, a key's repeat or release, before any press in
                // the wait belongs to a press made before the prompt.
                if (kind == KeyEvent::Kind::no_key || kind == KeyEvent::Kind::button_release ||
                    kind == KeyEvent::Kind::drag || kind == KeyEvent::Kind::key_repeat ||
                    kind == KeyEvent::Kind::key_release || kind == KeyEvent::Kind::modifier_press ||
                    kind == KeyEvent::Kind::modifier_release) {
                    m_event = KeyEvent{m_encoding};
                    m_phase = Phase::first_byte;
                    return;
                }
                m_event_complete = true;
                m_phase = Phase::discard;
                m_discard_limit = now + k_discard_limit_ms;
                m_last_mouse = now;
                m_last_key = now;
                m_buttons_held = kind == KeyEvent::Kind::button_press ? 1 : 0;
                m_wheel_turned = kind == KeyEvent::Kind::wheel;
                // A key whose release is to come: in the kitty form, or any
                // key where the terminal has shown that it reports releases
                // (but Enter, Tab and Backspace, whose releases come only in
                // the kitty form); the modifiers held with it stay held.
                if (kind == KeyEvent::Kind::key_press ||
                    (kind == KeyEvent::Kind::key && m_releases_reported && m_event.release_reported())) {
                    ++m_keys_held;
                }
            }
            return;
        case Phase::discard:
            if (now >= discard_end()) {
                m_phase = Phase::done;
                return;
            }
            m_last = now;
            // Each event among them is read whole (a focus report too) and
            // thrown away; presses and releases tell whether a button is
            // held, and a paste is thrown away to its end marker.
            if (m_discarded.add(byte)) {
                note_releases(m_discarded.kind());
                switch (m_discarded.kind()) {
                    case KeyEvent::Kind::key_press:
                    case KeyEvent::Kind::modifier_press:
                        ++m_keys_held;
                        m_last_key = now;
                        break;
                    case KeyEvent::Kind::key_repeat:
                        // The key is still held.
                        m_last_key = now;
                        break;
                    case KeyEvent::Kind::key_release:
                    case KeyEvent::Kind::modifier_release:
                        m_keys_held = std::max(m_keys_held - 1, 0);
                        m_last_key = now;
                        break;
                    case KeyEvent::Kind::button_press:
                        ++m_buttons_held;
                        m_last_mouse = now;
                        break;
                    case KeyEvent::Kind::button_release:
                        m_buttons_held = std::max(m_buttons_held - 1, 0);
                        m_last_mouse = now;
                        break;
                    case KeyEvent::Kind::drag:
                        // The hand is still on the button.
                        m_last_mouse = now;
                        break;
                    case KeyEvent::Kind::wheel:
                        // The wheel is still turning.
                        m_last_mouse = now;
                        m_wheel_turned = true;
                        break;
                    case KeyEvent::Kind::paste:
                        // What comes right after the paste came with it.
                        m_discard_limit = std::max(m_discard_limit, now + k_discard_limit_ms);
                        break;
                    case KeyEvent::Kind::key:
                        if (m_releases_reported && m_discarded.release_reported()) {
                            ++m_keys_held;
                            m_last_key = now;
                        }
                        break;
                    case KeyEvent::Kind::no_key:
                        break;
                }
                m_discarded = KeyEvent{m_encoding};
            }
            return;
        case Phase::done:
            return;
    }
}

void KeyWait::time_out() {
    if (m_phase == Phase::ahead) {
        // The rest of the event begun before the wait did not come: a key
        // is waited for as usual.
        m_discarded = KeyEvent{m_encoding};
        m_phase = Phase::first_byte;
    } else if (m_phase != Phase::first_byte) {
        m_phase = Phase::done;
    }
}

Millis KeyWait::discard_end() const {
    if (m_discarded.in_paste()) {
        return m_last + k_paste_gap_ms;
    }
    Millis end = m_discard_limit;
    // An event begun among what is thrown away is read to its end, its
    // bytes coming up to an escape timeout apart, as the first one's do.
    if (m_discarded.length() > 0) {
        end = std::max(end, m_last + k_escape_timeout_ms);
    }
    if (m_buttons_held > 0) {
        end = std::max(end, m_last_mouse + k_release_wait_ms);
    }
    if (m_keys_held > 0) {
        end = std::max(end, m_last_key + k_key_release_wait_ms);
    }
    return end;
}

int KeyWait::wait_ms(Millis now) const {
    Millis deadline = 0;
    switch (m_phase) {
        case Phase::ahead:
            deadline = ahead_end();
            break;
        case Phase::first_byte:
            return -1;
        case Phase::event:
            deadline = m_last + (m_event.in_paste() ? k_paste_gap_ms : k_escape_timeout_ms);
            break;
        case Phase::discard:
            // A pressed button's release, a key's, an open paste's end and
            // the rest of an event begun are waited for, up to their bounds;
            // after a wheel step, more of them within a wheel gap (a wheel
            // turned step after step); else a quiet time.
            if (m_buttons_held > 0 || m_keys_held > 0 || m_discarded.length() > 0) {
                deadline = discard_end();
            } else {
                const Millis quiet =
                    m_wheel_turned ? std::max(m_last + k_quiet_ms, m_last_mouse + k_wheel_gap_ms) : m_last + k_quiet_ms;
                deadline = std::min(quiet, discard_end());
            }
            break;
        case Phase::done:
            return 0;
    }
    return static_cast<int>(std::clamp<Millis>(deadline - now, 0, k_longest_wait_ms));
}

}  // namespace kirven::posix_terminal
