// What the program must write, written out by hand for every test tier and
// every system: the redirected lines of a run, the count file, the error
// report of a call site, and the population file's records. The tests hold
// the program to these texts; none is read from the program's own tables,
// so a slip in a table shows up here rather than being copied into the
// expectation. This is the tests' one copy of them: a test that needs the
// message table or a fixed text includes this header and writes no list of
// its own (a test case may name the one message it expects).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "program/sites.h"
#include "support/error.h"

namespace kirven::test {

// Statements 2 to 4 and 6 to 7 of the main sequence, redirected.
inline const std::string k_head = "Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\n";
inline const std::string k_writing = "Writing to KIRVEN.DAT ...\r\n\r\n";

// The same messages as rows of a screen.
inline const std::string k_counting = "Counting the number of rows in the population file.";
inline const std::string k_wait = "Please wait ...";
inline const std::string k_writing_row = "Writing to KIRVEN.DAT ...";
inline const std::string k_prompt = "Hit any key to return to system";

// The number text of a row count from 0 up: a blank, the digits, a blank.
inline std::string number_text(int count) { return " " + std::to_string(count) + " "; }

// The whole of standard output of a normal run, with the count's number text.
inline std::string normal_output(const std::string& count_text) {
    return k_head + k_writing + "The number of rows was " + count_text + "\r\n";
}
inline std::string normal_output(int count) { return normal_output(number_text(count)); }

// The count file after a normal run.
inline std::string count_line(int count) { return number_text(count) + "\r\n"; }

// A population file of `count` records of 363 bytes whose first byte is `lead`.
inline std::string records(int count, char lead = 'A') {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * 363);
    for (int i = 0; i < count; ++i) {
        bytes += lead;
        bytes.append(362, '.');
    }
    return bytes;
}

// Every error number with a message, and its message.
// clang-format off
inline constexpr std::pair<int, std::string_view> k_messages[] = {
    {5,  "Illegal function call"},
    {6,  "Overflow"},
    {7,  "Out of memory"},
    {11, "Division by zero"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {50, "FIELD overflow"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};
// clang-format on

// The message of an error number; "?" for a number without one.
inline std::string_view message_of(int number) {
    for (const auto& [table_number, message] : k_messages) {
        if (table_number == number) {
            return message;
        }
    }
    return "?";
}

// Four upper-case hexadecimal digits.
inline std::string hex4(std::uint16_t value) {
    static constexpr char k_digits[] = "0123456789ABCDEF";
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += k_digits[(value >> shift) & 0xF];
    }
    return out;
}

// The report's line of a message at a call site, as a screen row shows it.
inline std::string report_row(std::string_view message, CallSite site) {
    return std::string{message} + " in module " + std::string{site.module->name_field} + " at address " +
           hex4(site.module->segment) + ":" + hex4(site.offset);
}

// The report of a message at a call site: its line between two line ends.
inline std::string report(std::string_view message, CallSite site) {
    return "\r\n" + report_row(message, site) + "\r\n";
}

// The report of an error number at a call site.
inline std::string report(int number, CallSite site) { return report(message_of(number), site); }

}  // namespace kirven::test
