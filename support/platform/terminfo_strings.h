// Rules over terminfo strings that the terminal screen follows, kept apart
// from the terminal so that they can be tested on their own: the padding of
// a capability as the tputs model gives it, the part of the "cursor normal"
// string that only shows the cursor, and whether a terminal's character sets
// are shifted as ISO 2022 shifts them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kirven::video::terminfo {

// What decides whether a capability's padding is sent, and how.
struct PaddingRules {
    bool xon = false;        // xon: the terminal has XON/XOFF flow control
    bool no_pad = false;     // npc: there is no pad character; padding is a pause
    int padding_speed = -1;  // pb: the lowest speed that needs padding; -1 where not given
    char pad_byte = '\0';    // pad: the pad character
    long speed = 0;          // the terminal's output speed, bits a second
};

// A capability's bytes with its padding worked out: pad characters in the
// bytes, or, on a terminal without a pad character, pauses.
struct Padded {
    struct Pause {
        std::size_t offset = 0;  // after this many bytes
        int milliseconds = 0;
    };
    std::string bytes;
    std::vector<Pause> pauses;
};

// The bytes of a capability (after its parameters are filled in), its
// padding ("$<5>", "$<2*>", "$<100/>") replaced by what the terminal needs:
// nothing on a terminal with flow control (xon) or below its padding speed
// (pb), except where the padding is marked mandatory ("/"); else as many pad
// characters as the delay takes at the terminal's speed (a character is 10
// bit times), or a pause where the terminal has no pad character (npc).
// `affected` is the number of lines that a "*" padding is multiplied by.
inline Padded pad(std::string_view capability, const PaddingRules& rules, int affected = 1) {
    Padded out;
    std::size_t i = 0;
    while (i < capability.size()) {
        if (capability.compare(i, 2, "$<") != 0) {
            out.bytes += capability[i++];
            continue;
        }
        // $< digits [. digit] [*] [/] >, in tenths of a millisecond.
        std::size_t j = i + 2;
        long tenths = 0;
        bool digits = false;
        while (j < capability.size() && capability[j] >= '0' && capability[j] <= '9') {
            tenths = tenths * 10 + (capability[j++] - '0');
            digits = true;
        }
        tenths *= 10;
        if (j < capability.size() && capability[j] == '.') {
            ++j;
            if (j < capability.size() && capability[j] >= '0' && capability[j] <= '9') {
                tenths += capability[j++] - '0';
                digits = true;
            }
        }
        bool proportional = false;
        bool mandatory = false;
        while (j < capability.size() && (capability[j] == '*' || capability[j] == '/')) {
            (capability[j++] == '*' ? proportional : mandatory) = true;
        }
        if (!digits || j >= capability.size() || capability[j] != '>') {
            // Not a padding: the bytes as they are.
            out.bytes += capability[i++];
            continue;
        }
        i = j + 1;
        if (proportional) {
            tenths *= affected;
        }
        const bool needed =
            mandatory || (!rules.xon && (rules.padding_speed < 0 || rules.speed >= rules.padding_speed));
        if (!needed || tenths <= 0) {
            continue;
        }
        if (rules.no_pad) {
            out.pauses.push_back({out.bytes.size(), static_cast<int>((tenths + 9) / 10)});
        } else {
            const long count = tenths * rules.speed / 100000;
            out.bytes.append(static_cast<std::size_t>(count), rules.pad_byte);
        }
    }
    return out;
}

namespace detail {

// The control sequences and single bytes that a string is made of.
inline std::vector<std::string_view> sequences(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i + 1;
        if (text[i] == '\x1b' && end < text.size()) {
            if (text[end] == '[') {
                // CSI: parameter and intermediate bytes, then the final byte.
                ++end;
                while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) {
                    ++end;
                }
                end = std::min(end + 1, text.size());
            } else {
                // ESC, intermediate bytes, one final byte.
                while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) {
                    ++end;
                }
                end = std::min(end + 1, text.size());
            }
        }
        parts.push_back(text.substr(i, end - i));
        i = end;
    }
    return parts;
}

}  // namespace detail

// What shows the cursor without changing anything else about it: the part
// of cnorm that undoes civis, where civis is made of DEC private mode resets
// (ESC [ ? n l) and cnorm sets each of them again (ESC [ ? n h). xterm's cnorm,
// for instance, also switches blinking off (ESC [ ? 12 l) and screen's sets
// the cursor's visibility level; the part kept is ESC [ ? 25 h. Where the
// terminal description does not show such a part, cnorm as it is.
inline std::string show_only(std::string_view civis, std::string_view cnorm) {
    if (civis.empty() || cnorm.empty() || civis.find("$<") != std::string_view::npos ||
        cnorm.find("$<") != std::string_view::npos) {
        return std::string{cnorm};
    }
    const auto shown = detail::sequences(cnorm);
    std::string out;
    for (const auto part : detail::sequences(civis)) {
        if (part.size() < 5 || !part.starts_with("\x1b[?") || part.back() != 'l') {
            return std::string{cnorm};
        }
        std::string set{part};
        set.back() = 'h';
        if (std::find(shown.begin(), shown.end(), set) == shown.end()) {
            return std::string{cnorm};
        }
        out += set;
    }
    return out;
}

// Whether a terminal description handles its character sets as ISO 2022
// does: one of its strings designates a set into G0 or G1 (ESC ( x, ESC ) x)
// or shifts between them (SO, SI). Such a terminal can be left shifted out,
// with G1 (often the line-drawing set) in use, as a binary file sent to it
// leaves it; SI (shift in) puts G0 back in use. Where no string shows either,
// the terminal may give SI a meaning of its own, or none: it is not sent.
inline bool shifts_character_sets(std::initializer_list<std::string_view> strings) {
    return std::any_of(strings.begin(), strings.end(), [](std::string_view text) {
        return text.find_first_of("\x0e\x0f") != std::string_view::npos ||
               text.find("\x1b(") != std::string_view::npos || text.find("\x1b)") != std::string_view::npos;
    });
}

}  // namespace kirven::video::terminfo
