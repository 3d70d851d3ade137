// File systems mounted for a run in a mount namespace of its own, whose
// mounts reach no other (unshare -m, as root): whether the machine lets a
// test make them, and the words that run the binary on a small tmpfs there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process_posix.h"

namespace kirven::test {

// The words that start a command in a mount namespace of its own, with
// private propagation: nothing it mounts is seen outside.
inline const std::vector<std::string> k_private_mount_namespace{"unshare", "-m", "--propagation", "private"};

// Why a test cannot mount a file system in a private mount namespace here;
// nullopt where it can. Tried once for the test binary's process, with the
// mount that the tests make: a tmpfs on a directory of the test. A machine
// may refuse it although the test runs as root: in a chroot whose root is
// no mount point the propagation cannot be made private, and a container may
// allow no mount at all.
inline const std::optional<std::string>& why_no_private_mounts() {
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        if (!is_root()) {
            return "needs root to mount a file system in a private mount namespace (unshare -m)";
        }
        if (!have_command("unshare")) {
            return "unshare is not installed; the mounts in a private mount namespace need it";
        }
        const TempDir probe;
        auto words = k_private_mount_namespace;
        words.insert(words.end(), {"mount", "-t", "tmpfs", "kirven-test", probe.path()});
        const auto result = run_command(words, {});
        if (result.status == 0) {
            return std::nullopt;
        }
        auto said = result.err.substr(0, result.err.find('\n'));
        return "this machine refuses a tmpfs in a private mount namespace (" + (said.empty() ? "no message" : said) +
               ")";
    }();
    return why;
}

// Words that run the command after them on a small tmpfs of its own,
// mounted on "m" in a private mount namespace: the files of the case
// (POP.TXT, KIRVEN.DAT) move onto it first and come back beside it
// afterwards, where the checks look for them. 99 and 98: the mount or the
// move failed.
inline std::vector<std::string> on_small_tmpfs(const std::string& mount_options) {
    auto words = k_private_mount_namespace;
    words.insert(words.end(),
                 {"sh", "-c",
                  "mkdir m && mount -t tmpfs -o " + mount_options +
                      " kirven-test m || exit 99; for f in POP.TXT KIRVEN.DAT; do if [ -e $f ]; then mv $f m/ || exit "
                      "98; fi; done; cd m && \"$@\"; s=$?; cp -a . .. && exit $s",
                  "sh"});
    return words;
}

}  // namespace kirven::test
