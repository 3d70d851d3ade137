// The Win32 error table: each row that the callers tell apart.
#include "support/platform/errors_win32.h"

#include <gtest/gtest.h>

#include "fake_dos.h"
#include "support/error.h"
#include "support/failures.h"

namespace kirven::dos::win32 {
namespace {

// Checks how Windows error numbers turn into DOS-style failures and then into the error numbers
// behind the user's messages. The row table goes through map_error alone, comparing kind, code and
// extended code; a second table passes the mapped failure on to failures::critical_number, where
// the disk flag can change the outcome. Two short tests pin that flag and the is_disk_full
// predicate by themselves. The tests share only constant data, so they can run in any order.
struct Row {
    std::uint32_t error;
    // An input to the mapping beside the error; 55 is listed under both open and write to pin that
    // the two agree.
    Call call;
    // Says which set the code belongs to. General failure occurs in both: 31 gives the critical
    // one, 0 and 87 the plain error, so comparing codes alone would not be enough.
    Failure::Kind kind;
    std::uint16_t code;
    // Keeps the cause that the code loses: 5, 32, 33 and 112 all end in access_denied and differ
    // only here. It holds the mapped value, not the Windows one, so 183 comes back as 80. In the
    // critical rows it equals the code.
    std::uint8_t extended;
    const char* what;
};

using Kind = Failure::Kind;

const Row k_rows[] = {
    {2, Call::open, Kind::error, code::file_not_found, 2, "DOS's own code passes through"},
    {3, Call::open, Kind::error, code::path_not_found, 3, "a missing directory on the way"},
    {4, Call::open, Kind::error, code::no_handle, 4, "no handle left"},
    {5, Call::open, Kind::error, code::access_denied, 5, "a directory or a read-only file"},
    {36, Call::read, Kind::error, 36, 36, "the last of DOS's codes"},
    {32, Call::open, Kind::error, code::access_denied, extended::sharing_violation,
     "held by a handle that shares no writing"},
    {33, Call::read, Kind::error, code::access_denied, extended::lock_violation, "a locked range"},
    {80, Call::create, Kind::error, code::file_exists, 80, "the name exists already"},
    {183, Call::create, Kind::error, code::file_exists, 80, "ERROR_ALREADY_EXISTS is the same"},
    {112, Call::create, Kind::error, code::access_denied, extended::no_directory_entry,
     "no room for the directory entry"},
    {39, Call::create, Kind::error, code::access_denied, extended::no_directory_entry, "handle disk full, likewise"},
    {19, Call::write, Kind::critical, critical::write_protected, critical::write_protected, "write-protected"},
    {21, Call::open, Kind::critical, critical::not_ready, critical::not_ready, "drive not ready"},
    {23, Call::read, Kind::critical, critical::data_error, critical::data_error, "CRC: a data error"},
    {28, Call::write, Kind::critical, critical::out_of_paper, critical::out_of_paper, "printer out of paper"},
    {31, Call::write, Kind::critical, critical::general_failure, critical::general_failure, "general failure"},
    {1112, Call::open, Kind::critical, critical::not_ready, critical::not_ready, "no media in the drive"},
    {20, Call::open, Kind::critical, critical::unknown_unit, critical::unknown_unit, "ERROR_BAD_UNIT: no such unit"},
    {55, Call::open, Kind::critical, critical::unknown_unit, critical::unknown_unit,
     "ERROR_DEV_NOT_EXIST: the device (a network drive) is not there"},
    {55, Call::write, Kind::critical, critical::unknown_unit, critical::unknown_unit, "... also in a write"},
    {1785, Call::open, Kind::critical, critical::unknown_media, critical::unknown_media, "unrecognised media"},
    {123, Call::open, Kind::error, code::path_not_found, 3, "a name that Windows refuses"},
    {206, Call::open, Kind::error, code::path_not_found, 3, "a path too long"},
    {0, Call::close, Kind::error, code::general_failure, code::general_failure, "a failure without a code"},
    {87, Call::seek, Kind::error, code::general_failure, code::general_failure, "any other code"},
};

TEST(Win32Errors, TableRows) {
    for (const auto& row : k_rows) {
        SCOPED_TRACE(row.what);
        // The disk argument is left to its default, so these rows say nothing about the unit
        // class.
        const auto mapped = map_error(row.error, row.call);
        EXPECT_EQ(mapped.failure.kind, row.kind);
        EXPECT_EQ(mapped.failure.code, row.code);
        EXPECT_EQ(mapped.extended, row.extended);
    }
}

// The messages that a user meets for the device failures, through the
// critical-error table, on a disk and on a character device.
TEST(Win32Errors, DeviceFailuresEndInTheirMessages) {
    struct Case {
        std::uint32_t error;
        // Selects between messages for the same error: 21 ends in disk_not_ready when true and in
        // device_timeout when false, while 55 gives device_unavailable both ways.
        bool disk;
        std::uint8_t number;
        const char* what;
    };
    const Case cases[] = {
        {55, true, err::device_unavailable, "a network drive that has gone: Device unavailable"},
        {55, false, err::device_unavailable, "a device that has gone: Device unavailable"},
        {21, true, err::disk_not_ready, "a drive that is not ready: Disk not ready"},
        {21, false, err::device_timeout, "a device that is not ready: Device timeout"},
        {1112, true, err::disk_not_ready, "no media: Disk not ready"},
        {19, true, err::permission_denied, "write-protected: Permission denied"},
        {1785, true, err::disk_media_error, "unrecognised media: Disk-media error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeDos dos;
        // Every case is mapped as a write, even 1112 and 1785, which the row table tries only
        // under open. Only the failure is handed on; the extended code plays no part in the
        // number.
        EXPECT_EQ(failures::critical_number(dos, map_error(c.error, Call::write, c.disk).failure), c.number);
    }
}

TEST(Win32Errors, CriticalErrorsKeepTheUnitClass) {
    EXPECT_TRUE(map_error(21, Call::write, true).failure.disk);
    EXPECT_FALSE(map_error(21, Call::write, false).failure.disk);
}

TEST(Win32Errors, OnlyFullDiskWritesAreShort) {
    EXPECT_TRUE(is_disk_full(112));
    EXPECT_TRUE(is_disk_full(39));
    EXPECT_FALSE(is_disk_full(5));
    // 29 is Windows' write fault: a write that failed for another reason must not count as a full
    // disk.
    EXPECT_FALSE(is_disk_full(29));
}

}  // namespace
}  // namespace kirven::dos::win32
