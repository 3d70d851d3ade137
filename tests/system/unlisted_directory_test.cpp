// A directory that may be searched and written but not listed (mode 0733,
// the run as nobody): the names are still found in any case, by trying
// their spellings, so a file in another case is counted and written, never
// passed by for a second file beside it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "blackbox.h"
#include "process_common.h"

namespace kirven::test {
namespace {

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(UnlistedDirectory, NamesAreFoundInAnyCase) {
    if (const auto why = why_not_as_nobody()) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        int status;
        std::string out;
        std::set<std::string> entries;  // the directory afterwards
        const char* count_file;         // the entry that holds the count, if any
        std::string count;
    };
    const std::string one_row = records(1);
    const Case cases[] = {
        {"lower-case population file",
         [&](const TempDir& dir) { write_file(dir / "pop.txt", one_row); },
         0,
         normal_output(1),
         {"pop.txt", "KIRVEN.DAT"},
         "KIRVEN.DAT",
         count_line(1)},
        {"mixed-case files of both names",
         [&](const TempDir& dir) {
             write_file(dir / "Pop.Txt", one_row + one_row);
             write_file(dir / "kirven.dat", "old\n");
         },
         0,
         normal_output(2),
         {"Pop.Txt", "kirven.dat"},
         "kirven.dat",
         count_line(2)},
        // Three spellings: the one first in byte order is taken, not the
        // first or the last of the spellings tried.
        {"three spellings of the population file",
         [&](const TempDir& dir) {
             write_file(dir / "POp.TXT", one_row);
             write_file(dir / "pOP.TXT", one_row + one_row);
             write_file(dir / "Pop.Txt", one_row + one_row + one_row);
         },
         0,
         normal_output(1),
         {"POp.TXT", "pOP.TXT", "Pop.Txt", "KIRVEN.DAT"},
         "KIRVEN.DAT",
         count_line(1)},
        {"dangling link named like the count file",
         [&](const TempDir& dir) {
             write_file(dir / "POP.TXT", one_row);
             ASSERT_EQ(::symlink("nowhere", (dir / "Kirven.Dat").c_str()), 0);
         },
         75,
         k_head + k_writing + report(75, program::sites::k_kirven_open),
         {"POP.TXT", "Kirven.Dat"},
         nullptr,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir);
        for (const auto& name : entries(dir.path())) {
            ::chmod((dir / name).c_str(), 0666);  // a link's own mode does not change
        }
        ASSERT_EQ(::chmod(dir.path().c_str(), 0733), 0);
        RunOptions options;
        options.cwd = dir.path();
        options.wrapper = k_as_nobody;
        const auto result = run_kirven(options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(entries(dir.path()), c.entries);
        if (c.count_file) {
            EXPECT_EQ(read_file(dir / c.count_file), c.count);
        }
    }
}

}  // namespace
}  // namespace kirven::test
