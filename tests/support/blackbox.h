// The black-box tests' helpers for runs as another user and for file
// identity, with the expected outputs of expected.h.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "process_posix.h"

namespace kirven::test {

// Words that run the binary as the unprivileged user nobody. They come
// right before the binary: setpriv starts it with root's reach still, so
// that a binary under a directory that only root may enter (a clone under
// /root) is found; a program that nobody ran (a shell) would be refused it.
inline const std::vector<std::string> k_as_nobody{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

// Why the binary cannot be run as the user nobody here; nullopt where it can.
inline std::optional<std::string> why_not_as_nobody() {
    if (!is_root()) {
        return "needs root to run the binary as the user nobody (setpriv)";
    }
    if (!have_command("setpriv")) {
        return "setpriv is not installed; the runs as the user nobody need it";
    }
    return std::nullopt;
}

// Who runs the binary: root; nobody, without or with a capability that
// overrides the rights of files (CAP_DAC_OVERRIDE: reading and writing any
// file; CAP_DAC_READ_SEARCH: reading any file); or root in a user namespace
// of its own that maps no id, where every file's owner and group and the
// process's own ids show as the overflow id, and the system still judges by
// the ids outside.
enum class Runner : std::uint8_t { root, nobody, nobody_overriding, nobody_reading_any, unmapped_namespace };

inline std::vector<std::string> runner_words(Runner runner) {
    auto words = k_as_nobody;
    switch (runner) {
        case Runner::root:
            return {};
        case Runner::nobody:
            break;
        case Runner::nobody_overriding:
            words.insert(words.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
            break;
        case Runner::nobody_reading_any:
            words.insert(words.end(), {"--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search"});
            break;
        case Runner::unmapped_namespace:
            return {"unshare", "--user"};
    }
    return words;
}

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
