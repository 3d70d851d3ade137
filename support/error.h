// Modules, call sites and the raising of an error: the one way an operation
// reports a failure. A raise never returns; run-time support catches it at
// the top of the run, writes the report and ends the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace kirven {

// A program module: its name field of exactly 8 characters and the segment
// that failure addresses in it show.
struct Module {
    std::string_view name_field;
    std::uint16_t segment;
};

// The place just past the call of an operation in a module's statement.
struct CallSite {
    const Module* module = nullptr;
    std::uint16_t offset = 0;
};

// Conditions reported like an error number, but without a number.
enum class Condition : std::uint8_t {
    error_number,
    string_space_corrupt,
    out_of_stack_space,
};

// Thrown by raise_error; caught only by run-time support.
struct Raised {
    std::uint8_t number = 0;
    CallSite site{};
    Condition condition = Condition::error_number;
};

// Thrown by the normal end; caught only by run-time support.
struct Ended {
    CallSite site;
};

// Raises an error number at a call site.
[[noreturn]] inline void raise_error(CallSite site, std::uint8_t number) { throw Raised{number, site}; }

// The error numbers of the message table: those the operations raise, and
// those that guard checks this program always passes (never raised here).
namespace err {
// clang-format off
inline constexpr std::uint8_t illegal_function_call  =  5;
inline constexpr std::uint8_t overflow               =  6;
inline constexpr std::uint8_t out_of_memory          =  7;
inline constexpr std::uint8_t division_by_zero       = 11;
inline constexpr std::uint8_t device_timeout         = 24;
inline constexpr std::uint8_t device_fault           = 25;
inline constexpr std::uint8_t out_of_paper           = 27;
inline constexpr std::uint8_t field_overflow         = 50;
inline constexpr std::uint8_t bad_file_number        = 52;
inline constexpr std::uint8_t file_not_found         = 53;
inline constexpr std::uint8_t bad_file_mode          = 54;
inline constexpr std::uint8_t file_already_open      = 55;
inline constexpr std::uint8_t device_io_error        = 57;
inline constexpr std::uint8_t disk_full              = 61;
inline constexpr std::uint8_t bad_record_number      = 63;
inline constexpr std::uint8_t bad_file_name          = 64;
inline constexpr std::uint8_t too_many_files         = 67;
inline constexpr std::uint8_t device_unavailable     = 68;
inline constexpr std::uint8_t permission_denied      = 70;
inline constexpr std::uint8_t disk_not_ready         = 71;
inline constexpr std::uint8_t disk_media_error       = 72;
inline constexpr std::uint8_t path_file_access_error = 75;
inline constexpr std::uint8_t path_not_found         = 76;
// clang-format on
}  // namespace err

}  // namespace kirven
