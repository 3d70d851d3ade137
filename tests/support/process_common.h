// What every test that runs the built binary needs on any system: its path,
// a temporary directory, and files as bytes. The running itself is the
// system's: process_posix.h (fork and exec, tmux panes) and
// process_win32.h (CreateProcess), each with its own implementation file.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kirven::test {

// The path of the built kirven binary.
std::string kirven_binary();

// How long one run of the binary may take before the test support kills it
// and fails the test: far above any run's time on a loaded machine, far
// below ctest's limit, so that a hang is a clear failure of its own test.
inline constexpr std::chrono::seconds k_run_deadline{120};

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // A name in the directory, with the system's separator.
    [[nodiscard]] std::string operator/(const std::string& name) const;

private:
    std::string m_path;
};

void write_file(const std::string& path, const std::string& bytes);
// The bytes of a file, or nullopt when it does not exist.
std::optional<std::string> read_file(const std::string& path);

}  // namespace kirven::test
