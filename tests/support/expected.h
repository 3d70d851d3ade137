// What the program must write, for every test tier and every system: the
// redirected lines of a run, the count file, the error report of a call
// site, and the population file's records, put together from the tests' one
// copy of the fixed texts (tests/support/texts.sh, which the shell tests
// read too; expected_texts.h is made of it). None is read from the
// program's own tables, so a slip in a table shows up here rather than being
// copied into the expectation. A test that needs a fixed text takes it from
// here, by name or by error number, and writes none of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "expected_texts.h"
#include "program/sites.h"
#include "support/error.h"

namespace kirven::test {

// The messages as rows of a screen.
inline const std::string k_counting{k_text_counting};
inline const std::string k_wait{k_text_wait};
inline const std::string k_writing_row{k_text_writing};
inline const std::string k_count_said{k_text_count_said};
inline const std::string k_prompt{k_text_prompt};

// Statements 2 to 4 and 6 to 7 of the main sequence, redirected.
inline const std::string k_head = k_counting + "\r\n\r\n" + k_wait + "\r\n\r\n";
inline const std::string k_writing = k_writing_row + "\r\n\r\n";

// The printed form of a number: its sign position (a blank, or "-"), the
// digits, a blank.
inline std::string number_text(int count) {
    return count < 0 ? std::to_string(count) + " " : " " + std::to_string(count) + " ";
}

// The whole of standard output of a normal run, with the count's number text.
inline std::string normal_output(const std::string& count_text) {
    return k_head + k_writing + k_count_said + count_text + "\r\n";
}
inline std::string normal_output(int count) { return normal_output(number_text(count)); }

// The count file after a normal run.
inline std::string count_line(int count) { return number_text(count) + "\r\n"; }

// The whole of standard output of a normal run where the line is too
// narrow for the label and the count: the count goes to a line of its own.
inline std::string normal_output_wrapped(int count) {
    std::string out = k_head;
    out += k_writing;
    out += k_count_said;
    out += "\r\n";
    out += count_line(count);
    return out;
}

// The result's row of the screen, as a pane shows it: the label and the
// number text without its trailing blank.
inline std::string result_row(int count) {
    const auto text = number_text(count);
    return k_count_said + text.substr(0, text.size() - 1);
}

// The line of the key prompt, between its line ends.
inline const std::string k_prompt_line = "\r\n" + k_prompt + "\r\n";

// The fatal trap report: its two lines, after a line end.
inline const std::string k_fatal_report =
    "\r\n" + std::string{k_text_fatal_error} + "\r\n" + std::string{k_text_fatal_cause} + "\r\n";

// A start-up refusal's line, between its line ends.
inline std::string refusal_line(std::string_view text) { return "\r\n" + std::string{text} + "\r\n"; }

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
inline constexpr const auto& k_messages = k_text_messages;

// The message of an error number; "?" for a number without one.
inline std::string_view message_of(int number) {
    for (const auto& [table_number, message] : k_messages) {
        if (table_number == number) {
            return message;
        }
    }
    return "?";
}

// Where the report places a call site ("in module POPRECS  at address
// 0F61:0031"); "?" for a site that the texts do not name.
inline std::string_view where_of(CallSite site) {
    for (const auto& [table_site, where] : k_text_sites) {
        if (table_site->module == site.module && table_site->offset == site.offset) {
            return where;
        }
    }
    return "?";
}

// The report's line of a message at a call site, as a screen row shows it.
inline std::string report_row(std::string_view message, CallSite site) {
    return std::string{message} + " " + std::string{where_of(site)};
}
inline std::string report_row(int number, CallSite site) { return report_row(message_of(number), site); }

// The report of a message at a call site: its line between two line ends.
inline std::string report(std::string_view message, CallSite site) {
    return "\r\n" + report_row(message, site) + "\r\n";
}

// The report of an error number at a call site.
inline std::string report(int number, CallSite site) { return report(message_of(number), site); }

}  // namespace kirven::test
