// The rule for a process's right to write a file where the system does not
// judge it: the class of rights that applies, the overriding capability, and
// ids that the user namespace does not map.
#include "support/platform/file_rights_posix.h"

#include <gtest/gtest.h>

namespace kirven::dos::posix {
namespace {

TEST(IdMaps, RangesOfTheMapsText) {
    const auto map = parse_id_map("         0          0 4294967295\n      1000     100000      65536\nbad line\n");
    ASSERT_EQ(map.size(), 2U);
    EXPECT_TRUE(maps(map, 0));
    EXPECT_TRUE(maps(map, 4294967294));
    const auto shifted = parse_id_map("1000 100000 10\n");
    EXPECT_TRUE(maps(shifted, 1000));
    EXPECT_TRUE(maps(shifted, 1009));
    EXPECT_FALSE(maps(shifted, 1010));
    EXPECT_FALSE(maps(shifted, 999));
    // A namespace with no map yet maps nothing.
    EXPECT_FALSE(maps(parse_id_map(""), 0));
}

struct Row {
    const char* what;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool unmapped;   // the process in a namespace that maps no id
    bool overrides;  // with the capability that overrides rights
    Asks asks;
    bool allowed;
};

constexpr uid_t k_user = 1000;
constexpr gid_t k_group = 100;
constexpr uid_t k_other = 2000;
constexpr gid_t k_other_group = 200;
// As a namespace that maps no id shows every id.
constexpr uid_t k_overflow = 65534;

// clang-format off
const Row k_rows[] = {
    {"the owner's write right",               0200, k_user,     k_other_group, false, false, Asks::write,      true},
    {"the owner's rights decide for it",      0466, k_user,     k_group,       false, false, Asks::write,      false},
    {"the group's, for a member",             0020, k_other,    k_group,       false, false, Asks::write,      true},
    {"... not the others' then",              0406, k_other,    k_group,       false, false, Asks::write,      false},
    {"the others', for a user in no group",   0402, k_other,    k_other_group, false, false, Asks::write,      true},
    {"... not the group's then",              0464, k_other,    k_other_group, false, false, Asks::write,      false},
    {"reading too needs the read right",      0200, k_user,     k_group,       false, false, Asks::read_write, false},
    {"both rights",                           0600, k_user,     k_group,       false, false, Asks::read_write, true},
    {"the capability overrides the rights",   0000, k_other,    k_other_group, false, true,  Asks::read_write, true},
    // Unmapped: the owner and the group are not known to be the process's.
    {"unmapped: the others' right lets it",   0446, k_overflow, k_overflow,    true,  false, Asks::write,      true},
    {"unmapped: the owner's may be its own",  0644, k_overflow, k_overflow,    true,  false, Asks::write,      true},
    {"unmapped: no right of any class",       0444, k_overflow, k_overflow,    true,  false, Asks::write,      false},
    {"unmapped: no capability applies",       0444, k_overflow, k_overflow,    true,  true,  Asks::write,      false},
    // Mapped process, unmapped file: the file is neither its nor its group's.
    {"an unmapped owner is not the process",  0200, k_overflow, k_other_group, false, false, Asks::write,      false},
    {"... the others' rights are its",        0002, k_overflow, k_other_group, false, false, Asks::write,      true},
    {"an unmapped group is not its group",    0020, k_user + 1, k_overflow,    false, false, Asks::write,      false},
    {"nor does the capability apply",         0444, k_overflow, k_group,       false, true,  Asks::write,      false},
};
// clang-format on

TEST(FileRights, WhoMayWrite) {
    for (const auto& row : k_rows) {
        SCOPED_TRACE(row.what);
        Process who;
        who.user = row.unmapped ? k_overflow : k_user;
        who.groups = {row.unmapped ? static_cast<gid_t>(k_overflow) : k_group};
        who.overrides = row.overrides;
        // The maps as /proc/self/uid_map gives them: everything but the
        // overflow id mapped, or nothing.
        const IdMap mapped{{0, k_overflow}};
        who.users = row.unmapped ? IdMap{} : mapped;
        who.group_ids = row.unmapped ? IdMap{} : mapped;
        struct stat st {};
        st.st_mode = S_IFREG | row.mode;
        st.st_uid = row.owner;
        st.st_gid = row.group;
        EXPECT_EQ(rights_allow(st, who, row.asks), row.allowed);
    }
}

}  // namespace
}  // namespace kirven::dos::posix
