// Write-protected disks made by the system: read-only file systems in a
// private mount namespace (a directory bind-mounted read-only, or a tmpfs
// mounted read-only), the program run in them. Counting needs no write and
// works; whatever must write there ends with 70 "Permission denied", and DOS
// asks nothing.
#include <gtest/gtest.h>

#include "expected.h"
#include "process_posix.h"

namespace kirven::test {
namespace {

using namespace program::sites;

enum class Mount { bind_read_only, tmpfs_read_only };

RunResult run_read_only(const TempDir& dir, Mount mount) {
    const std::string mount_it = mount == Mount::bind_read_only
                                     ? R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1")"
                                     : R"(mount -t tmpfs -o ro kirven-test "$1")";
    RunOptions options;
    options.cwd = "/";
    return run_command({"unshare", "-m", "--propagation", "private", "sh", "-c",
                        mount_it + R"( && cd "$1" && exec "$2")", "sh", dir.path(), kirven_binary()},
                       options);
}

struct Case {
    const char* name;
    Mount mount;
    std::optional<std::string> pop;  // nullopt: missing
    std::optional<std::string> dat;
    int status;
    std::string out;
};

TEST(WriteProtected, ReadOnlyFileSystems) {
    if (!is_root() || !have_command("unshare")) {
        GTEST_SKIP() << "needs root and unshare to mount read-only file systems in a private mount namespace";
    }
    const Case cases[] = {
        // Counted; the count file cannot be created.
        {"new count file", Mount::bind_read_only, records(3) + records(1, '\x1f'), std::nullopt, 70,
         k_head + k_writing + report("Permission denied", k_kirven_open)},
        // Counted; the count file opens (read-only underneath) and its first
        // write, the cut at close, fails.
        {"old count file", Mount::bind_read_only, records(2), "old\r\n", 70,
         k_head + k_writing + report("Permission denied", k_kirven_close)},
        // POP.TXT cannot be created where it is missing.
        {"no population file", Mount::tmpfs_read_only, std::nullopt, std::nullopt, 70,
         k_head + report("Permission denied", k_poprecs_open)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.pop) {
            write_file(dir / "POP.TXT", *c.pop);
        }
        if (c.dat) {
            write_file(dir / "KIRVEN.DAT", *c.dat);
        }
        const auto result = run_read_only(dir, c.mount);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(read_file(dir / "POP.TXT"), c.pop);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), c.dat);
    }
}

}  // namespace
}  // namespace kirven::test
