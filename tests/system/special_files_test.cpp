// FIFOs, pipes and devices as the program's files: a FIFO or a pipe as
// POP.TXT is read to its end in whole records however its writer delivers
// them, a terminal as POP.TXT is waited for, and a count file that is a
// device with a reader (a FIFO, a terminal) gets its line in one write and is
// never cut nor positioned.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expected.h"
#include "fault_support.h"
#include "pane.h"

namespace kirven::test {
namespace {

// A FIFO as POP.TXT is read as its other end writes it, up to the end that
// closing that end makes; records that end there are counted like a file's.
TEST(SpecialFiles, FifoIsCountedToItsEnd) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "POP.TXT").c_str(), 0666), 0);
    std::thread writer([&] {
        const int fifo = ::open((dir / "POP.TXT").c_str(), O_WRONLY);
        const std::string three = records(3);
        EXPECT_EQ(::write(fifo, three.data(), three.size()), static_cast<ssize_t>(three.size()));
        ::close(fifo);
    });
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"timeout", "20"};  // a run that waits for itself ends here
    const auto result = run_kirven(options);
    writer.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, normal_output(3));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(3));
}

// Bytes cut into pieces of `size` (the last one shorter).
std::vector<std::string> pieces_of(const std::string& bytes, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        pieces.push_back(bytes.substr(at, size));
    }
    return pieces;
}

struct PiecesCase {
    const char* what;
    std::vector<std::string> pieces;
    int rows;
};

// Names the case in test output, in place of its bytes.
void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.what; }

class FifoInPieces : public ::testing::TestWithParam<PiecesCase> {};

// A record is 363 bytes however a FIFO delivers them: each piece is drained
// before the next is written, so every read gets at most one piece, and the
// record is read on until it is whole; only the last one, cut short by the
// writer's end, is filled with zero bytes.
TEST_P(FifoInPieces, RecordsAreWhole) {
    const auto& c = GetParam();
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "POP.TXT").c_str(), 0666), 0);
    bool fed = false;
    std::thread writer([&] { fed = feed_in_pieces(dir / "POP.TXT", c.pieces); });
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"timeout", "30"};
    const auto result = run_kirven(options);
    writer.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, normal_output(c.rows));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(c.rows));
}

const std::string k_record = records(1);

INSTANTIATE_TEST_SUITE_P(
    SpecialFiles, FifoInPieces,
    ::testing::Values(PiecesCase{"one_record_as_100_and_263_bytes", {k_record.substr(0, 100), k_record.substr(100)}, 1},
                      PiecesCase{"one_record_in_11_pieces_of_33_bytes", pieces_of(k_record, 33), 1},
                      PiecesCase{"a_record_and_its_first_byte_then_the_rest",
                                 {k_record + "B", k_record.substr(1), records(1, '\x1f')},
                                 2},
                      PiecesCase{"two_records_and_a_partial_one_of_60_bytes_in_two_pieces",
                                 {records(2), "A" + std::string(39, '.'), std::string(20, '.')},
                                 3},
                      PiecesCase{"200_records_in_pieces_of_1000_bytes", pieces_of(records(200), 1000), 200},
                      PiecesCase{"500_records_in_pieces_of_4096_bytes", pieces_of(records(500), 4096), 500}),
    [](const ::testing::TestParamInfo<PiecesCase>& param) { return std::string(param.param.what); });

// A pipe on standard input as POP.TXT (a link to /dev/stdin), fed as fast
// as the system takes it: its reads come short wherever the pipe runs dry,
// and the count is still that of the whole records.
TEST(SpecialFiles, PipeAsPopulationFile) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/stdin", dir / "POP.TXT");
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_bytes = records(5000) + records(1, '\x1f') + records(3);
    options.wrapper = {"timeout", "30"};
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, normal_output(5000));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(5000));
}

// The calls of a traced run (strace -y: each descriptor with its path) on
// `path`, without their results and with "fd" for the descriptor's number.
std::vector<std::string> calls_on(const std::string& log, const std::string& path) {
    std::vector<std::string> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<" + path + ">") == std::string::npos) {
            continue;
        }
        // "PID  name(arguments) = result", the PID padded with blanks.
        const auto start = line.find_first_not_of(' ', line.find(' '));
        auto call = line.substr(start, line.rfind(" = ") - start);
        call.erase(call.find_last_not_of(' ') + 1);
        // The descriptor's number: whichever the system gave.
        const auto open = call.find('(');
        call.replace(open + 1, call.find('<') - open - 1, "fd");
        calls.push_back(call);
    }
    return calls;
}

// A count file that is a device with a reader, a FIFO or a terminal (a
// pseudo-terminal's other side): the count line reaches the reader in one
// write, and the device is never cut nor positioned.
TEST(SpecialFiles, CountFileOnADeviceWithAReader) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a FIFO");
        TempDir dir;
        write_file(dir / "POP.TXT", records(3));
        int reader = -1;
        int slave = -1;
        std::string device;
        if (terminal) {
            reader = open_pseudo_terminal(device);
            ASSERT_GE(reader, 0);
            // Raw, so that the terminal passes the bytes as they are written.
            slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(slave, 0);
            termios mode{};
            ASSERT_EQ(::tcgetattr(slave, &mode), 0);
            ::cfmakeraw(&mode);
            ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
            std::filesystem::create_symlink(device, dir / "KIRVEN.DAT");
        } else {
            device = fault::real_path(dir.path()) + "/KIRVEN.DAT";
            ASSERT_EQ(::mkfifo(device.c_str(), 0666), 0);
            // Open before the run, so that the run finds its reader.
            reader = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        RunOptions options;
        options.cwd = dir.path();
        const bool traced = have_command("strace");
        if (traced) {
            options.wrapper = {"strace", "-f",          "-qq", "-y",         "-e", "trace=write,lseek,ftruncate",
                               "-e",     "signal=none", "-o",  dir / "trace"};
        }
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, normal_output(3));
        std::string got;
        EXPECT_TRUE(wait_until([&] {
            char bytes[64];
            const ssize_t n = ::read(reader, bytes, sizeof bytes);
            if (n > 0) {
                got.append(bytes, static_cast<std::size_t>(n));
            }
            return got.size() >= count_line(3).size();
        }));
        EXPECT_EQ(got, count_line(3));
        if (traced) {
            EXPECT_EQ(calls_on(dir / "trace", device),
                      std::vector<std::string>{"write(fd<" + device + ">, \" 3 \\r\\n\", 5)"});
        }
        ::close(reader);
        if (slave >= 0) {
            ::close(slave);
        }
    }
}

// POP.TXT linked to a terminal (a pseudo-terminal's other side): the read
// waits for the record to be typed, as any device's read does; the file is
// not left non-blocking, which would end the run at once with a failed read.
TEST(SpecialFiles, TerminalAsPopulationFileWaitsForTheRecord) {
    if (k_emulated) {
        GTEST_SKIP() << "the emulator's own system call stands in /proc for the program's";
    }
    std::string device;
    const int master = open_pseudo_terminal(device);
    ASSERT_GE(master, 0);
    // Raw, so that the bytes written on the other side come as they are.
    const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    ::cfmakeraw(&mode);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);

    Pane pane;
    std::filesystem::create_symlink(device, pane.dir / "POP.TXT");
    pane.run();
    ASSERT_TRUE(pane.wait_for_row(3, k_wait));
    // Waiting in the read (the call in /proc), or already ended.
    EXPECT_TRUE(wait_until([&] { return waits_in_call(pane.pid(), SYS_read) || pane.ended(); }));
    EXPECT_FALSE(pane.ended()) << "the run did not wait for its record";

    const std::string bytes = records(1) + records(1, '\x1f');
    EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(1));
    ::close(slave);
    ::close(master);
}

// Standard output a pipe that an earlier program left non-blocking, and
// full: the report waits for room, which the reader makes when it takes
// what is there, and then comes whole. (The texts before it, each one write
// whose outcome is not looked at, are lost while there is no room.)
TEST(SpecialFiles, ReportWaitsForRoomInAFullNonBlockingPipe) {
    if (k_emulated) {
        GTEST_SKIP() << "the emulator's own system call stands in /proc for the program's";
    }
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "POP.TXT").c_str(), 0777), 0);
    // Without close-on-exec: the shell passes the writing end on as standard output.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    std::string filled;
    for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
        const std::string chunk(size, 'x');
        while (::write(ends[1], chunk.data(), chunk.size()) == static_cast<ssize_t>(size)) {
            filled += chunk;
        }
    }
    ASSERT_EQ(errno, EAGAIN);
    // In a session of its own: no controlling terminal to clear.
    const pid_t pid = start_command({"setsid", "sh", "-c", "cd \"$1\" && exec \"$2\" >&" + std::to_string(ends[1]),
                                     "sh", dir.path(), kirven_binary()});
    ::close(ends[1]);
    EXPECT_TRUE(wait_until([&] { return sleeps_in_poll(pid, true); })) << "the report did not wait for room";
    std::string out;
    char bytes[4096];
    for (ssize_t got = 0; (got = ::read(ends[0], bytes, sizeof bytes)) > 0;) {
        out.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(wait_for_exit(pid), 75);
    EXPECT_EQ(out, filled + report(75, program::sites::k_poprecs_open));
}

}  // namespace
}  // namespace kirven::test
