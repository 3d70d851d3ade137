// The number text of a 16-bit signed integer, as printed on the screen and
// into files: a sign position, the digits, one trailing blank.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kirven {

// Holds the 3 to 7 characters of one number text.
class NumberText {
public:
    explicit NumberText(std::int16_t value) {
        // Widened to 32 bits so that -32768 has its magnitude.
        std::int32_t magnitude = value;
        const bool negative = magnitude < 0;
        if (negative) {
            magnitude = -magnitude;
        }
        std::array<char, 5> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        m_chars[m_length++] = negative ? '-' : ' ';
        while (count > 0) {
            m_chars[m_length++] = digits[--count];
        }
        m_chars[m_length++] = ' ';
    }

    [[nodiscard]] std::string_view view() const { return {m_chars.data(), m_length}; }

private:
    std::array<char, 7> m_chars{};
    std::size_t m_length = 0;
};

}  // namespace kirven
