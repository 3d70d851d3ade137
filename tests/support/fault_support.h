// Faults at the system-call boundary of the real binary: strace's injection
// aimed at POP.TXT and KIRVEN.DAT; the bytes that a run must show for its
// outcome are expected.h's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "process_posix.h"

namespace kirven::test::fault {

// A write call as strace -s 200 prints it: the descriptor, the bytes in C's
// escapes, the count.
inline std::string traced_write(const std::string& descriptor, std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        switch (c) {
            case '\r':
                text += "\\r";
                break;
            case '\n':
                text += "\\n";
                break;
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            default:
                text += c;
        }
    }
    return "write(" + descriptor + ", \"" + text + "\", " + std::to_string(bytes.size()) + ")";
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

// One system call of a run as strace's log (of one process) lists it: its
// name, which of the calls of that name it is, counted from 1 (strace's
// when= for that name), and the log's line.
struct TracedCall {
    std::string name;
    int ordinal = 0;
    std::string line;
};

// The calls of a log written by strace -o, without -f, in order; the lines
// of signals and of the end are left out.
inline std::vector<TracedCall> traced_calls(const std::string& log) {
    std::vector<TracedCall> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('(');
        if (line.starts_with("---") || line.starts_with("+++") || open == std::string::npos || open == 0) {
            continue;
        }
        auto name = line.substr(0, open);
        const int ordinal = ++seen[name];
        calls.push_back({std::move(name), ordinal, line});
    }
    return calls;
}

}  // namespace kirven::test::fault
