// The errno table of the POSIX layer: each row that the callers tell apart.
#include "support/platform/errors_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace kirven::dos::posix {
namespace {

using Kind = Failure::Kind;

// One expected answer of map_errno: error and call go in, the other fields but what are compared
// with the result. The errno alone does not settle a row: ENOSPC gives access_denied with
// no_directory_entry for Call::create, but general_failure with 31 for Call::write, so a new row
// needs the call that brings out its case.
struct Row {
    int error;
    Call call;
    Kind kind;
    // Read together with kind: rows of Kind::error take this from the code constants, rows of
    // Kind::critical from the critical ones, so the number means little without the kind beside
    // it.
    std::uint16_t code;
    // Compared exactly in critical rows too, where it may be 0, as for EROFS.
    std::uint8_t extended;
    // Serves only as the trace of a failed check; texts that begin with "..." continue the row
    // above, so such rows should move together.
    const char* what;
};

// clang-format off
const Row k_rows[] = {
    {ENOENT,       Call::open,      Kind::error,    code::file_not_found,    2,    "a missing file"},
    {ENOENT,       Call::directory, Kind::error,    code::invalid_drive,     15,   "the current directory removed"},
    {ENOTDIR,      Call::open,      Kind::error,    code::path_not_found,    3,    "a file where a directory should be"},
    {ELOOP,        Call::open,      Kind::error,    code::path_not_found,    3,    "a loop of symbolic links"},
    {ENAMETOOLONG, Call::create,    Kind::error,    code::path_not_found,    3,    "a path past the system's limit"},
    {EMFILE,       Call::open,      Kind::error,    code::no_handle,         4,    "no descriptor left to the process"},
    {ENFILE,       Call::open,      Kind::error,    code::no_handle,         4,    "... nor to the system"},
    {EACCES,       Call::open,      Kind::error,    code::access_denied,     5,    "no permission"},
    {EPERM,        Call::create,    Kind::error,    code::access_denied,     5,    "an operation not permitted"},
    {EISDIR,       Call::open,      Kind::error,    code::access_denied,     5,    "a directory opened for writing"},
    {ETXTBSY,      Call::open,      Kind::error,    code::access_denied,     extended::sharing_violation,
                                                                                   "a running program's file"},
    {EAGAIN,       Call::read,      Kind::error,    code::access_denied,     extended::lock_violation,
                                                                                   "a locked range"},
    {ENOSPC,       Call::create,    Kind::error,    code::access_denied,     extended::no_directory_entry,
                                                                                   "no room for the directory entry"},
    {EDQUOT,       Call::create,    Kind::error,    code::access_denied,     extended::no_directory_entry,
                                                                                   "... nor within the quota"},
    {ENOSPC,       Call::write,     Kind::error,    code::general_failure,   31,   "no room in any other call"},
    {EEXIST,       Call::create,    Kind::error,    code::file_exists,       80,   "the name exists already"},
    {EROFS,        Call::open,      Kind::critical, critical::write_protected, 0,  "a read-only file system"},
    {EIO,          Call::read,      Kind::critical, critical::data_error,    4,    "the device cannot read"},
    {ENXIO,        Call::open,      Kind::critical, critical::not_ready,     2,    "no such device behind the name"},
#ifdef ENOMEDIUM
    {ENOMEDIUM,    Call::open,      Kind::critical, critical::not_ready,     2,    "no medium in the drive"},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE,  Call::open,      Kind::critical, critical::unknown_media, 7,    "a medium of the wrong type"},
#endif
    {EBADF,        Call::close,     Kind::error,    code::invalid_handle,    6,    "a handle that is not open"},
    {EINVAL,       Call::seek,      Kind::error,    code::general_failure,   31,   "any other errno"},
    {0,            Call::info,      Kind::error,    code::general_failure,   31,   "a failure without an errno"},
};
// clang-format on

TEST(PosixErrors, TableRows) {
    // Rows inside #ifdef drop out where the system lacks that errno, so the number of rows varies
    // by platform.
    for (const auto& row : k_rows) {
        SCOPED_TRACE(row.what);
        // The errno is passed as an argument; the test does not set the global one. EXPECT rather
        // than ASSERT lets the remaining rows run after a mismatch.
        const auto mapped = map_errno(row.error, row.call);
        EXPECT_EQ(mapped.failure.kind, row.kind);
        EXPECT_EQ(mapped.failure.code, row.code);
        EXPECT_EQ(mapped.extended, row.extended);
    }
}

// Critical errors of the table are those of a disk.
TEST(PosixErrors, CriticalErrorsAreOnADisk) {
    // The table has no column for the disk flag, so it is checked here, with Call::write, a call
    // that the rows for EIO and EROFS do not use.
    EXPECT_TRUE(map_errno(EIO, Call::write).failure.disk);
    EXPECT_TRUE(map_errno(EROFS, Call::write).failure.disk);
}

// is_no_room takes the errno without a call and answers apart from map_errno: ENOSPC counts as no
// room here although its write row maps to general_failure.
TEST(PosixErrors, OnlyWritesWithoutRoomAreShort) {
    EXPECT_TRUE(is_no_room(ENOSPC));
    EXPECT_TRUE(is_no_room(EDQUOT));
    // A file past its size limit counts like a full disk; the table has no row for it.
    EXPECT_TRUE(is_no_room(EFBIG));
    // Failed writes for other reasons must not pass as lack of room: a device error, then a pipe
    // without a reader.
    EXPECT_FALSE(is_no_room(EIO));
    EXPECT_FALSE(is_no_room(EPIPE));
}

}  // namespace
}  // namespace kirven::dos::posix
