// Whether this process may open a file for writing, judged where the system
// itself does not judge it: a read-only file system refuses every open for
// writing before it looks at the file's rights, and DOS, which has no such
// refusal, turns a file that may not be written down at the open and lets
// the write meet the disk's write protection otherwise. The judgement is the
// system's own rule over what the process may really do: the owner's,
// group's or others' rights, the capability that overrides them, and the
// ids that the process's user namespace does not map, which no rule of the
// rights can compare. Where the judgement cannot be made (an access control
// list, ids that neither side maps), the file may be written: the write
// then meets the write protection, as on the disk itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kirven::dos::posix {

// The ids that a user namespace maps, as the ranges of /proc/self/uid_map
// and gid_map give them: the first id inside, the first outside, the count.
struct IdRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};
using IdMap = std::vector<IdRange>;

// The ranges of a map's text; a line that is not three numbers is left out.
IdMap parse_id_map(std::string_view text);
// Whether the map has the id (as the process sees it) inside one of its ranges.
bool maps(const IdMap& map, std::uint64_t id);

// The process as the system judges its rights.
struct Process {
    uid_t user = 0;             // the effective user
    std::vector<gid_t> groups;  // the effective group and the supplementary ones
    bool overrides = false;     // may read and write any file whatever its rights
    IdMap users;                // the ids that its user namespace maps
    IdMap group_ids;
};

// This process: its ids, its capabilities (CAP_DAC_OVERRIDE in effect), its
// user namespace's maps (every id, where the system has no such maps).
Process this_process();

enum class Asks : std::uint8_t { write, read_write };

// Whether the file's rights let the process open it so. The owner's rights
// apply to its owner, the group's to a member, the others' to the rest; an
// owner or group that the namespace does not map is not the process's when
// the process's own id is mapped, and is not known when neither is (then any
// class that might apply and allows it lets it). The overriding capability
// applies only to a file whose owner and group are mapped.
bool rights_allow(const struct stat& st, const Process& who, Asks asks);

// Whether the process may open the file (open as `fd`, which may name it
// only, at `path`) for writing, as the system would judge it on a disk that
// takes writes: its attributes (immutable, append-only) refuse it first,
// then its rights; with an access control list, only the attributes.
bool may_write(int fd, const std::string& path, const struct stat& st, Asks asks);

}  // namespace kirven::dos::posix
