// Another process's locks on a file, looked at without taking a lock: record
// locks (fcntl, by process or by open file description) through fcntl's own
// test, whole-file locks (flock)
// through the kernel's table of locks (Linux's /proc/locks), the only place
// that shows them without taking one. A look that cannot be made
// says so, and a lock that could not be looked for is none.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kirven::dos::posix {

// What the kernel's table says of one file: how many whole-file locks of
// each kind are held on it.
struct TableLocks {
    int shared = 0;     // shared whole-file locks (flock LOCK_SH)
    int exclusive = 0;  // exclusive whole-file locks (flock LOCK_EX)
};

// How the table names a file, with the blanks on either side of it: the
// device's major and minor numbers in hexadecimal of at least two digits,
// then the inode number in decimal (" fd:00:2531452 ").
std::string table_name(dev_t device, ino_t inode);

// Adds to `seen` what whole lines of the table say of the file that `name`
// (a table_name) names. Record locks are left to record_locked(), leases to
// the system (the run opens for writing only the file that it writes, whose
// lease the open breaks as it should); the line of a lock that waits for
// another ("->") holds nothing.
void add_table_lines(std::string_view lines, std::string_view name, TableLocks& seen);

// The table's whole-file locks on a file, read from the start of the table
// to its end, less those held through this process's own descriptors (a
// lock that the program which this one replaced, or a shell before it, took
// and left to it on an open descriptor: flock -F, or flock on a descriptor
// of a subshell that then runs kirven), which the system lists for each
// descriptor (/proc/self/fdinfo). Nothing when the table cannot be read (no
// /proc, or a system without such a table).
std::optional<TableLocks> table_locks(dev_t device, ino_t inode);

// Whether a record lock that another process holds on any part of the open
// file goes against the run: a write lock against a file that is only read,
// any lock against one that is written. A lock of this process (taken by
// the program that this one replaced) is none. Nothing when the system
// cannot tell (a file system without record locks, a handle that names the
// file without opening it).
enum class Use : std::uint8_t { read, write };
std::optional<bool> record_locked(int fd, Use use);

}  // namespace kirven::dos::posix
