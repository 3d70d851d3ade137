// The built binary in real directories: the row count for each kind of
// population file, the exact bytes of standard output and of KIRVEN.DAT, how
// names in other cases are found, deep directories, standard output closed
// or into a file of the run, the wait notice out before counting, and the
// manual page's example script.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blackbox.h"
#include "program/sites.h"

namespace kirven::test {
namespace {

TEST(Blackbox, NormalRunRedirected) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(2) + records(1, '\x1f'));
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, normal_output(2));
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
        {0, "\x20\x30\x20\x0D\x0A", k_count_said + number_text(0) + "\r\n"},
        {7, "\x20\x37\x20\x0D\x0A", k_count_said + number_text(7) + "\r\n"},
        {363, "\x20\x33\x36\x33\x20\x0D\x0A", k_count_said + number_text(363) + "\r\n"},
        {32766, "\x20\x33\x32\x37\x36\x36\x20\x0D\x0A", k_count_said + number_text(32766) + "\r\n"},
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
        EXPECT_EQ(result.out, k_head + k_writing + c.result_line);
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

// POP.TXT is only read, and never opened for writing, not even for the open's
// tries for reading and writing and for writing only: a watcher of the file
// (inotify) hears of no write, and of no close of the file opened for one,
// which a program that recounts on every save would take for a new
// population (and run kirven again, for ever).
TEST(Blackbox, PopulationFileIsNeverOpenedForWriting) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(3));
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, (dir / "POP.TXT").c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE),
              0);
    RunOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(run_kirven(options).status, 0);
    std::vector<std::uint32_t> heard;
    alignas(inotify_event) char events[4096];
    for (ssize_t got = 0; (got = ::read(watcher, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            heard.push_back(event->mask);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watcher);
    // Opened and closed for reading only, once.
    EXPECT_EQ(heard, std::vector<std::uint32_t>{IN_CLOSE_NOWRITE});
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
    const std::string refused = k_head + k_writing + report(70, program::sites::k_kirven_open);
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

// k_wait is out before counting starts: with POP.TXT a FIFO the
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

// The example script of the manual page, its roff escapes undone.
std::string manual_script() {
    auto script =
        block_from(read_file(std::string{KIRVEN_SOURCE_DIR} + "/docs/kirven.1").value_or(""), "#!/bin/sh", ".Ed");
    for (auto at = script.find("\\e"); at != std::string::npos; at = script.find("\\e", at + 1)) {
        script.erase(at + 1, 1);
    }
    return script;
}

// The manual's example script, run by sh and by bash with kirven on PATH:
// it reads the count from the count file that kirven wrote, whatever the
// case of its name, and passes a failure's number and report on.
TEST(Blackbox, ManualExampleScript) {
    const auto script = manual_script();
    ASSERT_FALSE(script.empty()) << "no script beginning with #!/bin/sh in docs/kirven.1";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int status;
        std::string out;
        std::string err;
    };
    const std::string report = report_row(75, program::sites::k_poprecs_open) + "\n";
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

}  // namespace
}  // namespace kirven::test
