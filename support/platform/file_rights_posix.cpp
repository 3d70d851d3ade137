// The rights of this process on a file, judged by the system's rule where
// the system does not judge them itself.
#include "support/platform/file_rights_posix.h"

#include <fcntl.h>
#include <unistd.h>
#if __has_include(<linux/capability.h>)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "support/platform/errors_posix.h"

namespace kirven::dos::posix {

namespace {

// With a first id of 0, this count covers every 32-bit id, 4294967295 included.
constexpr std::uint64_t k_every_id = 1ULL << 32;

// The text of a small file of /proc, or nothing.
std::optional<std::string> read_small(const char* path) {
    // The text is read until a read gives nothing, since files of /proc do not tell their length
    // beforehand. A read that fails ends the loop too, and what came before it is returned.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[1024];
    for (ssize_t got = 0; (got = retry([&] { return ::read(fd, buffer, sizeof buffer); })) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// A map that cannot be opened counts as mapping every id, but one that opens empty maps none; the
// two lead rights_allow() to different answers.
IdMap map_of(const char* path) {
    const auto text = read_small(path);
    return text ? parse_id_map(*text) : IdMap{{0, k_every_id}};
}

bool overrides_rights() {
#if defined(SYS_capget) && defined(_LINUX_CAPABILITY_VERSION_3)
    // Process 0 in the header means the caller. Version 3 splits the capabilities over several
    // 32-bit words, so the word and the bit within it are both worked out from the capability's
    // number.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
        return (data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective & CAP_TO_MASK(CAP_DAC_OVERRIDE)) != 0;
    }
#endif
    // Reached only where the capabilities cannot be asked for: the effective user 0 then stands
    // for the override.
    return ::geteuid() == 0;
}

// `unknown` keeps a class in play without ruling out the ones after it.
enum class Known : std::uint8_t { no, yes, unknown };

// Whether an id of the file is one of the process's: `mine` says whether a
// mapped id is; an unmapped one is not when the process's ids are mapped.
Known is_mine(bool file_id_mapped, bool mine, bool own_ids_mapped) {
    if (file_id_mapped) {
        return mine ? Known::yes : Known::no;
    }
    return own_ids_mapped ? Known::no : Known::unknown;
}

// The immutable and append-only attributes, which refuse an open for
// writing (that does not append) before the rights are looked at.
bool write_barred([[maybe_unused]] int fd) {
#ifdef STATX_ATTR_IMMUTABLE
    struct statx attributes {};
    constexpr std::uint64_t k_barring = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    // The mask tells which attributes the file system reports at all. Where it reports neither, a
    // clear bit proves nothing, and the inode flags are asked instead.
    if (::statx(fd, "", AT_EMPTY_PATH, 0, &attributes) == 0 && (attributes.stx_attributes_mask & k_barring) != 0) {
        return (attributes.stx_attributes & k_barring) != 0;
    }
#endif
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    // A descriptor or file system that refuses the request counts as not barred.
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
    return false;
#endif
}

bool has_access_list([[maybe_unused]] const std::string& path) {
#if __has_include(<sys/xattr.h>)
    // A size of 0 asks only for the value's length; a failure (-1) counts as no list.
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
#else
    return false;
#endif
}

}  // namespace

IdMap parse_id_map(std::string_view text) {
    IdMap map;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        auto line = text.substr(0, end);
        // The last line may lack its newline; the cap keeps the removal within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        std::uint64_t numbers[3]{};
        bool whole = true;
        for (auto& number : numbers) {
            const auto start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                whole = false;
                break;
            }
            line.remove_prefix(start);
            // from_chars skips no blanks, hence the stripping before it. A number too large for 64
            // bits drops the whole line.
            const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), number);
            if (error != std::errc{}) {
                whole = false;
                break;
            }
            line.remove_prefix(static_cast<std::size_t>(rest - line.data()));
        }
        if (whole) {
            // The line "0 100000 65536" becomes {0, 65536}: ids are compared as seen inside, so
            // the outside number is not kept.
            map.push_back({numbers[0], numbers[2]});
        }
    }
    return map;
}

bool maps(const IdMap& map, std::uint64_t id) {
    // Subtracting after the first test avoids the overflow that first + count could have. A range
    // {1000, 10} holds 1009 but not 1010.
    return std::ranges::any_of(
        map, [id](const IdRange& range) { return id >= range.first && id - range.first < range.count; });
}

Process this_process() {
    Process who;
    who.user = ::geteuid();
    who.groups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        // If the second call fails, the list shrinks to nothing and only the effective group
        // remains.
        more.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        who.groups.insert(who.groups.end(), more.begin(), more.end());
    }
    who.overrides = overrides_rights();
    who.users = map_of("/proc/self/uid_map");
    who.group_ids = map_of("/proc/self/gid_map");
    return who;
}

bool rights_allow(const struct stat& st, const Process& who, Asks asks) {
    const bool owner_mapped = maps(who.users, st.st_uid);
    const bool group_mapped = maps(who.group_ids, st.st_gid);
    const bool reads = asks == Asks::read_write;
    const auto allows = [&](mode_t write_bit, mode_t read_bit) {
        // Both bits must come from the same class; reading by one and writing by another is not
        // enough.
        return (st.st_mode & write_bit) != 0 && (!reads || (st.st_mode & read_bit) != 0);
    };
    const Known owner =
        is_mine(owner_mapped, st.st_uid == who.user && maps(who.users, who.user), maps(who.users, who.user));
    bool member = false;
    bool own_groups_mapped = true;
    for (const gid_t group : who.groups) {
        const bool mapped = maps(who.group_ids, group);
        // A single unmapped group of the process is enough to leave an unmapped file group
        // unknown, as it could be that one.
        own_groups_mapped = own_groups_mapped && mapped;
        member = member || (mapped && group == st.st_gid);
    }
    const Known in_group = is_mine(group_mapped, member, own_groups_mapped);
    // The rights of each class that may be the process's.
    bool allowed = false;
    if (owner != Known::no) {
        allowed = allowed || allows(S_IWUSR, S_IRUSR);
    }
    // A certain owner is judged by the owner's bits alone: with mode 0466 a write is refused to
    // the owner, though group and others have it. With an unknown owner the later classes are
    // tried as well.
    if (owner != Known::yes) {
        if (in_group != Known::no) {
            allowed = allowed || allows(S_IWGRP, S_IRGRP);
        }
        if (in_group != Known::yes) {
            allowed = allowed || allows(S_IWOTH, S_IROTH);
        }
    }
    return allowed || (who.overrides && owner_mapped && group_mapped);
}

bool may_write(int fd, const std::string& path, const struct stat& st, Asks asks) {
    if (write_barred(fd)) {
        return false;
    }
    // The list is looked for first, so the process's ids and maps are gathered, afresh at each
    // call, only when the mode bits decide.
    return has_access_list(path) || rights_allow(st, this_process(), asks);
}

}  // namespace kirven::dos::posix
