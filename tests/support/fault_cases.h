// A table's case of a real fault on the built binary: how the files and
// rights of its directory are made, the words the run is wrapped in (another
// user, a limit, a mount of its own), the report or the row count expected,
// and what POP.TXT and KIRVEN.DAT are afterwards; run_case() runs one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "blackbox.h"
#include "expected.h"
#include "process_posix.h"
#include "program/sites.h"

namespace kirven::test {

// What a file is after the run: absent, a directory, or these bytes.
struct After {
    enum class Kind { absent, directory, bytes, link, fifo };
    Kind kind = Kind::absent;
    std::string bytes;

    static After none() { return {}; }
    static After directory() { return {Kind::directory, {}}; }
    static After fifo() { return {Kind::fifo, {}}; }
    static After holding(std::string b) { return {Kind::bytes, std::move(b)}; }
    static After link_to(std::string target) { return {Kind::link, std::move(target)}; }
};

inline void expect_file(const std::string& path, const After& after) {
    std::error_code ignored;
    switch (after.kind) {
        case After::Kind::absent:
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) << path;
            break;
        case After::Kind::directory:
            EXPECT_TRUE(std::filesystem::is_directory(path, ignored)) << path;
            break;
        case After::Kind::bytes:
            EXPECT_EQ(read_file(path), after.bytes) << path;
            break;
        case After::Kind::fifo:
            EXPECT_TRUE(std::filesystem::is_fifo(path, ignored)) << path;
            break;
        case After::Kind::link:
            EXPECT_EQ(std::filesystem::read_symlink(path, ignored).string(), after.bytes) << path;
            break;
    }
}

struct FaultCase {
    const char* what;
    // Makes the files and sets the rights in the directory.
    std::function<void(const TempDir&)> setup;
    // The run as the user nobody, which it becomes right before the binary,
    // after the wrapper's words.
    bool as_nobody = false;
    std::vector<std::string> wrapper{};
    // The report's message and site; no message for a normal end.
    std::optional<std::string> message{};
    CallSite site{};
    int status = 0;
    int rows = 0;  // normal end: the row count
    After pop{};
    After dat{};
};

// Runs one case in a fresh directory and checks what it names.
inline void run_case(const FaultCase& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir);
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = c.wrapper;
    if (c.as_nobody) {
        options.wrapper.insert(options.wrapper.end(), k_as_nobody.begin(), k_as_nobody.end());
    }
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    if (c.message) {
        // Output up to the failing statement, then the report, and nothing more.
        const std::string before = c.site.module == &program::sites::k_kirven ? k_head + k_writing : k_head;
        EXPECT_EQ(result.out, before + report(*c.message, c.site));
    } else {
        EXPECT_EQ(result.out, normal_output(c.rows));
    }
    expect_file(dir / "POP.TXT", c.pop);
    expect_file(dir / "KIRVEN.DAT", c.dat);
}

// Three records: a population file of 3 rows.
inline const std::string k_three = records(3);

// POP.TXT of 3 rows in the directory.
inline void three_rows(const TempDir& dir) { write_file(dir / "POP.TXT", k_three); }

}  // namespace kirven::test
