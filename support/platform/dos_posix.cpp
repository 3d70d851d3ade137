// The DOS services over POSIX. Handles are file descriptors; qualified paths
// are "C:" followed by the absolute POSIX path. Every errno of a failing call
// becomes a DOS code, an extended error and, for device failures, a
// critical-error code, by the one table in errors_posix.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform/dos.h"
#include "support/platform/errors.h"
#include "support/platform/errors_posix.h"
#include "support/platform/file_locks_posix.h"
#include "support/platform/file_rights_posix.h"
#include "support/platform/terminal_posix.h"

namespace kirven::dos {

namespace {

bool is_device(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// The POSIX path of a qualified path: the drive and colon removed.
std::string posix_path(const std::string& qualified) {
    return qualified.size() >= 2 && qualified[1] == ':' ? qualified.substr(2) : qualified;
}

// A file of the current directory is opened by its name alone, relative to
// the current directory, so that a directory deeper than the system's limit
// for a whole path still works; any other path is used as it is.
std::string local_path(const std::string& path, const std::string& cwd) {
    if (cwd.empty() || path.size() <= cwd.size() + 1 || path.compare(0, cwd.size(), cwd) != 0) {
        return path;
    }
    const auto name_start = cwd == "/" ? cwd.size() : cwd.size() + 1;
    if ((cwd != "/" && path[cwd.size()] != '/') || path.find('/', name_start) != std::string::npos) {
        return path;
    }
    return path.substr(name_start);
}

// Moves a new descriptor above standard input, output and error: with one of
// them closed at start, a file opened in its place would receive what is
// written there (the error report into POP.TXT). Gives -1 with errno set
// when no descriptor is left.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string{"/"} : path.substr(0, slash);
}

bool equal_ignoring_case(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return a[i] == '\0' && i == b.size();
}

// In a directory that may be searched but not listed, the entry for a name
// in any case is found by trying every spelling of its letters: the first
// that exists, in byte order. Nothing, with errno set, for a name with too
// many letters to try them all (the program's own names have 6 and 9).
std::optional<std::string> try_every_case(const std::string& directory, const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(name[i])) && static_cast<unsigned char>(name[i]) < 0x80) {
            letters.push_back(i);
        }
    }
    constexpr std::size_t k_most_letters = 12;
    if (letters.size() > k_most_letters) {
        errno = EACCES;
        return std::nullopt;
    }
    std::optional<std::string> best;
    for (std::uint32_t bits = 0; bits < (1U << letters.size()); ++bits) {
        std::string spelling = name;
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const auto c = static_cast<unsigned char>(spelling[letters[k]]);
            spelling[letters[k]] = static_cast<char>((bits >> k) & 1U ? std::tolower(c) : std::toupper(c));
        }
        const auto candidate = (directory == "/" ? std::string{} : directory) + "/" + spelling;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0 && (!best || candidate < *best)) {
            best = candidate;
        }
    }
    return best;
}

// The directory entry that DOS would find for a name in any case: the exact
// entry first, else the first entry in byte order that matches ignoring case.
// Nothing, with errno set, when that cannot be told: taking the name for
// missing would create a second file beside one in another case.
std::optional<std::string> resolve_case(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return path;
    }
    const auto directory = parent_of(path);
    const auto name = path.substr(path.rfind('/') + 1);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return path;  // the open then finds the path missing
        }
        if (errno != EACCES) {
            return std::nullopt;
        }
        const auto found = try_every_case(directory, name);
        if (!found && errno == EACCES) {
            return std::nullopt;
        }
        return found ? *found : path;
    }
    std::string best;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (equal_ignoring_case(entry->d_name, name) && (!found || std::strcmp(entry->d_name, best.c_str()) < 0)) {
            best = entry->d_name;
            found = true;
        }
    }
    ::closedir(dir);
    if (!found) {
        return path;
    }
    return (directory == "/" ? std::string{} : directory) + "/" + best;
}

// A file with normal attributes is one that can be read and written: a new
// file keeps both rights for its owner whatever the umask takes away, which
// still decides the rights of the group and of others. Made without them
// (umask 0222), the new file could not be opened again to be written, and
// would stand in the way of every later run.
void keep_owner_rights(int fd) {
    constexpr mode_t k_owner_rights = S_IRUSR | S_IWUSR;
    if (struct stat made{}; ::fstat(fd, &made) == 0 && (made.st_mode & k_owner_rights) != k_owner_rights) {
        (void)::fchmod(fd, (made.st_mode & 07777) | k_owner_rights);
    }
}

// The open that names a file without reading or writing it.
#ifdef O_PATH
constexpr int k_name_only = O_PATH;
#else
constexpr int k_name_only = O_RDONLY;
#endif

int open_flags(Access access) {
    switch (access) {
        case Access::read:
            return O_RDONLY;
        case Access::write:
            return O_WRONLY;
        case Access::read_write:
            break;
    }
    return O_RDWR;
}

class PosixServices final : public Services {
public:
    PosixServices() {
        // Writes to a closed pipe or past the file-size limit fail with an
        // errno instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        posix_terminal::install_signal_handlers();
        posix_terminal::take_locale_encoding();
        set_trap_flag(posix_terminal::trap_flag());
    }

    Version version() override { return {5, 0}; }

    char current_drive() override { return 'C'; }

    [[nodiscard]] char separator() const override { return '/'; }

    Result<std::string> current_directory(char /*drive*/) override {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) {
            m_cwd.clear();
            return {{}, fail(errno, Call::directory)};
        }
        std::string path{cwd};
        std::free(cwd);
        // getcwd names a removed directory with a "(unreachable)" prefix on
        // some systems; only an absolute path is a current directory.
        if (path.empty() || path[0] != '/') {
            m_cwd.clear();
            return {{}, fail(ENOENT, Call::directory)};
        }
        m_cwd = path;
        return {path.substr(1), {}};
    }

    Result<Handle> open(const std::string& qualified, Access access, Try attempt) override {
        const auto resolved = resolve_case(local_path(posix_path(qualified), m_cwd));
        if (!resolved) {
            return {-1, fail(errno, Call::open)};
        }
        const auto& path = *resolved;
        if (attempt == Try::first) {
            // The open's first try: what the file is held by is looked at
            // afresh, for the use that this first try names.
            m_holds.reset();
            m_use = access == Access::write ? posix::Use::write : posix::Use::read;
        }
        struct stat named {};
        const bool found = ::stat(path.c_str(), &named) == 0;
        // What an earlier try of this open saw of the same file decides this
        // one: a lock or lease that refused it refuses this try too, whether
        // or not it is gone by now.
        if (found && holds_of(named) && refused_by_holds()) {
            return {-1, fail(EAGAIN, Call::open)};
        }
        bool write_protected = false;
        const int fd = open_descriptor(path, access, found ? &named : nullptr, write_protected);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN && found && S_ISREG(named.st_mode)) {
                if (!holds_of(named)) {
                    m_holds = holds_for(named);
                }
                m_holds->refused = true;
            }
            return {-1, open_failure(error, path)};
        }
        struct stat st {};
        (void)::fstat(fd, &st);
        if (const auto refusal = refusal_of_opened(fd, st, access)) {
            ::close(fd);
            return {-1, fail(*refusal, Call::open)};
        }
        // O_NONBLOCK only kept the open of a FIFO from waiting for its other
        // end. (Flags that cannot be read are not written: -1 would set
        // O_DIRECT, O_APPEND and more.)
        if (const int status_flags = ::fcntl(fd, F_GETFL); status_flags >= 0) {
            ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
        }
        if (write_protected) {
            m_write_protected.insert(fd);
        }
        if (is_device(st)) {
            m_devices.insert(fd);
        }
        return {fd, {}};
    }

    Result<Handle> create(const std::string& qualified) override {
        // A new file only: an entry that exists (a dangling link, or a file
        // made meanwhile) is neither followed nor truncated.
        const auto path = local_path(posix_path(qualified), m_cwd);
        const int fd = above_standard(posix::retry(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); }));
        if (fd < 0) {
            if (errno == ENOENT) {
                return {-1, fail_open(errno, path)};
            }
            return {-1, fail(errno, Call::create)};
        }
        keep_owner_rights(fd);
        return {fd, {}};
    }

    Result<std::uint32_t> read(Handle handle, std::span<std::byte> buffer) override {
        const ssize_t got = posix::retry([&] { return ::read(handle, buffer.data(), buffer.size()); });
        if (got < 0) {
            return {0, on_handle(handle, fail(errno, Call::read))};
        }
        return {static_cast<std::uint32_t>(got), {}};
    }

    PositionedRead read_at(Handle handle, std::uint32_t offset, std::span<std::byte> buffer) override {
        // The record read of every pass: one call. The retry and the mapping
        // of a failure are out of line, so that this pass keeps nothing for
        // them in registers.
        const ssize_t got = ::pread(handle, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            return read_at_failed(handle, offset, buffer);
        }
        return {{static_cast<std::uint32_t>(got), {}}, PositionedRead::Step::read};
    }

    // A positioned read that failed: tried again while interrupted, else mapped.
    [[gnu::noinline]] PositionedRead read_at_failed(Handle handle, std::uint32_t offset, std::span<std::byte> buffer) {
        const ssize_t got =
            errno == EINTR ? posix::retry([&] { return ::pread(handle, buffer.data(), buffer.size(), offset); }) : -1;
        if (got < 0) {
            const int error = errno;
            const bool at_seek = error == EINVAL || error == ESPIPE || error == EOVERFLOW;
            return {{0, fail(error, at_seek ? Call::seek : Call::read)},
                    at_seek ? PositionedRead::Step::seek : PositionedRead::Step::read};
        }
        return {{static_cast<std::uint32_t>(got), {}}, PositionedRead::Step::read};
    }

    Result<std::uint32_t> write(Handle handle, std::span<const std::byte> bytes) override {
        if (m_write_protected.contains(handle)) {
            return {0, fail(EROFS, Call::write)};
        }
        if (bytes.empty()) {
            const off_t position = ::lseek(handle, 0, SEEK_CUR);
            if (position < 0 || posix::retry([&] { return ::ftruncate(handle, position); }) < 0) {
                return {0, fail(errno, Call::write)};
            }
            return {0, {}};
        }
        // One call, as DOS makes one: a partial count is the count written.
        const ssize_t written = posix::retry([&] { return ::write(handle, bytes.data(), bytes.size()); });
        if (written < 0) {
            if (posix::is_no_room(errno)) {
                return {0, {}};
            }
            return {0, on_handle(handle, fail(errno, Call::write))};
        }
        return {static_cast<std::uint32_t>(written), {}};
    }

    Result<std::uint32_t> seek(Handle handle, Whence whence, std::int32_t offset) override {
        const off_t position = ::lseek(handle, offset, whence == Whence::start ? SEEK_SET : SEEK_END);
        if (position < 0) {
            return {0, fail(errno, Call::seek)};
        }
        if (position > static_cast<off_t>(UINT32_MAX)) {
            return {0, fail(EOVERFLOW, Call::seek)};
        }
        return {static_cast<std::uint32_t>(position), {}};
    }

    Failure close(Handle handle) override {
        m_write_protected.erase(handle);
        const bool device = m_devices.erase(handle) > 0;
        // The descriptor is released even when close reports an error; it
        // is never closed twice (EINTR included).
        if (::close(handle) < 0 && errno != EINTR) {
            auto failure = fail(errno, Call::close);
            failure.disk = failure.disk && !device;
            return failure;
        }
        return {};
    }

    Result<DeviceInfo> device_info(Handle handle) override {
        struct stat st {};
        if (::fstat(handle, &st) < 0) {
            return {{}, fail(errno, Call::info)};
        }
        DeviceInfo info;
        info.device = is_device(st);
        // The console is a terminal in whose foreground the run is; in the
        // background the terminal is not the run's console.
        if (info.device && ::isatty(handle) && posix_terminal::owns(handle)) {
            info.console_input = true;
            info.console_output = true;
        }
        return {info, {}};
    }

    std::uint8_t extended_error() override { return m_extended; }

    // The run's own buffers: each write reaches the system at once, so there
    // are none to flush; the files met by the write protection are flushed,
    // and no other file of the machine (sync would write them all).
    void disk_reset() override {
        for (const Handle handle : m_write_protected) {
            (void)::fdatasync(handle);
        }
    }

    void console_write(std::string_view text) override { posix_terminal::write_all(k_stdout, text); }

    void flush_and_read_key() override { posix_terminal::read_key(k_stdin); }

    void break_off() override {
        // Ctrl-C and Ctrl-\ do not stop the run.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &m_saved_int);
        sigaction(SIGQUIT, &ignore, &m_saved_quit);
        m_break_saved = true;
        // Keys typed during the run wait unseen until the key prompt throws
        // them away or the shell reads them, so that nothing but the
        // program's own output reaches the screen (no "^C" either).
        posix_terminal::quiet_input(k_stdin);
    }

    void break_restore() override {
        posix_terminal::restore_settings();
        if (m_break_saved) {
            sigaction(SIGINT, &m_saved_int, nullptr);
            sigaction(SIGQUIT, &m_saved_quit, nullptr);
            m_break_saved = false;
        }
    }

    void install_fatal_trap(const FatalTrap& trap) override {
        posix_terminal::install_fatal_trap(trap.report, trap.prompt, trap.prompt_end, trap.status);
    }

    void install_run_trap() override { posix_terminal::install_run_trap(); }

    bool take_trap() override { return posix_terminal::take_trap(); }

    std::size_t memory_available() override { return SIZE_MAX; }

private:
    Failure fail(int error, Call call) {
        const auto mapped = posix::map_errno(error, call);
        m_extended = mapped.extended;
        return mapped.failure;
    }

    // A missing file, or a missing directory on the way to it. A symbolic
    // link to nothing is neither: it is an entry that cannot be opened, and
    // the open is refused as for one without the rights, so that nothing is
    // created beside it (in another case of the name) or where it points.
    Failure fail_open(int error, const std::string& path) {
        if (error == ENOENT) {
            if (struct stat entry{}; ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
                return fail(EACCES, Call::open);
            }
            struct stat st {};
            if (::stat(parent_of(path).c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
                return fail(ENOTDIR, Call::open);
            }
        }
        return fail(error, Call::open);
    }

    // A critical error on a character device is a device failure, not a disk failure.
    [[nodiscard]] Failure on_handle(Handle handle, Failure failure) const {
        failure.disk = failure.disk && !m_devices.contains(handle);
        return failure;
    }

    // What another process holds on the file of one open, looked at once
    // for all of its tries once a try has opened the file: the kernel's
    // table (whole-file locks) and the record locks; and a refusal of a try
    // by the system itself.
    struct Holds {
        dev_t device = 0;
        ino_t inode = 0;
        bool looked = false;      // the locks were looked at, once a try had opened the file
        posix::TableLocks table;  // nothing, where the table cannot be read
        bool records = false;     // a record lock against the run
        bool refused = false;     // a try was refused by the system for a lock or a lease
    };

    // Nothing seen yet of a file.
    static Holds holds_for(const struct stat& st) {
        Holds holds;
        holds.device = st.st_dev;
        holds.inode = st.st_ino;
        return holds;
    }

    // Whether this open has seen the file already (the same one: not another
    // renamed into its place since).
    [[nodiscard]] bool holds_of(const struct stat& st) const {
        return m_holds && m_holds->device == st.st_dev && m_holds->inode == st.st_ino;
    }

    // Looks at what the opened file is held by, unless this open has looked
    // at the same file already: the kernel's table, and the record locks,
    // which can only be tested on an open file.
    void look_at_holds(int fd, const struct stat& st) {
        if (!holds_of(st)) {
            m_holds = holds_for(st);
        }
        if (m_holds->looked) {
            return;
        }
        m_holds->looked = true;
        m_holds->table = posix::table_locks(st.st_dev, st.st_ino).value_or(posix::TableLocks{});
        m_holds->records = posix::record_locked(fd, m_use).value_or(false);
    }

    // Whether the holds refuse a try, as a lock violation: a lock against
    // the open's use (any lock against a file that the run writes, an
    // exclusive one against a file that it only reads), DOS's lock
    // violation, or an earlier try's refusal by the system.
    [[nodiscard]] bool refused_by_holds() const {
        const auto& table = m_holds->table;
        const bool whole_file_locked = table.exclusive > 0 || (m_use == posix::Use::write && table.shared > 0);
        return (m_holds->looked && (whole_file_locked || m_holds->records)) || m_holds->refused;
    }

    // A regular file that the run only reads (POP.TXT), for the try that
    // asks for reading and writing: the system is asked whether that open
    // would be let through (faccessat), and the file is opened for reading.
    // An open for writing, though nothing is ever written, would be seen by
    // others: it begins to break their read leases and refuses their lease
    // requests, tells a watcher that the file was written (IN_CLOSE_WRITE),
    // makes a program run from the file busy, and copies a file of an
    // overlay's lower layer up. What only the open would refuse (a running
    // program's file, an append-only one) comes to the same: the file may be
    // read, and the read-only try would open it. The try for writing only
    // comes where this one is refused, for a file that the process may not
    // read, and is made as it asks. -1 with errno set when refused.
    int open_only_to_read(const std::string& path, bool& write_protected) {
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
            write_protected = errno == EROFS;
            return write_protected ? open_write_protected(path, Access::read_write) : -1;
        }
        return above_standard(
            posix::retry([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    }

    // The descriptor of a try's open: for a regular file that the run only
    // reads (or one that is missing), for the try for reading and writing,
    // opened for reading (open_only_to_read); a FIFO that the run reads, for
    // reading only; anything else as the try asks, without waiting. On a
    // read-only file system, as on a write-protected disk
    // (open_write_protected). -1 with errno set when it is refused.
    int open_descriptor(const std::string& path, Access access, const struct stat* named, bool& write_protected) {
        if (m_use == posix::Use::read && access == Access::read_write &&
            (named == nullptr || S_ISREG(named->st_mode))) {
            return open_only_to_read(path, write_protected);
        }
        // Held open for writing too, a FIFO would never come to its end: the
        // program would be a writer waiting for itself. It is opened for
        // reading only, waiting for its other end, and read as that end
        // writes it. Anything else is opened without waiting for a FIFO's
        // other end (O_NONBLOCK).
        const bool reader_of_fifo = named != nullptr && S_ISFIFO(named->st_mode) && access == Access::read_write;
        const int flags = reader_of_fifo ? O_RDONLY : open_flags(access) | O_NONBLOCK;
        const int fd = above_standard(posix::retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY); }));
        write_protected = fd < 0 && errno == EROFS;
        return write_protected ? open_write_protected(path, access) : fd;
    }

    // Why an opened file is refused after all, as an errno: a directory;
    // the file that standard output writes to, for an open that would write
    // it too; a lock against the run, looked at once the system has let the
    // open through (a file that may not be opened is refused for that, as on
    // DOS, whatever locks it). Nothing when it is not.
    std::optional<int> refusal_of_opened(int fd, const struct stat& st, Access access) {
        if (S_ISDIR(st.st_mode)) {
            return EISDIR;
        }
        if (access != Access::read && is_standard_output_file(st)) {
            return ETXTBSY;
        }
        if (S_ISREG(st.st_mode)) {
            look_at_holds(fd, st);
            if (refused_by_holds()) {
                return EAGAIN;
            }
        }
        return std::nullopt;
    }

    // A read-only file system is a write-protected disk: the open for
    // writing succeeds, and the first write fails. A file that may not be
    // opened so is refused as on a disk that takes writes. The handle is one
    // for reading where the open asked for reading and writing; for writing
    // only, one that names the file without opening it for anything, so
    // that a read fails as on a file opened for writing only. -1 with errno
    // set when it cannot be made.
    int open_write_protected(const std::string& path, Access access) {
        const bool reads = access == Access::read_write;
        const int fd = above_standard(posix::retry([&] {
            return ::open(path.c_str(), (reads ? O_RDONLY : k_name_only) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }));
        if (struct stat st{}; fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                              !posix::may_write(fd, path, st, reads ? posix::Asks::read_write : posix::Asks::write)) {
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        return fd;
    }

    // Whether standard output writes to the file (`kirven > KIRVEN.DAT`):
    // it is held as the shell's redirection holds it on Windows, sharing
    // only reading, and an open that would write it too is a sharing
    // violation, rather than two writers mixing their bytes in one file.
    static bool is_standard_output_file(const struct stat& st) {
        struct stat out {};
        return S_ISREG(st.st_mode) && ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
               out.st_ino == st.st_ino;
    }

    // A failed open: a device that is not there or not ready (a FIFO with
    // no reader) fails as a character device, not as a disk.
    Failure open_failure(int error, const std::string& path) {
        auto failure = fail_open(error, path);
        struct stat target {};
        if (failure.is_critical() && ::stat(path.c_str(), &target) == 0 && is_device(target)) {
            failure.disk = false;
        }
        return failure;
    }

    std::uint8_t m_extended = 0;
    // The current directory as last looked up, for local_path.
    std::string m_cwd;
    std::set<Handle> m_write_protected;
    std::optional<Holds> m_holds;
    posix::Use m_use = posix::Use::read;
    std::set<Handle> m_devices;
    struct sigaction m_saved_int {};
    struct sigaction m_saved_quit {};
    bool m_break_saved = false;
};

}  // namespace

Services& system_services() {
    static PosixServices services;
    return services;
}

}  // namespace kirven::dos
