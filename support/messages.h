// The message table and the fixed texts of the error report, the key prompt,
// the start-up refusals and the fatal trap report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/error.h"

namespace kirven::messages {

// The message of an error number, or "Unprintable error" for a number without a text.
std::string_view text_of(std::uint8_t number);
// The message of a condition without a number.
std::string_view text_of(Condition condition, std::uint8_t number);

// The texts of the reports and refusals, as the system writes them.
// clang-format off
inline constexpr std::string_view k_unprintable          = "Unprintable error";
inline constexpr std::string_view k_in                   = " in ";
inline constexpr std::string_view k_module               = "module ";
inline constexpr std::string_view k_at_address           = " at address ";
inline constexpr std::string_view k_key_prompt           = "Hit any key to return to system";
inline constexpr std::string_view k_string_space_corrupt = "String space corrupt";
inline constexpr std::string_view k_out_of_stack_space   = "Out of stack space";
inline constexpr std::string_view k_requires_dos         = "Requires DOS 2.10 or later";
inline constexpr std::string_view k_out_of_memory        = "Out of memory";
inline constexpr std::string_view k_run_time_error       = "run-time error ";
inline constexpr std::string_view k_r6003                = "R6003";
inline constexpr std::string_view k_divide_by_zero       = "- integer divide by 0";
inline constexpr std::string_view k_line_end             = "\r\n";
// clang-format on

// A text of the report pieces, built without the heap, so that a report can be
// written when memory has run out. What does not fit is cut off; every report
// of the system fits.
class Text {
public:
    void append(std::string_view part);
    void append(char c) { append(std::string_view{&c, 1}); }
    [[nodiscard]] std::string_view view() const { return {m_bytes.data(), m_size}; }

private:
    std::array<char, 128> m_bytes{};
    std::size_t m_size = 0;
};

// The whole report of an error number or condition at a call site:
// line end, message, location part, line end.
Text report(const Raised& raised);
// The report of a start-up refusal: line end, message, line end.
Text refusal(std::string_view message);

}  // namespace kirven::messages
