// What the black-box tests expect of the built binary: the bytes of
// redirected standard output, the report line of a failure at a call site,
// and a few helpers for runs as another user and for file identity.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program/sites.h"
#include "support/error.h"

namespace kirven::testing {

// Statements 2 to 4 and 6 to 7 of the main sequence, redirected.
inline const std::string k_head = "Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\n";
inline const std::string k_writing = "Writing to KIRVEN.DAT ...\r\n\r\n";

// The number text of a row count from 0 up: a blank, the digits, a blank.
inline std::string number_text(int count) { return " " + std::to_string(count) + " "; }

// The whole of standard output of a normal run.
inline std::string normal_output(int count) {
    return k_head + k_writing + "The number of rows was " + number_text(count) + "\r\n";
}

// The count file after a normal run.
inline std::string count_line(int count) { return number_text(count) + "\r\n"; }

// The report of an error at a call site: a line between two line ends.
inline std::string report(const std::string& message, CallSite site) {
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(site.module->segment),
                  static_cast<unsigned>(site.offset));
    return "\r\n" + message + " in module " + std::string{site.module->name_field} + " at address " + address + "\r\n";
}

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

}  // namespace kirven::testing
