// The built binary meeting the file system's refusals: file rights as
// another user (nobody), a directory where nothing may be made, immutable
// files, a umask that takes the owner's rights, and symbolic links named like
// the files that lead nowhere or in a loop. Each case checks the report line
// or the count, the exit status, and what the files are afterwards.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fault_cases.h"

namespace kirven::test {
namespace {

using namespace program::sites;

// Faults of file rights, which root does not meet: the run drops to nobody.
// The directory of each case is open to every user.
TEST(RightsAndLinks, RightsAsNobody) {
    if (const auto why = why_not_as_nobody()) {
        GTEST_SKIP() << *why;
    }
    const auto chmod_file = [](const std::string& path, mode_t mode) { ::chmod(path.c_str(), mode); };
    const std::vector<FaultCase> cases{
        {.what = "read-only POP.TXT: opened read-only, counted as any other",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 chmod_file(d / "POP.TXT", 0444);
             },
         .as_nobody = true,
         .rows = 3,
         .pop = After::holding(k_three),
         .dat = After::holding(count_line(3))},
        {.what = "write-only POP.TXT: opened, but the first read fails",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 chmod_file(d / "POP.TXT", 0222);
             },
         .as_nobody = true,
         .message = std::string{message_of(75)},
         .site = k_poprecs_get,
         .status = 75,
         .pop = After::holding(k_three)},
        {.what = "POP.TXT neither readable nor writable",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 chmod_file(d / "POP.TXT", 0000);
             },
         .as_nobody = true,
         .message = std::string{message_of(75)},
         .site = k_poprecs_open,
         .status = 75,
         .pop = After::holding(k_three)},
        {.what = "nothing may be made here, POP.TXT missing",
         .setup = [&](const TempDir& d) { chmod_file(d.path(), 0555); },
         .as_nobody = true,
         .message = std::string{message_of(75)},
         .site = k_poprecs_open,
         .status = 75},
        {.what = "nothing may be made here, KIRVEN.DAT missing",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 chmod_file(d.path(), 0555);
             },
         .as_nobody = true,
         .message = std::string{message_of(75)},
         .site = k_kirven_open,
         .status = 75,
         .pop = After::holding(k_three)},
        {.what = "nothing may be made here, a writable KIRVEN.DAT is rewritten",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 write_file(d / "KIRVEN.DAT", std::string(600, 'o'));
                 chmod_file(d / "KIRVEN.DAT", 0666);
                 chmod_file(d.path(), 0555);
             },
         .as_nobody = true,
         .rows = 3,
         .pop = After::holding(k_three),
         .dat = After::holding(count_line(3))},
        {.what = "read-only KIRVEN.DAT: refused and unchanged",
         .setup =
             [&](const TempDir& d) {
                 three_rows(d);
                 write_file(d / "KIRVEN.DAT", " 99 \r\n");
                 chmod_file(d / "KIRVEN.DAT", 0444);
             },
         .as_nobody = true,
         .message = std::string{message_of(75)},
         .site = k_kirven_open,
         .status = 75,
         .pop = After::holding(k_three),
         .dat = After::holding(" 99 \r\n")},
    };
    for (const auto& c : cases) {
        run_case(c);
    }
}

// The entries of a directory: name, and the target of a symbolic link or
// the bytes of a file.
std::map<std::string, std::string> entries_of(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        const auto name = item.path().filename().string();
        entries[name] = item.is_symlink() ? "-> " + std::filesystem::read_symlink(item.path()).string()
                                          : read_file(item.path()).value_or("?");
    }
    return entries;
}

// A symbolic link to nothing named like one of the files, in any case of
// the name: the same refusal for each (75 at the open), nothing created
// beside it in another case, nothing created where it points, the link left.
TEST(RightsAndLinks, DanglingLinkNamedLikeAFile) {
    struct Case {
        const char* link = nullptr;
        const char* target = nullptr;
        CallSite site;
    };
    const Case cases[] = {
        {"KIRVEN.DAT", "nowhere", k_kirven_open},
        {"kirven.dat", "nowhere", k_kirven_open},
        {"Kirven.Dat", "nowhere", k_kirven_open},
        {"KIRVEN.DAT", "missing/directory/file", k_kirven_open},
        {"kirven.dat", "/proc/nowhere/file", k_kirven_open},
        {"POP.TXT", "nowhere", k_poprecs_open},
        {"pop.txt", "nowhere", k_poprecs_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.link} + " -> " + c.target);
        TempDir dir;
        if (c.site.module == &k_kirven) {
            three_rows(dir);
        }
        std::filesystem::create_symlink(c.target, dir / c.link);
        const auto before = entries_of(dir.path());
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 75);
        const std::string lines = c.site.module == &k_kirven ? k_head + k_writing : k_head;
        EXPECT_EQ(result.out, lines + report(75, c.site));
        EXPECT_EQ(entries_of(dir.path()), before);
    }
}

// A symbolic-link loop named like one of the files: the path cannot be
// followed, 76 at the open, unlike the dangling link's 75; the link is left.
TEST(RightsAndLinks, LinkLoopNamedLikeAFile) {
    for (const auto& [link, site] : {std::pair{"POP.TXT", k_poprecs_open}, std::pair{"KIRVEN.DAT", k_kirven_open}}) {
        SCOPED_TRACE(link);
        TempDir dir;
        if (site.module == &k_kirven) {
            three_rows(dir);
        }
        std::filesystem::create_symlink(link, dir / link);
        const auto before = entries_of(dir.path());
        RunOptions options;
        options.cwd = dir.path();
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, 76);
        const std::string lines = site.module == &k_kirven ? k_head + k_writing : k_head;
        EXPECT_EQ(result.out, lines + report(76, site));
        EXPECT_EQ(entries_of(dir.path()), before);
    }
}

// Immutable and append-only files (chattr +i, +a), which not even root may
// open for writing (EPERM; append-only: without O_APPEND): refused like a
// file without rights. POP.TXT is then opened read-only and counted, where
// it may be read; one that may not be read is refused at the open (75 at
// 0F61:0031, where a write-only POP.TXT would fail at its first read, 0079).
// KIRVEN.DAT is refused with 75 and left as it was.
TEST(RightsAndLinks, ImmutableFiles) {
    if (!is_root() || !have_command("chattr")) {
        GTEST_SKIP() << "needs root and chattr to make a file immutable";
    }
    if (const auto why = why_not_as_nobody()) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* what = "";
        const char* file = "";
        const char* attribute = "";  // for chattr
        mode_t mode = 0;
        Runner runner = Runner::root;
        int status = 0;
        CallSite site;
    };
    const Case cases[] = {
        {"immutable POP.TXT: read-only, counted", "POP.TXT", "+i", 0644, Runner::root, 0, k_kirven_end},
        {"immutable KIRVEN.DAT: refused, unchanged", "KIRVEN.DAT", "+i", 0644, Runner::root, 75, k_kirven_open},
        {"append-only KIRVEN.DAT: refused, unchanged", "KIRVEN.DAT", "+a", 0644, Runner::root, 75, k_kirven_open},
        {"append-only POP.TXT: read-only, counted", "POP.TXT", "+a", 0644, Runner::root, 0, k_kirven_end},
        // Only others may write it, and the capability to read any file lets
        // the read-only try read it: counted, as the write-only try is refused.
        {"append-only POP.TXT that the user reads only by a capability", "POP.TXT", "+a", 0602,
         Runner::nobody_reading_any, 0, k_kirven_end},
        {"append-only POP.TXT that the user may not read", "POP.TXT", "+a", 0222, Runner::nobody, 75, k_poprecs_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        three_rows(dir);
        write_file(dir / "KIRVEN.DAT", " 99 \r\n");
        ::chmod((dir / "KIRVEN.DAT").c_str(), 0666);
        const auto file = dir / c.file;
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (run_command({"chattr", c.attribute, file}, {}).status != 0) {
            GTEST_SKIP() << "the file system of " << dir.path() << " takes no chattr " << c.attribute;
        }
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = runner_words(c.runner);
        const auto result = run_kirven(options);
        run_command({"chattr", "-i", "-a", file}, {});
        EXPECT_EQ(result.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(result.out, normal_output(3));
            EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(3));
        } else {
            const std::string lines = c.site.module == &k_kirven ? k_head + k_writing : k_head;
            EXPECT_EQ(result.out, lines + report(75, c.site));
            EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), " 99 \r\n");
        }
        EXPECT_EQ(read_file(dir / "POP.TXT"), k_three);
    }
}

// Files created under a umask that takes rights away from their owner too:
// each new file keeps read and write rights for its owner (the umask decides
// the rest), so the count file is written, and a second run, which opens
// the files this one made, ends normally as well. Root is not held back by
// rights, so as root the runs drop to the user nobody, once the umask is set.
TEST(RightsAndLinks, NewFilesUnderAUmaskThatTakesTheOwnersRights) {
    const auto why = why_not_as_nobody();
    if (is_root() && why) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* umask;
        mode_t mode;  // of each new file
        bool pop_given;
    };
    const Case cases[] = {
        {"0222", 0644, true},
        {"0277", 0600, true},
        {"0377", 0600, true},
        {"0777", 0600, false},
        {"0022", 0644, false},
        // The owner's read right alone taken away: given back, the rest as the umask says.
        {"0400", 0666, false},
        // No umask: every right of mode 0666, none added.
        {"0000", 0666, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{"umask "} + c.umask + (c.pop_given ? "" : ", POP.TXT missing"));
        TempDir dir;
        if (c.pop_given) {
            three_rows(dir);
        }
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = {"sh", "-c", std::string{"umask "} + c.umask + " && exec \"$@\"", "sh"};
        if (is_root()) {
            options.wrapper.insert(options.wrapper.end(), k_as_nobody.begin(), k_as_nobody.end());
        }
        const int rows = c.pop_given ? 3 : 0;
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            const auto result = run_kirven(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, normal_output(rows));
            EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(rows));
            EXPECT_EQ(identity(dir / "KIRVEN.DAT").mode, c.mode);
            if (!c.pop_given) {
                EXPECT_EQ(read_file(dir / "POP.TXT"), "");
                EXPECT_EQ(identity(dir / "POP.TXT").mode, c.mode);
            }
        }
    }
}

}  // namespace
}  // namespace kirven::test
