// The message table, looked up by error number, and the report texts built from it.
#include "support/messages.h"

#include <algorithm>
#include <array>

namespace kirven::messages {

namespace {

// Turns a raised error, or a refusal's message, into the finished text to be shown. report picks
// the message through the two text_of overloads, one by condition and one by number, and joins it
// to the module's name and a segment:offset address; refusal only sets line ends around the
// message it is given. Both collect their pieces in a Text and return it by value.
struct Entry {
    std::uint8_t number;
    std::string_view text;
};

// The message of each error number, one row per number; a number without a
// row is reported as k_unprintable.
// clang-format off
constexpr std::array k_table{
    Entry{err::illegal_function_call,  "Illegal function call"},
    Entry{err::overflow,               "Overflow"},
    Entry{err::out_of_memory,          "Out of memory"},
    Entry{err::division_by_zero,       "Division by zero"},
    Entry{err::device_timeout,         "Device timeout"},
    Entry{err::device_fault,           "Device fault"},
    Entry{err::out_of_paper,           "Out of paper"},
    Entry{err::field_overflow,         "FIELD overflow"},
    Entry{err::bad_file_number,        "Bad file name or number"},
    Entry{err::file_not_found,         "File not found"},
    Entry{err::bad_file_mode,          "Bad file mode"},
    Entry{err::file_already_open,      "File already open"},
    Entry{err::device_io_error,        "Device I/O error"},
    Entry{err::disk_full,              "Disk full"},
    Entry{err::bad_record_number,      "Bad record number"},
    Entry{err::bad_file_name,          "Bad file name"},
    Entry{err::too_many_files,         "Too many files"},
    Entry{err::device_unavailable,     "Device unavailable"},
    Entry{err::permission_denied,      "Permission denied"},
    Entry{err::disk_not_ready,         "Disk not ready"},
    Entry{err::disk_media_error,       "Disk-media error"},
    Entry{err::path_file_access_error, "Path/File access error"},
    Entry{err::path_not_found,         "Path not found"},
};
// clang-format on

void append_hex4(Text& out, std::uint16_t value) {
    constexpr std::string_view k_digits = "0123456789ABCDEF";
    // Shifts of 12, 8, 4 and 0 take the digits from the highest down, so leading zeros stay:
    // 0x01AF becomes 01AF.
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.append(k_digits[(value >> shift) & 0xF]);
    }
}

}  // namespace

std::string_view text_of(std::uint8_t number) {
    for (const auto& entry : k_table) {
        if (entry.number == number) {
            return entry.text;
        }
    }
    // Reached when no row matches, as for number 1, so a lookup has no failure result.
    return k_unprintable;
}

std::string_view text_of(Condition condition, std::uint8_t number) {
    switch (condition) {
        case Condition::string_space_corrupt:
            return k_string_space_corrupt;
        case Condition::out_of_stack_space:
            return k_out_of_stack_space;
        case Condition::error_number:
            // Only this condition uses the number; the other two return their fixed text whatever
            // it holds.
            break;
    }
    return text_of(number);
}

void Text::append(std::string_view part) {
    // The free space caps the copy: with 120 bytes held, a part of 20 adds its first 8. m_size
    // therefore never passes 128, and the subtraction cannot wrap below zero.
    const auto n = std::min(part.size(), m_bytes.size() - m_size);
    std::copy_n(part.begin(), n, m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size));
    m_size += n;
}

// The longest table message has 23 characters, which with an 8-character module name makes a
// report of 67 bytes, well within the 128 of a Text. A longer piece added here has to keep that
// total in bounds, or the address at the end is cut first.
Text report(const Raised& raised) {
    Text out;
    out.append(k_line_end);
    out.append(text_of(raised.condition, raised.number));
    out.append(k_in);
    out.append(k_module);
    // The site must point to a module, since a default CallSite holds null and the pointer is
    // followed here and for the segment.
    out.append(raised.site.module->name_field);
    out.append(k_at_address);
    append_hex4(out, raised.site.module->segment);
    out.append(':');
    append_hex4(out, raised.site.offset);
    out.append(k_line_end);
    return out;
}

Text refusal(std::string_view message) {
    Text out;
    out.append(k_line_end);
    out.append(message);
    out.append(k_line_end);
    return out;
}

}  // namespace kirven::messages
