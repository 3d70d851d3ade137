// Faults at the system-call boundary of the real binary: strace's injection
// aimed at POP.TXT and KIRVEN.DAT, and the bytes that a run must show for
// its outcome (the redirected lines and the error report).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "program/sites.h"

namespace kirven::testing::fault {

inline const std::string k_head = "Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\n";
inline const std::string k_writing = "Writing to KIRVEN.DAT ...\r\n\r\n";

// What the whole normal run writes to a redirected standard output.
inline std::string normal_output(const std::string& count_text) {
    return k_head + k_writing + "The number of rows was " + count_text + "\r\n";
}

// The message of each error number that a file operation can raise.
inline std::string_view message_of(int number) {
    switch (number) {
        case 7:
            return "Out of memory";
        case 24:
            return "Device timeout";
        case 25:
            return "Device fault";
        case 27:
            return "Out of paper";
        case 53:
            return "File not found";
        case 57:
            return "Device I/O error";
        case 61:
            return "Disk full";
        case 63:
            return "Bad record number";
        case 67:
            return "Too many files";
        case 68:
            return "Device unavailable";
        case 70:
            return "Permission denied";
        case 71:
            return "Disk not ready";
        case 72:
            return "Disk-media error";
        case 75:
            return "Path/File access error";
        case 76:
            return "Path not found";
        default:
            return "?";
    }
}

inline std::string hex4(std::uint16_t value) {
    static constexpr char k_digits[] = "0123456789ABCDEF";
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += k_digits[(value >> shift) & 0xF];
    }
    return out;
}

// The report of an error number at a call site, with its two line ends.
inline std::string report(int number, CallSite site) {
    return "\r\n" + std::string(message_of(number)) + " in module " + std::string(site.module->name_field) +
           " at address " + hex4(site.module->segment) + ":" + hex4(site.offset) + "\r\n";
}

inline bool have_strace() {
    static const bool present = have_command("strace");
    return present;
}

// The directory's path as the system resolves it, as the program's getcwd gives it.
inline std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string out = resolved ? resolved : path;
    std::free(resolved);
    return out;
}

// strace's words before the binary: follow forks, print nothing, and aim
// every rule at the named files of dir (by their name as the program opens
// them and by their full path, which is how descriptors are matched). No
// file names: the rules hit every call (getcwd names no file).
inline std::vector<std::string> strace_wrapper(const TempDir& dir, const std::vector<std::string>& files,
                                               const std::vector<std::string>& rules,
                                               const std::string& log = "/dev/null") {
    std::vector<std::string> words{"strace", "-f", "-qq", "-o", log};
    if (k_sanitized) {
        // LeakSanitizer cannot run under ptrace; the runs without strace check leaks.
        words.insert(words.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
    }
    const auto base = real_path(dir.path());
    for (const auto& file : files) {
        std::string full = base;
        full += '/';
        full += file;
        words.insert(words.end(), {"-P", file, "-P", full});
    }
    for (const auto& rule : rules) {
        words.insert(words.end(), {"-e", "inject=" + rule});
    }
    words.emplace_back("--");
    return words;
}

// Runs the binary in dir under strace with the rules.
inline RunResult run_injected(const TempDir& dir, const std::vector<std::string>& files,
                              const std::vector<std::string>& rules) {
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = strace_wrapper(dir, files, rules);
    return run_kirven(options);
}

}  // namespace kirven::testing::fault
