// The look at another process's locks on a file, which takes none: fcntl's
// test for record locks, the kernel's table for whole-file locks.
#include "support/platform/file_locks_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "support/platform/errors_posix.h"

namespace kirven::dos::posix {

namespace {

// The table's fields after the line's number that are looked at: a
// waiter's "->", the kind (FLOCK, POSIX, OFDLCK, LEASE, DELEG) and, after
// the mode (ADVISORY, or a lease's state), the type (READ, WRITE).
struct Fields {
    std::string_view kind;
    std::string_view type;
    bool waits = false;
};

std::string_view next_word(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    const auto word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

Fields fields_of(std::string_view line) {
    Fields fields;
    (void)next_word(line);  // "12:"
    fields.kind = next_word(line);
    if (fields.kind == "->") {
        fields.waits = true;
        fields.kind = next_word(line);
    }
    (void)next_word(line);  // the mode
    fields.type = next_word(line);
    return fields;
}

}  // namespace

std::string table_name(dev_t device, ino_t inode) {
    char name[64];
    const int length = std::snprintf(name, sizeof name, " %02x:%02x:%llu ", static_cast<unsigned>(major(device)),
                                     static_cast<unsigned>(minor(device)), static_cast<unsigned long long>(inode));
    return {name, static_cast<std::size_t>(length > 0 ? length : 0)};
}

void add_table_lines(std::string_view lines, std::string_view name, TableLocks& seen) {
    // memmem: the table can hold many thousands of lines of other files, and
    // the name begins with a blank, which nearly every byte is near.
    for (std::size_t from = 0; from < lines.size();) {
        const void* hit = ::memmem(lines.data() + from, lines.size() - from, name.data(), name.size());
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - lines.data());
        from = at + name.size();
        const auto start = lines.rfind('\n', at);
        const auto line = lines.substr(start == std::string_view::npos ? 0 : start + 1,
                                       at - (start == std::string_view::npos ? 0 : start + 1));
        const auto fields = fields_of(line);
        if (fields.kind == "FLOCK" && !fields.waits) {
            ++(fields.type == "WRITE" ? seen.exclusive : seen.shared);
        }
    }
}

namespace {

#ifdef __linux__
// The whole-file locks held through this process's own descriptors, as
// /proc/self/fdinfo lists each descriptor's ("lock:" and a line of the
// table's form).
TableLocks own_locks(std::string_view name) {
    TableLocks own;
    DIR* descriptors = ::opendir("/proc/self/fdinfo");
    if (descriptors == nullptr) {
        return own;
    }
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const int info = ::openat(::dirfd(descriptors), entry->d_name, O_RDONLY | O_CLOEXEC);
        if (info < 0) {
            continue;
        }
        std::string text;
        char buffer[4096];
        for (ssize_t got = 0; (got = retry([&] { return ::read(info, buffer, sizeof buffer); })) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(info);
        constexpr std::string_view k_prefix = "lock:\t";
        for (std::size_t at = text.find(k_prefix); at != std::string::npos; at = text.find(k_prefix, at + 1)) {
            const auto end = text.find('\n', at);
            add_table_lines(std::string_view{text}.substr(at + k_prefix.size(), end - at - k_prefix.size()), name, own);
        }
    }
    ::closedir(descriptors);
    return own;
}
#endif

}  // namespace

std::optional<TableLocks> table_locks(dev_t device, ino_t inode) {
#ifdef __linux__
    const int table = retry([] { return ::open("/proc/locks", O_RDONLY | O_CLOEXEC); });
    if (table < 0) {
        return std::nullopt;
    }
    const auto name = table_name(device, inode);
    TableLocks seen;
    // Read in pieces; the lines that a piece ends inside are carried to the
    // next one. The table gives at most a page a read.
    char buffer[16384];
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = retry([&] { return ::read(table, buffer + kept, sizeof buffer - kept); });
        if (got < 0) {
            ::close(table);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        const std::string_view piece{buffer, kept + static_cast<std::size_t>(got)};
        const auto last_end = piece.rfind('\n');
        const auto whole = last_end == std::string_view::npos ? 0 : last_end + 1;
        add_table_lines(piece.substr(0, whole), name, seen);
        kept = piece.size() - whole;
        if (kept == sizeof buffer) {
            kept = 0;  // no line is that long; what it held is no lock of a file
        }
        std::memmove(buffer, buffer + whole, kept);
    }
    ::close(table);
    add_table_lines({buffer, kept}, name, seen);
    if (seen.shared + seen.exclusive > 0) {
        const auto own = own_locks(name);
        seen.shared = std::max(seen.shared - own.shared, 0);
        seen.exclusive = std::max(seen.exclusive - own.exclusive, 0);
    }
    return seen;
#else
    (void)device;
    (void)inode;
    return std::nullopt;
#endif
}

std::optional<bool> record_locked(int fd, Use use) {
    // Tested as a lock that the run would take for its use, over the whole
    // file: a write lock meets every other lock, a read lock only write
    // locks. The test is this process's (F_GETLK, not F_OFD_GETLK): it meets
    // every other process's locks and every open file description's, not
    // this process's own.
    struct flock wanted {};
    wanted.l_type = use == Use::write ? F_WRLCK : F_RDLCK;
    wanted.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &wanted) == 0) {
        return wanted.l_type != F_UNLCK;
    }
    return std::nullopt;
}

}  // namespace kirven::dos::posix
