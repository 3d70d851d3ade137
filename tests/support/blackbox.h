// The black-box tests' helpers for runs as another user and for file
// identity, with the expected outputs of expected.h.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "expected.h"
#include "process_posix.h"

namespace kirven::test {

// Words that run the binary as the unprivileged user nobody.
inline const std::vector<std::string> k_as_nobody{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

// Inode and permission bits of a file, to tell a rewrite in place from a new file.
struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const Identity&) const = default;
};

inline Identity identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) < 0) {
        return {};
    }
    return {st.st_ino, st.st_mode & 07777};
}

}  // namespace kirven::test
