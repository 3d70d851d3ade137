// The built binary meeting real faults: files that are directories, sockets
// or devices, a count file that is a running program, file-size limits, a
// full file system, a removed current directory, closed standard output.
// Each case checks the report line, the exit status, the output before the
// report, and what POP.TXT and KIRVEN.DAT hold afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fault_cases.h"
#include "mounts.h"

namespace kirven::test {
namespace {

using namespace program::sites;

// A Unix socket bound at the path; the entry stays after the socket is closed.
void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Faults that need no other user.
TEST(BlackboxFaults, FilesAndLimits) {
    const std::string full = records(32767) + records(2);
    const std::vector<FaultCase> cases{
        {.what = "POP.TXT is a directory",
         .setup = [](const TempDir& d) { std::filesystem::create_directory(d / "POP.TXT"); },
         .message = std::string{message_of(75)},
         .site = k_poprecs_open,
         .status = 75,
         .pop = After::directory()},
        {.what = "KIRVEN.DAT is a directory",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 std::filesystem::create_directory(d / "KIRVEN.DAT");
             },
         .message = std::string{message_of(75)},
         .site = k_kirven_open,
         .status = 75,
         .pop = After::holding(k_three),
         .dat = After::directory()},
        {.what = "32767 valid records: the row count wraps to record -32768",
         .setup = [&](const TempDir& d) { write_file(d / "POP.TXT", full); },
         .message = std::string{message_of(63)},
         .site = k_poprecs_get,
         .status = 63,
         .pop = After::holding(full)},
        {.what = "the same with an old count file, left as it was",
         .setup =
             [&](const TempDir& d) {
                 write_file(d / "POP.TXT", full);
                 write_file(d / "KIRVEN.DAT", " 12 \r\n");
             },
         .message = std::string{message_of(63)},
         .site = k_poprecs_get,
         .status = 63,
         .pop = After::holding(full),
         .dat = After::holding(" 12 \r\n")},
        {.what = "file-size limit 0, an old count file: cut to nothing",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 write_file(d / "KIRVEN.DAT", std::string(700, 'o'));
             },
         .wrapper = {"prlimit", "--fsize=0", "--"},
         .message = std::string{message_of(61)},
         .site = k_kirven_close,
         .status = 61,
         .pop = After::holding(k_three),
         .dat = After::holding("")},
        {.what = "file-size limit 0, no count file: created empty",
         .setup = three_rows,
         .wrapper = {"prlimit", "--fsize=0", "--"},
         .message = std::string{message_of(61)},
         .site = k_kirven_close,
         .status = 61,
         .pop = After::holding(k_three),
         .dat = After::holding("")},
        {.what = "file-size limit 0 and no POP.TXT: both made empty",
         .setup = [](const TempDir&) {},
         .wrapper = {"prlimit", "--fsize=0", "--"},
         .message = std::string{message_of(61)},
         .site = k_kirven_close,
         .status = 61,
         .pop = After::holding(""),
         .dat = After::holding("")},
        {.what = "KIRVEN.DAT a link to /dev/null: a device, the run ends normally",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 std::filesystem::create_symlink("/dev/null", d / "KIRVEN.DAT");
             },
         .rows = 3,
         .pop = After::holding(k_three),
         .dat = After::link_to("/dev/null")},
        {.what = "KIRVEN.DAT a link to /dev/full: the device refuses the write",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 std::filesystem::create_symlink("/dev/full", d / "KIRVEN.DAT");
             },
         .message = std::string{message_of(57)},
         .site = k_kirven_close,
         .status = 57,
         .pop = After::holding(k_three),
         .dat = After::link_to("/dev/full")},
        {.what = "KIRVEN.DAT a FIFO that nobody reads: a character device not ready",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 ::mkfifo((d / "KIRVEN.DAT").c_str(), 0666);
             },
         .message = std::string{message_of(24)},
         .site = k_kirven_open,
         .status = 24,
         .pop = After::holding(k_three),
         .dat = After::fifo()},
    };
    for (const auto& c : cases) {
        run_case(c);
    }
}

// A socket in place of a file, named through a link (which the checks
// afterwards find unchanged): it cannot be opened, and as a device that is
// not there it is 24 "Device timeout", not a disk's 71 "Disk not ready".
TEST(BlackboxFaults, SocketInPlaceOfAFile) {
    const std::vector<FaultCase> cases{
        {.what = "POP.TXT a link to a socket",
         .setup =
             [](const TempDir& d) {
                 make_socket(d / "s");
                 std::filesystem::create_symlink("s", d / "POP.TXT");
             },
         .message = std::string{message_of(24)},
         .site = k_poprecs_open,
         .status = 24,
         .pop = After::link_to("s")},
        {.what = "KIRVEN.DAT a link to a socket",
         .setup =
             [](const TempDir& d) {
                 three_rows(d);
                 make_socket(d / "s");
                 std::filesystem::create_symlink("s", d / "KIRVEN.DAT");
             },
         .message = std::string{message_of(24)},
         .site = k_kirven_open,
         .status = 24,
         .pop = After::holding(k_three),
         .dat = After::link_to("s")},
    };
    for (const auto& c : cases) {
        run_case(c);
    }
}

// A file-size limit that lets through only part of the count line: the
// system takes the first bytes, a real short write (61), and the file is
// cut back to nothing, so that it never reads as another number (" 1" of
// " 12 "), whether it is new or held an old count. A limit that the line
// fits in is no fault.
TEST(BlackboxFaults, ShortWriteLeavesNoPartOfTheNumber) {
    const std::string pop = records(12);
    const auto line = count_line(12);
    for (const int limit : {1, 2, 3, 4, 5, 6, 7}) {
        for (const bool old_file : {false, true}) {
            const std::string what =
                "file-size limit " + std::to_string(limit) + (old_file ? ", an old count file" : "");
            const bool fits = std::cmp_greater_equal(limit, line.size());
            run_case({.what = what.c_str(),
                      .setup =
                          [&](const TempDir& d) {
                              write_file(d / "POP.TXT", pop);
                              if (old_file) {
                                  write_file(d / "KIRVEN.DAT", std::string(700, 'o'));
                              }
                          },
                      .wrapper = {"prlimit", "--fsize=" + std::to_string(limit), "--"},
                      .message = fits ? std::nullopt : std::optional<std::string>{message_of(61)},
                      .site = k_kirven_close,
                      .status = fits ? 0 : 61,
                      .rows = 12,
                      .pop = After::holding(pop),
                      .dat = After::holding(fits ? line : "")});
        }
    }
}

// A full file system, made for real: no inode left for a new file (a full
// directory, 67), no block left for the count line (61, the file left empty),
// and room that the cut of the old count file gives back.
TEST(BlackboxFaults, FullFileSystem) {
    if (const auto& why = why_no_private_mounts()) {
        GTEST_SKIP() << *why;
    }
    const std::string page(4096, 'A');  // 11 records and 103 bytes: 12 rows
    const std::vector<FaultCase> cases{
        {.what = "no inode left for KIRVEN.DAT",
         .setup = three_rows,
         .wrapper = on_small_tmpfs("nr_inodes=2"),
         .message = std::string{message_of(67)},
         .site = k_kirven_open,
         .status = 67,
         .pop = After::holding(k_three)},
        {.what = "no inode left for POP.TXT",
         .setup = [](const TempDir&) {},
         .wrapper = on_small_tmpfs("nr_inodes=1"),
         .message = std::string{message_of(67)},
         .site = k_poprecs_open,
         .status = 67},
        {.what = "no block left for the count line",
         .setup = [&](const TempDir& d) { write_file(d / "POP.TXT", page); },
         .wrapper = on_small_tmpfs("size=4k"),
         .message = std::string{message_of(61)},
         .site = k_kirven_close,
         .status = 61,
         .pop = After::holding(page),
         .dat = After::holding("")},
        {.what = "the cut of the old count file makes room for the new line",
         .setup =
             [&](const TempDir& d) {
                 write_file(d / "POP.TXT", page);
                 write_file(d / "KIRVEN.DAT", std::string(4096, 'o'));
             },
         .wrapper = on_small_tmpfs("size=8k"),
         .rows = 12,
         .pop = After::holding(page),
         .dat = After::holding(count_line(12))},
    };
    for (const auto& c : cases) {
        run_case(c);
    }
}

// A count file that is a running program: the system refuses to open it for
// writing (ETXTBSY), which is a sharing violation: 70, and the file unchanged.
TEST(BlackboxFaults, CountFileIsARunningProgram) {
    TempDir dir;
    three_rows(dir);
    const auto program = read_file("/bin/sleep");
    ASSERT_TRUE(program);
    write_file(dir / "KIRVEN.DAT", *program);
    ::chmod((dir / "KIRVEN.DAT").c_str(), 0755);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        const std::string path = dir / "KIRVEN.DAT";
        ::execl(path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Running once its image is the file: /proc names it as its executable.
    const std::string exe = "/proc/" + std::to_string(sleeper) + "/exe";
    EXPECT_TRUE(wait_until([&] {
        std::error_code ignored;
        return std::filesystem::read_symlink(exe, ignored) == std::filesystem::path(dir / "KIRVEN.DAT");
    }));
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_kirven(options);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(result.status, 70);
    EXPECT_EQ(result.out, k_head + k_writing + report(70, k_kirven_open));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), program);
    EXPECT_EQ(read_file(dir / "POP.TXT"), k_three);
}

// What another process holds on a file of the run, taken by the test on a
// descriptor of its own (close-on-exec: the hold is the test's, not the
// run's): a whole-file lock (flock), a record lock over the whole file
// (fcntl), or a read lease, whose break would be signalled with SIGURG,
// which the test ignores by default.
enum class Hold : std::uint8_t { flock_shared, flock_exclusive, record_read, record_write, read_lease };

int take_hold(const std::string& path, Hold hold) {
    const int fd = ::open(path.c_str(), (hold == Hold::read_lease ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    switch (hold) {
        case Hold::flock_shared:
        case Hold::flock_exclusive:
            EXPECT_EQ(::flock(fd, hold == Hold::flock_shared ? LOCK_SH : LOCK_EX), 0);
            break;
        case Hold::record_read:
        case Hold::record_write: {
            struct flock lock {};
            lock.l_type = hold == Hold::record_read ? F_RDLCK : F_WRLCK;
            lock.l_whence = SEEK_SET;
            EXPECT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
            break;
        }
        case Hold::read_lease:
            EXPECT_EQ(::fcntl(fd, F_SETSIG, SIGURG), 0);
            EXPECT_EQ(::fcntl(fd, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
            break;
    }
    return fd;
}

struct HoldCase {
    const char* what;
    const char* file;
    Hold hold;
    bool refused;
};

// The outcome of a run beside a hold: refused with 70 "Permission denied"
// at the file's open and both files unchanged, or counted as ever.
void expect_outcome(const HoldCase& c, const RunResult& result) {
    const bool pop = std::string_view{c.file} == "POP.TXT";
    if (c.refused) {
        EXPECT_EQ(result.status, 70);
        EXPECT_EQ(result.out,
                  pop ? k_head + report(70, k_poprecs_open) : k_head + k_writing + report(70, k_kirven_open));
    } else {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, normal_output(3));
    }
}

// Another process's hold on a file of the run, kept while the run goes on:
// a lock of either kind is a lock violation where the run would go against
// it, 70 at the open with the file unchanged: any lock on the count file,
// which the run writes, and an exclusive one on POP.TXT, which it only
// reads. A shared lock on POP.TXT lets the count go on. A read lease on
// POP.TXT is kept: the run opens it for reading only, as the tries for
// writing would be refused, and no break of the lease is begun.
TEST(BlackboxFaults, FilesLockedByAnotherProcess) {
    const HoldCase cases[] = {
        {"count file, flock shared", "KIRVEN.DAT", Hold::flock_shared, true},
        {"count file, flock exclusive", "KIRVEN.DAT", Hold::flock_exclusive, true},
        {"count file, record read lock", "KIRVEN.DAT", Hold::record_read, true},
        {"count file, record write lock", "KIRVEN.DAT", Hold::record_write, true},
        {"population file, flock shared", "POP.TXT", Hold::flock_shared, false},
        {"population file, flock exclusive", "POP.TXT", Hold::flock_exclusive, true},
        {"population file, record read lock", "POP.TXT", Hold::record_read, false},
        {"population file, record write lock", "POP.TXT", Hold::record_write, true},
        {"population file, read lease", "POP.TXT", Hold::read_lease, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        three_rows(dir);
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        const int held = take_hold(dir / c.file, c.hold);
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        if (c.hold == Hold::read_lease) {
            EXPECT_EQ(::fcntl(held, F_GETLEASE), F_RDLCK) << "the lease's break was begun";
        }
        ::close(held);
        expect_outcome(c, result);
        EXPECT_EQ(read_file(dir / "POP.TXT"), k_three);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), c.refused ? "old\r\n" : count_line(3));
    }
}

// A file that the run may not open is refused for that, 75 "Path/File access
// error" at its open, whatever lock another process holds on it: the lock
// is looked at only once the system has let the open through.
TEST(BlackboxFaults, LockedFileThatMayNotBeOpened) {
    if (const auto why = why_not_as_nobody()) {
        GTEST_SKIP() << *why;
    }
    for (const Hold hold : {Hold::flock_exclusive, Hold::record_write}) {
        SCOPED_TRACE(hold == Hold::flock_exclusive ? "flock exclusive" : "record write lock");
        TempDir dir;
        three_rows(dir);
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        ASSERT_EQ(::chmod((dir / "KIRVEN.DAT").c_str(), 0444), 0);
        const int held = take_hold(dir / "KIRVEN.DAT", hold);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = k_as_nobody;
        const auto result = run_kirven(options);
        ::close(held);
        EXPECT_EQ(result.status, 75);
        EXPECT_EQ(result.out, k_head + k_writing + report(75, k_kirven_open));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), "old\r\n");
    }
}

// A lock held through one of the run's own descriptors, taken before it and
// left to it on a descriptor it inherits, is no other process's: the run
// counts. flock -F takes the lock and runs the command in its own place;
// the shell's idiom takes it with flock on a descriptor of the shell (the
// table of locks names flock's own process, which has ended by then).
TEST(BlackboxFaults, LockOfTheRunsOwnProcessIsNoneOfAnothers) {
    for (const char* file : {"POP.TXT", "KIRVEN.DAT"}) {
        for (const bool shell_idiom : {false, true}) {
            SCOPED_TRACE(std::string{file} + (shell_idiom ? ", flock on the shell's descriptor" : ", flock -F"));
            TempDir dir;
            three_rows(dir);
            write_file(dir / "KIRVEN.DAT", "old\r\n");
            RunOptions options;
            options.cwd = dir.path();
            options.wrapper = shell_idiom
                                  ? std::vector<std::string>{"sh", "-c", R"(exec 9<"$1" && flock -x 9 && exec "$2")",
                                                             "sh", dir / file}
                                  : std::vector<std::string>{"flock", "--no-fork", "--exclusive", dir / file};
            const auto result = run_kirven(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, normal_output(3));
            EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(3));
        }
    }
}

// A lock on POP.TXT that the open's first try sees and that is gone before
// the tries that follow it: the first try's look decides them all, so the
// open is refused with 70 as the lock at its first try says. (Tried afresh,
// the write-only try would open the file, and its first read would fail
// with 75 on a file that may be read.) The run is stopped right after the
// look, and the lock given up then: a whole-file lock is seen in the
// kernel's table of locks, a record lock through fcntl's test.
TEST(BlackboxFaults, LockGoneAfterTheFirstTry) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        HoldCase hold{};
        StopAt after_look;
    };
    const Case cases[] = {
        {{"flock exclusive", "POP.TXT", Hold::flock_exclusive, true}, {"close", "/proc/locks"}},
        {{"record write lock", "POP.TXT", Hold::record_write, true}, {"fcntl", "POP.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold.what);
        TempDir dir;
        three_rows(dir);
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        int held = take_hold(dir / c.hold.file, c.hold.hold);
        RunOptions options;
        options.cwd = dir.path();
        StopAt stop = c.after_look;
        if (stop.path != "/proc/locks") {
            stop.path = dir / stop.path;
        }
        const auto result = run_kirven_stopped(options, stop, [&] {
            ::close(held);
            held = -1;
        });
        if (held >= 0) {
            ::close(held);
        }
        expect_outcome(c.hold, result);
        EXPECT_EQ(read_file(dir / "POP.TXT"), k_three);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), "old\r\n");
    }
}

// The current directory removed before the run: it is looked up at the open
// of POP.TXT, which fails with 68, and nothing is made anywhere.
TEST(BlackboxFaults, RemovedCurrentDirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir / "gone");
    RunOptions options;
    options.cwd = dir / "gone";
    options.wrapper = {"sh", "-c", "rmdir ../gone && exec \"$0\""};
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 68);
    EXPECT_EQ(result.out, k_head + report(68, k_poprecs_open));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// With standard output closed at start, the files opened take no descriptor
// of standard output: the report of a failure while POP.TXT is open goes
// nowhere instead of into POP.TXT, and a normal run writes only the count file.
TEST(BlackboxFaults, ClosedStandardOutput) {
    const std::string full = records(32767) + records(1);
    for (const auto& [pop, status, dat] :
         {std::tuple{full, 63, After::none()}, std::tuple{k_three, 0, After::holding(count_line(3))}}) {
        SCOPED_TRACE(status);
        TempDir dir;
        write_file(dir / "POP.TXT", pop);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"sh", "-c", "exec \"$0\" >&- 2>&-"};
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.out, "");
        expect_file(dir / "POP.TXT", After::holding(pop));
        expect_file(dir / "KIRVEN.DAT", dat);
    }
}

}  // namespace
}  // namespace kirven::test
