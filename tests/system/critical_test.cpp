// Write-protected disks made by the system: read-only file systems in a
// private mount namespace (a directory bind-mounted read-only, or a tmpfs
// mounted read-only), the program run in them. Counting needs no write and
// works; whatever must write there ends with 70 "Permission denied", and DOS
// asks nothing; a count file that may not be written at all is refused at
// its open with 75, as anywhere.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "blackbox.h"
#include "expected.h"
#include "process_posix.h"

namespace kirven::test {
namespace {

using namespace program::sites;

// A directory bind-mounted read-only (the mount is read-only, and the
// system looks at a file's rights first), an empty tmpfs mounted read-only,
// or a tmpfs that gets the case's files and is then made read-only (the
// file system itself is, and the system says so before it looks at rights).
enum class Mount { bind_read_only, tmpfs_read_only, tmpfs_made_read_only };

// The binary run in DIR once it is read-only, as root or as nobody. On the
// tmpfs made read-only, the files are copies (the count file made immutable
// there first where the case says, status 77 where the file system refuses
// it); they are copied back over the case's own afterwards, where the
// checks look for them.
RunResult run_read_only(const TempDir& dir, Mount mount, bool as_nobody, bool immutable) {
    std::string run;
    for (const auto& word : as_nobody ? k_as_nobody : std::vector<std::string>{}) {
        run += word + " ";
    }
    run += R"("$2")";
    std::string script;
    switch (mount) {
        case Mount::bind_read_only:
            script = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && exec )" + run;
            break;
        case Mount::tmpfs_read_only:
            script = R"(mount -t tmpfs -o ro kirven-test "$1" && cd "$1" && exec )" + run;
            break;
        case Mount::tmpfs_made_read_only:
            script = R"(cd "$1" && mkdir m && mount -t tmpfs kirven-test m && cp -a POP.TXT KIRVEN.DAT m/ && )" +
                     std::string{immutable ? "{ chattr +i m/KIRVEN.DAT || exit 77; } && " : ""} +
                     R"(mount -o remount,ro m && cd m && )" + run + R"(; s=$?; cp -a POP.TXT KIRVEN.DAT .. && exit $s)";
            break;
    }
    RunOptions options;
    options.cwd = "/";
    return run_command(
        {"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", dir.path(), kirven_binary()}, options);
}

struct Case {
    const char* name;
    Mount mount;
    std::optional<std::string> pop;  // nullopt: missing
    std::optional<std::string> dat;
    int status;
    std::string out;
    mode_t dat_mode = 0644;
    bool as_nobody = false;
    // The count file's owner and group: root's, or nobody's group, or nobody's.
    enum class Owner : std::uint8_t { root, nobodys_group, nobody } dat_owner = Owner::root;
    bool dat_immutable = false;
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
        // A count file that may not be written is refused at its open, as on
        // a disk that may be written (75), and is left as it was; one that
        // may be written (by root, by the user's group) meets the write
        // protection at the cut.
        {"read-only count file", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         k_head + k_writing + report("Path/File access error", k_kirven_open), 0444, true},
        {"count file of another user", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         k_head + k_writing + report("Path/File access error", k_kirven_open), 0644, true},
        {"count file that nobody's group may write", Mount::tmpfs_made_read_only, records(2), "old\r\n", 70,
         k_head + k_writing + report("Permission denied", k_kirven_close), 0464, true, Case::Owner::nobodys_group},
        {"read-only count file of the user", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         k_head + k_writing + report("Path/File access error", k_kirven_open), 0444, true, Case::Owner::nobody},
        {"read-only count file, as root", Mount::tmpfs_made_read_only, records(2), "old\r\n", 70,
         k_head + k_writing + report("Permission denied", k_kirven_close), 0444},
        {"immutable count file", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         k_head + k_writing + report("Path/File access error", k_kirven_open), 0666, false, Case::Owner::root, true},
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
            ASSERT_EQ(::chmod((dir / "KIRVEN.DAT").c_str(), c.dat_mode), 0);
            if (c.dat_owner != Case::Owner::root) {
                const passwd* nobody = ::getpwnam("nobody");
                const group* nogroup = ::getgrnam("nogroup");
                ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
                const uid_t user = c.dat_owner == Case::Owner::nobody ? nobody->pw_uid : 0;
                ASSERT_EQ(::chown((dir / "KIRVEN.DAT").c_str(), user, nogroup->gr_gid), 0);
            }
        }
        const auto result = run_read_only(dir, c.mount, c.as_nobody, c.dat_immutable);
        if (c.dat_immutable && result.status == 77) {
            std::cout << "left out: this kernel's tmpfs takes no immutable attribute (chattr +i)\n";
            continue;
        }
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(read_file(dir / "POP.TXT"), c.pop);
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), c.dat);
    }
}

}  // namespace
}  // namespace kirven::test
