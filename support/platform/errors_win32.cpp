// The Win32 error table. Codes 0 to 36 are DOS's own codes, kept as they
// are; 19 to 31 among them are the device failures that DOS hands to the
// critical-error handler (code - 19). Everything above is mapped row by row.
#include "support/platform/errors_win32.h"

namespace kirven::dos::win32 {

namespace {

// Win32 codes by the names of winerror.h, spelled out so that the table
// reads without the Windows headers.
// clang-format off
constexpr std::uint32_t k_write_protect = 19;         // ERROR_WRITE_PROTECT
constexpr std::uint32_t k_gen_failure = 31;           // ERROR_GEN_FAILURE
constexpr std::uint32_t k_sharing_violation = 32;     // ERROR_SHARING_VIOLATION
constexpr std::uint32_t k_lock_violation = 33;        // ERROR_LOCK_VIOLATION
constexpr std::uint32_t k_last_dos_code = 36;         // ERROR_SHARING_BUFFER_EXCEEDED
constexpr std::uint32_t k_handle_disk_full = 39;      // ERROR_HANDLE_DISK_FULL
constexpr std::uint32_t k_bad_netpath = 53;           // ERROR_BAD_NETPATH
constexpr std::uint32_t k_dev_not_exist = 55;         // ERROR_DEV_NOT_EXIST
constexpr std::uint32_t k_bad_net_name = 67;          // ERROR_BAD_NET_NAME
constexpr std::uint32_t k_file_exists = 80;           // ERROR_FILE_EXISTS
constexpr std::uint32_t k_disk_full = 112;            // ERROR_DISK_FULL
constexpr std::uint32_t k_invalid_name = 123;         // ERROR_INVALID_NAME
constexpr std::uint32_t k_negative_seek = 131;        // ERROR_NEGATIVE_SEEK
constexpr std::uint32_t k_seek_on_device = 132;       // ERROR_SEEK_ON_DEVICE
constexpr std::uint32_t k_bad_pathname = 161;         // ERROR_BAD_PATHNAME
constexpr std::uint32_t k_already_exists = 183;       // ERROR_ALREADY_EXISTS
constexpr std::uint32_t k_filename_too_long = 206;    // ERROR_FILENAME_EXCED_RANGE
constexpr std::uint32_t k_directory = 267;            // ERROR_DIRECTORY
constexpr std::uint32_t k_no_media = 1112;            // ERROR_NO_MEDIA_IN_DRIVE
constexpr std::uint32_t k_io_device = 1117;           // ERROR_IO_DEVICE
constexpr std::uint32_t k_unrecognized_media = 1785;  // ERROR_UNRECOGNIZED_MEDIA
// clang-format on

constexpr std::uint32_t k_first_critical = k_write_protect;
constexpr std::uint32_t k_last_critical = k_gen_failure;

}  // namespace

bool is_disk_full(std::uint32_t error) { return error == k_disk_full || error == k_handle_disk_full; }

Mapped map_error(std::uint32_t error, Call call, bool disk) {
    switch (error) {
        // Another handle holds the file without sharing, or a range of it
        // locked: access denied, with the cause in the extended error.
        case k_sharing_violation:
            return error_of(code::access_denied, extended::sharing_violation);
        case k_lock_violation:
            return error_of(code::access_denied, extended::lock_violation);
        case k_file_exists:
        case k_already_exists:
            return error_of(code::file_exists);
        case k_disk_full:
        case k_handle_disk_full:
            // A create on a full disk cannot make the directory entry; a
            // write there is taken short by the caller before it gets here.
            if (call == Call::create) {
                return error_of(code::access_denied, extended::no_directory_entry);
            }
            return error_of(code::general_failure);
        case k_invalid_name:
        case k_bad_pathname:
        case k_filename_too_long:
        case k_directory:
        case k_bad_netpath:
        case k_bad_net_name:
            return error_of(code::path_not_found);
        case k_negative_seek:
        case k_seek_on_device:
            return error_of(code::general_failure);
        // A unit that is not there (a network drive that has gone): the
        // unknown unit of the critical errors, "Device unavailable".
        case k_dev_not_exist:
            return critical_of(critical::unknown_unit, disk);
        case k_no_media:
            return critical_of(critical::not_ready, disk);
        case k_unrecognized_media:
            return critical_of(critical::unknown_media, disk);
        case k_io_device:
            return critical_of(critical::data_error, disk);
        default:
            break;
    }
    if (error >= k_first_critical && error <= k_last_critical) {
        return critical_of(static_cast<std::uint8_t>(error - k_first_critical), disk);
    }
    if (error != 0 && error <= k_last_dos_code) {
        return error_of(static_cast<std::uint16_t>(error));
    }
    return error_of(code::general_failure);
}

}  // namespace kirven::dos::win32
