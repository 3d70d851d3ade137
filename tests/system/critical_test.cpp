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
#include "mounts.h"
#include "process_posix.h"

namespace kirven::test {
namespace {

using namespace program::sites;

// A directory bind-mounted read-only (the mount is read-only, and the
// system looks at a file's rights first), an empty tmpfs mounted read-only,
// or a file system that gets the case's files and is then made read-only
// (the file system itself is, and the system says so before it looks at
// rights): a tmpfs, or ext4 in an image on a loop device, whose attributes
// every kernel takes.
enum class Mount { bind_read_only, tmpfs_read_only, tmpfs_made_read_only, ext4_made_read_only };

// A file attribute that bars writing (chattr +i, +a).
enum class Attribute : std::uint8_t { none, immutable, append_only };

// The binary run in DIR once it is read-only. On a file system made read-
// only, the files are copies (the count file given its attribute there
// first, status 77 where the file system cannot be made or refuses the
// attribute); they are copied back over the case's own afterwards, where the
// checks look for them.
RunResult run_read_only(const TempDir& dir, Mount mount, Runner runner, Attribute attribute) {
    std::string run;
    for (const auto& word : runner_words(runner)) {
        run += word + " ";
    }
    run += R"("$2")";
    const std::string made_read_only =
        R"(cp -a POP.TXT KIRVEN.DAT m/ && )" +
        std::string{attribute == Attribute::none        ? ""
                    : attribute == Attribute::immutable ? "{ chattr +i m/KIRVEN.DAT || exit 77; } && "
                                                        : "{ chattr +a m/KIRVEN.DAT || exit 77; } && "} +
        R"(mount -o remount,ro m && cd m && )" + run +
        R"(; s=$?; cp -a POP.TXT KIRVEN.DAT .. && cd .. && chattr -i -a m/KIRVEN.DAT 2>/dev/null; exit $s)";
    std::string script;
    switch (mount) {
        case Mount::bind_read_only:
            script = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && exec )" + run;
            break;
        case Mount::tmpfs_read_only:
            script = R"(mount -t tmpfs -o ro kirven-test "$1" && cd "$1" && exec )" + run;
            break;
        case Mount::tmpfs_made_read_only:
            script = R"(cd "$1" && mkdir m && mount -t tmpfs kirven-test m && )" + made_read_only;
            break;
        case Mount::ext4_made_read_only:
            script = R"(cd "$1" && mkdir m && truncate -s 4M image && { mkfs.ext4 -q image && )"
                     R"(mount -o loop image m || exit 77; } && )" +
                     made_read_only;
            break;
    }
    RunOptions options;
    options.cwd = "/";
    auto words = k_private_mount_namespace;
    words.insert(words.end(), {"sh", "-c", script, "sh", dir.path(), kirven_binary()});
    return run_command(words, options);
}

struct Case {
    const char* name;
    Mount mount;
    std::optional<std::string> pop;  // nullopt: missing
    std::optional<std::string> dat;
    int status;
    std::string out;
    mode_t dat_mode = 0644;
    Runner runner = Runner::root;
    // The count file's owner and group: root's, or nobody's group, or nobody's.
    enum class Owner : std::uint8_t { root, nobodys_group, nobody } dat_owner = Owner::root;
    Attribute dat_attribute = Attribute::none;
    mode_t pop_mode = 0644;
};

// Counting needs no write; the count file, the open that writes: refused
// at the open (75, the file left as it was) where the process may not write
// it, as on a disk that may be written; where it may, the open succeeds and
// the cut at the close meets the write protection (70). What the process
// may do is what the system would let it do: its capabilities count, and
// ids that its user namespace does not map are not compared.
TEST(WriteProtected, ReadOnlyFileSystems) {
    if (const auto& why = why_no_private_mounts()) {
        GTEST_SKIP() << *why;
    }
    if (const auto why = why_not_as_nobody()) {
        GTEST_SKIP() << *why;
    }
    const auto refused = k_head + k_writing + report(75, k_kirven_open);
    const auto cut_fails = k_head + k_writing + report(70, k_kirven_close);
    using enum Case::Owner;
    const Case cases[] = {
        // Counted; the count file cannot be created.
        {"new count file", Mount::bind_read_only, records(3) + records(1, '\x1f'), std::nullopt, 70,
         k_head + k_writing + report(70, k_kirven_open)},
        // Counted; the count file opens (read-only underneath) and its first
        // write, the cut at close, fails.
        {"old count file", Mount::bind_read_only, records(2), "old\r\n", 70, cut_fails},
        {"read-only count file", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75, refused, 0444, Runner::nobody},
        {"count file of another user", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75, refused, 0644,
         Runner::nobody},
        {"count file that nobody's group may write", Mount::tmpfs_made_read_only, records(2), "old\r\n", 70, cut_fails,
         0464, Runner::nobody, nobodys_group},
        // nobody is in no group of a root:root file: the others' rights apply.
        {"count file that only its group may write", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75, refused,
         0464, Runner::nobody},
        {"read-only count file of the user", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75, refused, 0444,
         Runner::nobody, nobody},
        {"read-only count file, as root", Mount::tmpfs_made_read_only, records(2), "old\r\n", 70, cut_fails, 0444},
        {"read-only count file, with the capability to write any file", Mount::tmpfs_made_read_only, records(2),
         "old\r\n", 70, cut_fails, 0444, Runner::nobody_overriding},
        {"count file that only others may not write, with that capability", Mount::tmpfs_made_read_only, records(2),
         "old\r\n", 70, cut_fails, 0604, Runner::nobody_overriding, nobodys_group},
        // The owner and the group show as the overflow id, as the process's
        // own ids do: not compared, the others' rights let it write.
        {"count file that others may write, ids unmapped", Mount::tmpfs_made_read_only, records(2), "old\r\n", 70,
         cut_fails, 0446, Runner::unmapped_namespace, nobody},
        {"count file that no one may write, ids unmapped", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         refused, 0444, Runner::unmapped_namespace, nobody},
        {"immutable count file", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75, refused, 0666, Runner::root,
         root, Attribute::immutable},
        {"append-only count file", Mount::ext4_made_read_only, records(2), "old\r\n", 75, refused, 0666, Runner::root,
         root, Attribute::append_only},
        // A POP.TXT that may be written but not read: opened for writing only,
        // as on a disk that may be written, and its first read fails; the
        // capability to read any file does not make an open for reading and
        // writing of it.
        {"population file that may only be written", Mount::tmpfs_made_read_only, records(2), "old\r\n", 75,
         k_head + report(75, k_poprecs_get), 0644, Runner::nobody_reading_any, root, Attribute::none, 0222},
        // POP.TXT cannot be created where it is missing.
        {"no population file", Mount::tmpfs_read_only, std::nullopt, std::nullopt, 70,
         k_head + report(70, k_poprecs_open)},
    };
    // Whether this machine lets a process make a user namespace: a chroot,
    // or user.max_user_namespaces=0, does not.
    const auto user_namespace = run_command({"unshare", "--user", "true"}, RunOptions{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runner == Runner::unmapped_namespace && user_namespace.status != 0) {
            std::cout << "left out (" << c.name << "): this machine refuses a user namespace (unshare --user: "
                      << user_namespace.err.substr(0, user_namespace.err.find('\n')) << ")\n";
            continue;
        }
        TempDir dir;
        if (c.pop) {
            write_file(dir / "POP.TXT", *c.pop);
            ASSERT_EQ(::chmod((dir / "POP.TXT").c_str(), c.pop_mode), 0);
        }
        if (c.dat) {
            write_file(dir / "KIRVEN.DAT", *c.dat);
            ASSERT_EQ(::chmod((dir / "KIRVEN.DAT").c_str(), c.dat_mode), 0);
            if (c.dat_owner != root) {
                const passwd* nobody_user = ::getpwnam("nobody");
                const group* nogroup = ::getgrnam("nogroup");
                ASSERT_TRUE(nobody_user != nullptr && nogroup != nullptr);
                const uid_t user = c.dat_owner == nobody ? nobody_user->pw_uid : 0;
                ASSERT_EQ(::chown((dir / "KIRVEN.DAT").c_str(), user, nogroup->gr_gid), 0);
            }
        }
        const auto result = run_read_only(dir, c.mount, c.runner, c.dat_attribute);
        if (result.status == 77) {
            std::cout << "left out (" << c.name << "): "
                      << (c.mount == Mount::ext4_made_read_only
                              ? "no ext4 file system can be made and mounted on a loop device here"
                              : "this kernel's tmpfs takes no immutable attribute (chattr +i)")
                      << "\n";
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
