// Runs beside their neighbours: other runs started at the same moment in one
// directory, and another program that takes and gives up locks on the run's
// files all the while. Nothing that a run does to look for another process's
// locks is seen by them: every run ends as it would alone, and the other
// program's locks never fail because of a run. KIRVEN_NEIGHBOUR_ROUNDS
// multiplies the rounds for a longer trial (the default keeps the suite fast).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "fault_cases.h"

namespace kirven::test {
namespace {

using namespace program::sites;

int rounds(int usual) {
    const char* factor = std::getenv("KIRVEN_NEIGHBOUR_ROUNDS");
    return usual * (factor != nullptr && std::atoi(factor) > 0 ? std::atoi(factor) : 1);
}

// Eight runs at once in one directory, again and again, from each state that
// an earlier program can leave there: each ends 0 with the whole normal
// output, and one whole count line is left, in the count file that was
// there (a lower-case one is written, not a second beside it).
TEST(Neighbours, RunsAtOnceInOneDirectory) {
    struct Case {
        const char* what;
        bool population;         // POP.TXT of three rows, or none (created empty)
        const char* count_file;  // an old count file of this name, or none
    };
    const Case cases[] = {
        {"no count file", true, nullptr},
        {"an old count file", true, "KIRVEN.DAT"},
        {"no population file", false, nullptr},
        {"a lower-case count file", true, "kirven.dat"},
    };
    constexpr int k_runs = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int rows = c.population ? 3 : 0;
        for (int round = 0; round < rounds(10); ++round) {
            TempDir dir;
            if (c.population) {
                three_rows(dir);
            }
            if (c.count_file != nullptr) {
                write_file(dir / c.count_file, "old\r\n");
            }
            RunOptions options;
            options.cwd = dir.path();
            int failed = 0;
            for (const auto& result : run_kirven_together(options, k_runs)) {
                failed += result.status != 0 || result.out != normal_output(rows) ? 1 : 0;
                EXPECT_EQ(result.status, 0) << result.out;
            }
            ASSERT_EQ(failed, 0) << "round " << round;
            const std::string name = c.count_file != nullptr ? c.count_file : "KIRVEN.DAT";
            EXPECT_EQ(read_file(dir / name), count_line(rows));
            EXPECT_EQ(read_file(dir / "POP.TXT"), c.population ? k_three : "");
            std::error_code ignored;
            const auto entries = std::filesystem::directory_iterator(dir.path(), ignored);
            EXPECT_EQ(std::distance(entries, std::filesystem::directory_iterator{}), 2) << "a file made beside them";
        }
    }
}

// Another program takes, without waiting, shared and exclusive whole-file
// locks and record locks on POP.TXT (read locks and a read lease, on the
// file that it only reads) and KIRVEN.DAT (read and write locks), and gives
// each up at once, again and again, while runs go on beside it on several
// cores. None of its locks or leases is ever refused (a lease is refused
// while any other process has the file open for writing), nor is any of its
// leases broken. A run that meets one of the locks is refused at that file's
// open with 70, as another process's lock gives; any other run counts.
TEST(Neighbours, OtherProgramsLocksBesideRuns) {
    TempDir dir;
    three_rows(dir);
    write_file(dir / "KIRVEN.DAT", "old\r\n");
    std::atomic<bool> running{true};
    std::atomic<long> attempts{0};
    std::atomic<long> refused{0};
    std::atomic<long> broken{0};
    // A lease's break is signalled (SIGIO, or what F_SETSIG says), which
    // would end this process: the broken leases are counted instead.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &saved);
    std::thread neighbour([&] {
        const int pop = ::open((dir / "POP.TXT").c_str(), O_RDONLY | O_CLOEXEC);
        const int dat = ::open((dir / "KIRVEN.DAT").c_str(), O_RDWR | O_CLOEXEC);
        while (running) {
            ++attempts;
            if (::fcntl(pop, F_SETLEASE, F_RDLCK) != 0) {
                ++refused;
            } else {
                broken += ::fcntl(pop, F_GETLEASE) != F_RDLCK ? 1 : 0;
                ::fcntl(pop, F_SETLEASE, F_UNLCK);
            }
            for (const int fd : {pop, dat}) {
                for (const int kind : {LOCK_SH, LOCK_EX}) {
                    ++attempts;
                    if (::flock(fd, kind | LOCK_NB) != 0) {
                        ++refused;
                    }
                    ::flock(fd, LOCK_UN);
                }
                for (const int type : fd == pop ? std::vector<int>{F_RDLCK} : std::vector<int>{F_RDLCK, F_WRLCK}) {
                    struct flock lock {};
                    lock.l_type = static_cast<short>(type);
                    lock.l_whence = SEEK_SET;
                    ++attempts;
                    if (::fcntl(fd, F_SETLK, &lock) != 0) {
                        ++refused;
                    }
                    lock.l_type = F_UNLCK;
                    ::fcntl(fd, F_SETLK, &lock);
                }
            }
        }
        ::close(pop);
        ::close(dat);
    });
    const auto counted = normal_output(3);
    const auto pop_locked = k_head + report(70, k_poprecs_open);
    const auto dat_locked = k_head + k_writing + report(70, k_kirven_open);
    constexpr int k_cores = 4;
    std::vector<std::thread> runners;
    runners.reserve(k_cores);
    std::atomic<int> wrong{0};
    for (int core = 0; core < k_cores; ++core) {
        runners.emplace_back([&] {
            RunOptions options;
            options.cwd = dir.path();
            for (int run = 0; run < rounds(40); ++run) {
                const auto result = run_kirven(options);
                const bool as_it_should =
                    (result.status == 0 && result.out == counted) ||
                    (result.status == 70 && (result.out == pop_locked || result.out == dat_locked));
                wrong += as_it_should ? 0 : 1;
            }
        });
    }
    for (auto& runner : runners) {
        runner.join();
    }
    running = false;
    neighbour.join();
    ::sigaction(SIGIO, &saved, nullptr);
    EXPECT_EQ(wrong, 0) << "runs that ended otherwise than counting or refused by a lock";
    EXPECT_EQ(refused, 0) << "of " << attempts << " locks taken beside the runs";
    EXPECT_EQ(broken, 0) << "leases whose break was begun";
    std::cout << attempts << " locks taken beside the runs, " << refused << " refused\n";
    EXPECT_EQ(read_file(dir / "POP.TXT"), k_three);
}

}  // namespace
}  // namespace kirven::test
