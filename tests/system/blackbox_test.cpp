// The built binary in real directories: the row count for each kind of
// population file, the exact bytes of standard output and of KIRVEN.DAT, how
// names in other cases are found, deep directories, a closed standard output,
// and the order in which output and counting happen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "blackbox.h"
#include "fault_support.h"
#include "pane.h"
#include "process_posix.h"

namespace kirven::test {
namespace {

TEST(Blackbox, NormalRunRedirected) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(2) + records(1, '\x1f'));
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, k_head + k_writing + "The number of rows was  2 \r\n");
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), " 2 \r\n");
}

// One record whose bytes 2 to 363 are `body`, repeated to fill them.
std::string record_with(char lead, const std::string& body) {
    std::string bytes(1, lead);
    while (bytes.size() < 363) {
        bytes += body;
    }
    bytes.resize(363);
    return bytes;
}

// A text file of lines of 361 characters and a line end: one record a line.
std::string text_lines(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>('A' + i);
        bytes += std::string(360, 'x');
        bytes += "\r\n";
    }
    return bytes;
}

struct CountCase {
    const char* what;
    std::optional<std::string> pop;  // nullopt: no POP.TXT
    int rows;
};

// The row count for each kind of population file; every run ends normally,
// leaves POP.TXT as it was (or empty when it was missing) and writes the count.
TEST(Blackbox, RowCountByContents) {
    const std::vector<CountCase> cases{
        {"missing: created empty", std::nullopt, 0},
        {"empty", "", 0},
        {"one record, first byte 65", records(1, 'A'), 1},
        {"five whole valid records and nothing after", records(5), 5},
        {"record 4 starts with 31, valid records follow", records(3) + records(1, '\x1f') + records(4), 3},
        {"first byte 32 counts", records(2, ' '), 2},
        {"first byte 31 stops at once", records(1, '\x1f') + records(2), 0},
        {"first byte 0 stops at once", records(1, '\0') + records(2), 0},
        {"first byte 26 stops like any below 32", records(2) + records(1, '\x1a') + records(1), 2},
        {"first bytes 128 and 255 count: unsigned", records(1, '\x80') + records(1, '\xff'), 2},
        {"zero bytes, line ends and byte 26 inside a record count",
         record_with('A', std::string("\0\r\n\x1a", 4)) + record_with('B', std::string(1, '\0')), 2},
        {"two records and a partial one of 100 bytes, lead above 31", records(2) + std::string(100, 'A'), 3},
        {"two records and a partial one of 1 byte, lead above 31", records(2) + "A", 3},
        {"two records and a partial one of 362 bytes, lead below 32", records(2) + "\x1f" + std::string(361, 'A'), 2},
        {"362 bytes, first above 31", std::string(362, 'A'), 1},
        {"364 bytes, byte 364 above 31", records(1) + "A", 2},
        {"364 bytes, byte 364 below 32", records(1) + "\x1f", 1},
        {"text lines of 361 characters and CRLF", text_lines(4), 4},
        {"the same with byte 26 after the last line", text_lines(4) + "\x1a", 4},
        {"32766 valid records and nothing after", records(32766), 32766},
        {"32766 valid records, then one below 32", records(32766) + records(1, '\x10'), 32766},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.pop) {
            write_file(dir / "POP.TXT", *c.pop);
        }
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, normal_output(c.rows));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(c.rows));
        EXPECT_EQ(read_file(dir / "POP.TXT"), c.pop.value_or(""));
    }
}

// The count file's bytes and the whole of redirected standard output, byte for
// byte, for the counts a population file can give.
TEST(Blackbox, CountFileAndOutputBytes) {
    struct Case {
        int rows;
        std::string file;
        std::string result_line;
    };
    const std::vector<Case> cases{
        {0, "\x20\x30\x20\x0D\x0A", "The number of rows was  0 \r\n"},
        {7, "\x20\x37\x20\x0D\x0A", "The number of rows was  7 \r\n"},
        {363, "\x20\x33\x36\x33\x20\x0D\x0A", "The number of rows was  363 \r\n"},
        {32766, "\x20\x33\x32\x37\x36\x36\x20\x0D\x0A", "The number of rows was  32766 \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        TempDir dir;
        write_file(dir / "POP.TXT", records(c.rows));
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), c.file);
        EXPECT_EQ(result.out,
                  "Counting the number of rows in the population file.\r\n"
                  "\r\n"
                  "Please wait ...\r\n"
                  "\r\n"
                  "Writing to KIRVEN.DAT ...\r\n"
                  "\r\n" +
                      c.result_line);
    }
}

// An existing count file is opened and rewritten in place: same inode, same
// mode, and only the new line in it, however long it was.
TEST(Blackbox, ExistingCountFileRewrittenInPlace) {
    for (const std::size_t old_length : {std::size_t{3}, std::size_t{512}, std::size_t{513}, std::size_t{5000}}) {
        SCOPED_TRACE(old_length);
        TempDir dir;
        write_file(dir / "POP.TXT", records(7));
        write_file(dir / "KIRVEN.DAT", std::string(old_length, 'z'));
        ::chmod((dir / "KIRVEN.DAT").c_str(), 0640);
        const auto before = identity(dir / "KIRVEN.DAT");
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(7));
        EXPECT_EQ(identity(dir / "KIRVEN.DAT"), before);
        EXPECT_EQ(before.mode, mode_t{0640});
    }
}

// A directory entry that a test makes: its name and bytes.
struct Entry {
    std::string name;
    std::string bytes;
};

// Names on a file system that tells cases apart: POP.TXT and KIRVEN.DAT are
// found whatever the case of their entries; of two that differ only in case
// the first in byte order is taken; a missing count file is made as KIRVEN.DAT.
TEST(Blackbox, NamesInAnyCase) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int rows;
        std::string count_file;  // the entry that holds the count afterwards
        bool pop_created = false;
    };
    const std::vector<Case> cases{
        {"pop.txt", {{"pop.txt", records(2)}}, 2, "KIRVEN.DAT"},
        {"Pop.Txt", {{"Pop.Txt", records(3)}}, 3, "KIRVEN.DAT"},
        {"exact POP.TXT before pop.txt", {{"pop.txt", records(1)}, {"POP.TXT", records(4)}}, 4, "KIRVEN.DAT"},
        {"pOP.txt and Pop.Txt: Pop.Txt first in byte order",
         {{"pOP.txt", records(1)}, {"Pop.Txt", records(5)}},
         5,
         "KIRVEN.DAT"},
        {"kirven.dat rewritten, not a second file", {{"POP.TXT", records(1)}, {"kirven.dat", "old"}}, 1, "kirven.dat"},
        {"Kirven.Dat and kIRVEN.DAT: Kirven.Dat first in byte order",
         {{"POP.TXT", records(6)}, {"kIRVEN.DAT", "b"}, {"Kirven.Dat", "a"}},
         6,
         "Kirven.Dat"},
        // Names that only begin or end like the files, or hold part of them, are other files.
        {"pop.txt.bak and pop.tx are not POP.TXT: it is created",
         {{"pop.txt.bak", records(2)}, {"POP.TX", records(3)}, {"xpop.txt", records(4)}},
         0,
         "KIRVEN.DAT",
         true},
        {"kirven.dat.old and kirven.da are not the count file",
         {{"POP.TXT", records(1)}, {"kirven.dat.old", "old"}, {"KIRVEN.DA", "da"}, {"kirven.datx", "x"}},
         1,
         "KIRVEN.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<Identity> before;
        for (const auto& entry : c.entries) {
            write_file(dir / entry.name, entry.bytes);
        }
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, normal_output(c.rows));
        EXPECT_EQ(read_file(dir / c.count_file), count_line(c.rows));
        // Nothing else was made or changed: no POP.TXT beside pop.txt, no
        // KIRVEN.DAT beside kirven.dat, the other candidates untouched.
        std::size_t listed = 0;
        for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
            const auto name = item.path().filename().string();
            ++listed;
            if (name == c.count_file) {
                continue;
            }
            if (c.pop_created && name == "POP.TXT") {
                EXPECT_EQ(read_file(dir / name), "");
                continue;
            }
            const auto it =
                std::find_if(c.entries.begin(), c.entries.end(), [&](const Entry& e) { return e.name == name; });
            ASSERT_NE(it, c.entries.end()) << "unexpected entry " << name;
            EXPECT_EQ(read_file(dir / name), it->bytes) << name;
        }
        const bool count_file_new = c.count_file == "KIRVEN.DAT";
        EXPECT_EQ(listed, c.entries.size() + (count_file_new ? 1 : 0) + (c.pop_created ? 1 : 0));
    }
}

// A shell line that makes and enters `levels` nested directories of 50
// characters one by one (cd -P: each chdir names a short relative path) and
// runs the binary there; then the count file goes to standard output too.
std::vector<std::string> in_deep_directory(int levels) {
    const std::string name(50, 'd');
    return {"sh", "-c",
            "i=0; while [ $i -lt " + std::to_string(levels) + " ]; do mkdir " + name + " && cd -P " + name +
                " || exit 99; i=$((i+1)); done; "
                "printf 'A%362s' x > POP.TXT && \"$0\"; status=$?; cat KIRVEN.DAT; exit $status"};
}

// The 129 characters of a DOS path are no limit: a current directory of a few
// hundred characters works, and so does one beyond the system's limit for a
// whole path, since the files of the current directory are opened by name.
TEST(Blackbox, DeepCurrentDirectory) {
    for (const int levels : {6, 90}) {
        SCOPED_TRACE(levels);
        TempDir dir;
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = in_deep_directory(levels);
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, normal_output(1) + count_line(1));
        EXPECT_EQ(result.err, "");
        // A tree deeper than the path limit is removed by a tool that walks it.
        run_command({"rm", "-rf", dir.path() + "/" + std::string(50, 'd')}, {});
    }
}

// Standard output a pipe whose reader is gone before the run starts: every
// write fails with EPIPE, none of them stops the run, and the count file is
// written. Returns the exit status.
int run_into_closed_pipe(const std::string& cwd) {
    int fds[2];
    if (::pipe(fds) < 0) {
        return -1;
    }
    ::close(fds[0]);
    const std::string binary = kirven_binary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::setsid();
        // The default action of SIGPIPE, as a shell gives it.
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(cwd.c_str()) < 0) {
            ::_exit(126);
        }
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return wait_for_exit(pid);
}

TEST(Blackbox, ClosedPipeOnStandardOutput) {
    {
        SCOPED_TRACE("reader gone before the start");
        TempDir dir;
        write_file(dir / "POP.TXT", records(9));
        EXPECT_EQ(run_into_closed_pipe(dir.path()), 0);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(9));
    }
    {
        SCOPED_TRACE("kirven | head -c 20");
        TempDir dir;
        write_file(dir / "POP.TXT", records(9));
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"sh", "-c", "{ \"$0\"; echo $? > status; } | head -c 20"};
        const auto result = run_kirven(options);
        EXPECT_EQ(result.out, normal_output(9).substr(0, 20));
        EXPECT_EQ(read_file(dir / "status"), "0\n");
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(9));
    }
}

// Standard output into a file that the run opens itself, as the shell's
// ">" or ">>" opens it. The count file is held by standard output as cmd's
// redirection holds it on Windows, sharing only reading: its open is a
// sharing violation, 70 at KIRVEN's open, and the file holds what standard
// output wrote, the report last. POP.TXT only needs reading, and is
// counted as it stands (the shell emptied it, the first lines fill it).
TEST(Blackbox, StandardOutputIntoAFileOfTheRun) {
    const std::string refused = k_head + k_writing + report("Permission denied", program::sites::k_kirven_open);
    struct Case {
        const char* redirection;
        const char* count_file;  // the count file's name before the run
        int status;
        std::string stdout_file;  // the bytes of the file that standard output went to
        std::optional<std::string> count_after;
    };
    const Case cases[] = {
        {">KIRVEN.DAT", "KIRVEN.DAT", 70, refused, refused},
        // Appended after the old contents, which stay.
        {">>KIRVEN.DAT", "KIRVEN.DAT", 70, "old\r\n" + refused, "old\r\n" + refused},
        // The count file in any case of its name is the same file.
        {">kirven.dat", "kirven.dat", 70, refused, refused},
        {">POP.TXT", "KIRVEN.DAT", 0, normal_output(1), count_line(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirection);
        TempDir dir;
        write_file(dir / "POP.TXT", records(3));
        write_file(dir / c.count_file, "old\r\n");
        const std::string target = std::string{c.redirection}.substr(std::string{c.redirection}.rfind('>') + 1);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"sh", "-c", std::string{"exec \"$0\" "} + c.redirection};
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir / target), c.stdout_file);
        EXPECT_EQ(read_file(dir / c.count_file), c.count_after);
    }
}

// "Please wait ..." is out before counting starts: with POP.TXT a FIFO the
// count waits for its first record, and by then standard output already
// holds the first four lines and nothing more.
TEST(Blackbox, WaitNoticeIsOutBeforeCounting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "POP.TXT").c_str(), 0666), 0);
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"sh", "-c", "exec \"$0\" > out"};
    RunResult result;
    std::thread run([&] { result = run_kirven(options); });
    const bool shown = wait_until([&] { return read_file(dir / "out").value_or("") == k_head; });
    const auto shown_before = read_file(dir / "out");
    // The FIFO opened for both ends never blocks; the record (one row, then a
    // record that stops the count) lets the run go on whether or not the
    // test above passed.
    const int fifo = ::open((dir / "POP.TXT").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const std::string two = records(1) + records(1, '\x1f');
    EXPECT_EQ(::write(fifo, two.data(), two.size()), static_cast<ssize_t>(two.size()));
    run.join();
    ::close(fifo);
    EXPECT_TRUE(shown) << "standard output held: " << shown_before.value_or("(nothing)");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "out"), normal_output(1));
}

// A FIFO as POP.TXT is read as its other end writes it, up to the end that
// closing that end makes; records that end there are counted like a file's.
TEST(Blackbox, FifoIsCountedToItsEnd) {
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
    Cases, FifoInPieces,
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
TEST(Blackbox, PipeAsPopulationFile) {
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
TEST(Blackbox, CountFileOnADeviceWithAReader) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a FIFO");
        TempDir dir;
        write_file(dir / "POP.TXT", records(3));
        int reader = -1;
        int slave = -1;
        std::string device;
        if (terminal) {
            reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            ::fcntl(reader, F_SETFL, O_NONBLOCK);
            ASSERT_EQ(::grantpt(reader), 0);
            ASSERT_EQ(::unlockpt(reader), 0);
            device = ::ptsname(reader);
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
TEST(Blackbox, TerminalAsPopulationFileWaitsForTheRecord) {
    if (k_emulated) {
        GTEST_SKIP() << "the emulator's own system call stands in /proc for the program's";
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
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
    const auto in_read = [&] {
        const auto call = read_file("/proc/" + std::to_string(pane.pid()) + "/syscall").value_or("");
        return call.rfind(std::to_string(SYS_read) + " ", 0) == 0;
    };
    EXPECT_TRUE(wait_until([&] { return in_read() || pane.ended(); }));
    EXPECT_FALSE(pane.ended()) << "the run did not wait for its record";

    const std::string bytes = records(1) + records(1, '\x1f');
    EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(pane.dir / "KIRVEN.DAT"), count_line(1));
    ::close(slave);
    ::close(master);
}

// The error report reaches standard output in one write, a pipe's reader
// gets the line whole: the writes to standard output of a failed run are
// one per print statement and then the report, all in one.
TEST(Blackbox, ReportInOneWrite) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        const char* directory;  // made in place of this file
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"POP.TXT",
         {R"(write(1, "Counting the number of rows in the population file.\r\n", 53))", R"(write(1, "\r\n", 2))",
          R"(write(1, "Please wait ...\r\n", 17))", R"(write(1, "\r\n", 2))",
          R"(write(1, "\r\nPath/File access error in module POPRECS  at address 0F61:0031\r\n", 66))"}},
        {"KIRVEN.DAT",
         {R"(write(1, "Counting the number of rows in the population file.\r\n", 53))", R"(write(1, "\r\n", 2))",
          R"(write(1, "Please wait ...\r\n", 17))", R"(write(1, "\r\n", 2))",
          R"(write(1, "Writing to KIRVEN.DAT ...\r\n", 27))", R"(write(1, "\r\n", 2))",
          R"(write(1, "\r\nPath/File access error in module KIRVEN   at address 0F2C:0063\r\n", 66))"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.directory} + " a directory");
        TempDir dir;
        std::filesystem::create_directory(dir / c.directory);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"strace", "-qq", "-s", "200", "-e", "trace=write", "-e", "signal=none", "-o", dir / "trace"};
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 75);
        std::ifstream trace(dir / "trace");
        std::vector<std::string> writes;
        std::string line;
        while (std::getline(trace, line)) {
            if (line.starts_with("write(1,")) {
                auto call = line.substr(0, line.rfind(" = "));
                call.erase(call.find_last_not_of(' ') + 1);
                writes.push_back(call);
            }
        }
        EXPECT_EQ(writes, c.writes);
    }
}

// The lines from the first line that is `first` up to the line before `end`,
// each with its line end; empty when there is no such line.
std::string block_from(const std::string& text, const std::string& first, const std::string& end) {
    const auto start = text.find("\n" + first + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const auto stop = text.find("\n" + end + "\n", start + 1);
    return stop == std::string::npos ? std::string{} : text.substr(start + 1, stop - start);
}

// The example script of the README, as it stands there.
std::string readme_script() {
    return block_from(read_file(std::string{KIRVEN_SOURCE_DIR} + "/README.md").value_or(""), "#!/bin/sh", "```");
}

// The example script of the manual page, its roff escapes undone.
std::string manual_script() {
    auto script =
        block_from(read_file(std::string{KIRVEN_SOURCE_DIR} + "/docs/kirven.1").value_or(""), "#!/bin/sh", ".Ed");
    for (auto at = script.find("\\e"); at != std::string::npos; at = script.find("\\e", at + 1)) {
        script.erase(at + 1, 1);
    }
    return script;
}

// The README's example script, run by sh and by bash with kirven on PATH:
// it reads the count from the count file that kirven wrote, whatever the
// case of its name, and passes a failure's number and report on.
TEST(Blackbox, ReadmeExampleScript) {
    const auto script = readme_script();
    ASSERT_FALSE(script.empty()) << "no script beginning with #!/bin/sh in README.md";
    EXPECT_EQ(manual_script(), script) << "the manual page's example script is not the README's";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int status;
        std::string out;
        std::string err;
    };
    const std::string report = report_row("Path/File access error", program::sites::k_poprecs_open) + "\n";
    const std::vector<Case> cases{
        {"no count file yet", {{"POP.TXT", records(3)}}, 0, "POP.TXT has 3 rows\n", ""},
        {"an old KIRVEN.DAT", {{"POP.TXT", records(4)}, {"KIRVEN.DAT", " 9 \r\n"}}, 0, "POP.TXT has 4 rows\n", ""},
        {"an old kirven.dat", {{"POP.TXT", records(5)}, {"kirven.dat", " 9 \r\n"}}, 0, "POP.TXT has 5 rows\n", ""},
        {"kirven.dat and Kirven.Dat: Kirven.Dat first in byte order",
         {{"POP.TXT", records(6)}, {"kirven.dat", " 8 \r\n"}, {"Kirven.Dat", " 9 \r\n"}},
         0,
         "POP.TXT has 6 rows\n",
         ""},
        {"kirven.dat and KIRVEN.DAT",
         {{"POP.TXT", records(2)}, {"kirven.dat", " 8 \r\n"}, {"KIRVEN.DAT", ""}},
         0,
         "POP.TXT has 2 rows\n",
         ""},
        {"POP.TXT a directory", {}, 75, "", "kirven failed with error 75:\n" + report},
    };
    const std::string bin = std::filesystem::path(kirven_binary()).parent_path().string();
    const char* const inherited = std::getenv("PATH");
    std::string path_entry = "PATH=" + bin;
    path_entry += ':';
    path_entry += inherited ? inherited : "/usr/bin:/bin";
    for (const char* shell : {"sh", "bash"}) {
        if (!have_command(shell)) {
            continue;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string{shell} + ": " + c.what);
            TempDir dir;
            write_file(dir / "count.sh", script);
            std::filesystem::create_directory(dir / "data");
            if (c.entries.empty()) {
                std::filesystem::create_directory(dir / "data/POP.TXT");
            }
            for (const auto& entry : c.entries) {
                write_file(dir / ("data/" + entry.name), entry.bytes);
            }
            RunOptions options;
            options.cwd = dir.path();
            options.env = {path_entry};
            const auto result = run_command({shell, "count.sh", "data"}, options);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// The system calls that reach standard output and POP.TXT, in order: one
// write per print statement, all four lines before the first read of a
// record, then one positioned read per record.
TEST(Blackbox, OneWritePerStatementAndOneReadPerRecord) {
    if (!have_command("strace")) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = {"strace", "-qq",         "-s", "200",        "-e", "trace=write,pread64",
                       "-e",     "signal=none", "-o", dir / "trace"};
    const auto result = run_kirven(options);
    ASSERT_EQ(result.status, 0);
    std::ifstream trace(dir / "trace");
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(trace, line)) {
        // The loader's reads come before the program's first output.
        if (line.starts_with("write(1,") ||
            (!calls.empty() && (line.starts_with("pread64(") || line.starts_with("write(")))) {
            auto call = line.substr(0, line.rfind(" = "));
            call.erase(call.find_last_not_of(' ') + 1);
            // The descriptor of a file: whichever the system gave.
            if (!call.starts_with("write(1,")) {
                const auto open = call.find('(');
                call.replace(open + 1, call.find(',') - open - 1, "fd");
            }
            calls.push_back(call);
        }
    }
    const std::vector<std::string> expected{
        R"(write(1, "Counting the number of rows in the population file.\r\n", 53))",
        R"(write(1, "\r\n", 2))",
        R"(write(1, "Please wait ...\r\n", 17))",
        R"(write(1, "\r\n", 2))",
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 0))",
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 363))",
        R"(pread64(fd, ")" + std::string("A") + std::string(199, '.') + R"("..., 363, 726))",
        R"(pread64(fd, "", 363, 1089))",
        R"(write(1, "Writing to KIRVEN.DAT ...\r\n", 27))",
        R"(write(1, "\r\n", 2))",
        R"(write(fd, " 3 \r\n", 5))",
        R"(write(1, "The number of rows was ", 23))",
        R"(write(1, " 3 \r\n", 5))",
    };
    EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace kirven::test
