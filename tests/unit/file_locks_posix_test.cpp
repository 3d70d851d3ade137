// The reading of the kernel's table of locks: which lines hold another
// process's whole-file lock on the file that the look asks about.
#include "support/platform/file_locks_posix.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <string>

namespace kirven::dos::posix {
namespace {

// Device 254:0 ("fe:00"), inode 10952902, in the table's own form.
const std::string k_name = table_name(makedev(0xfe, 0), 10952902);

TEST(TableLocks, NamesTheFileAsTheTableDoes) {
    EXPECT_EQ(k_name, " fe:00:10952902 ");
    // Device numbers of more than two hex digits keep them all; small ones get two.
    EXPECT_EQ(table_name(makedev(0x103, 0x2f), 7), " 103:2f:7 ");
}

struct Row {
    const char* what;
    std::string lines;
    TableLocks seen;
};

const Row k_rows[] = {
    {"an empty table", "", {}},
    {"an exclusive whole-file lock", "4: FLOCK  ADVISORY  WRITE 18917 fe:00:10952902 0 EOF\n", {0, 1}},
    {"a shared one", "4: FLOCK  ADVISORY  READ  18917 fe:00:10952902 0 EOF\n", {1, 0}},
    // Record locks are tested by fcntl, leases left to the system.
    {"record locks",
     "3: POSIX  ADVISORY  WRITE 18917 fe:00:10952902 0 EOF\n1: OFDLCK ADVISORY  READ -1 fe:00:10952902 0 EOF\n",
     {}},
    {"a lease", "2: LEASE  ACTIVE    READ  18917 fe:00:10952902 0 EOF\n", {}},
    {"a lock that waits for another holds nothing",
     "4: FLOCK  ADVISORY  READ  18917 fe:00:10952902 0 EOF\n4: -> FLOCK  ADVISORY  WRITE 18958 fe:00:10952902 0 EOF\n",
     {1, 0}},
    {"two shared ones",
     "4: FLOCK  ADVISORY  READ  7 fe:00:10952902 0 EOF\n5: FLOCK  ADVISORY  READ  8 fe:00:10952902 0 EOF\n",
     {2, 0}},
    {"another inode that begins with the same digits", "4: FLOCK  ADVISORY  WRITE 1 fe:00:109529021 0 EOF\n", {}},
    {"the same inode on another device", "4: FLOCK  ADVISORY  WRITE 1 fe:01:10952902 0 EOF\n", {}},
    {"a device that ends in the same digits", "4: FLOCK  ADVISORY  WRITE 1 1fe:00:10952902 0 EOF\n", {}},
    {"the file among others, both kinds",
     "1: FLOCK  ADVISORY  WRITE 7 08:01:5 0 EOF\n2: FLOCK  ADVISORY  WRITE 7 fe:00:10952902 0 EOF\n"
     "3: FLOCK  ADVISORY  READ  8 fe:00:10952902 0 EOF\n",
     {1, 1}},
    {"the first line, without a line end", "1: FLOCK  ADVISORY  WRITE 7 fe:00:10952902 0 EOF", {0, 1}},
};

TEST(TableLocks, LinesOfTheFile) {
    for (const auto& row : k_rows) {
        SCOPED_TRACE(row.what);
        TableLocks seen;
        add_table_lines(row.lines, k_name, seen);
        EXPECT_EQ(seen.shared, row.seen.shared);
        EXPECT_EQ(seen.exclusive, row.seen.exclusive);
    }
}

}  // namespace
}  // namespace kirven::dos::posix
