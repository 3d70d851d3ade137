// Running the built kirven.exe on Windows: the program run over
// CreateProcess in a chosen directory with its standard output in a file or
// a pipe, and the wide-character paths that names in any script and of any
// length need. The process has no console, as a scheduled task has none.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "process_common.h"

namespace kirven::test {

// A temporary directory's path in wide characters, for names outside the ANSI code page.
std::wstring wide_path(const TempDir& dir);

// UTF-8 to wide characters.
std::wstring widen(std::string_view utf8);
// The long-path form of a full path, "\\?\C:\...", which the wide calls
// take beyond 260 characters.
std::wstring long_form(const std::wstring& path);
// Wide-path versions of the file helpers; any length, any script.
void write_file(const std::wstring& path, const std::string& bytes);
std::optional<std::string> read_file(const std::wstring& path);
// Makes one directory; false when it cannot.
bool make_directory(const std::wstring& path);
// The names in a directory, "." and ".." left out, as UTF-8.
std::string names_in(const std::wstring& path);

// A handle closed at the end of its scope.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~OwnedHandle();
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    [[nodiscard]] HANDLE get() const { return m_handle; }
    // Closes the handle now.
    void reset();
    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

private:
    HANDLE m_handle;
};

// Where standard output goes: a file beside the directory, a pipe, or the
// directory's own KIRVEN.DAT, opened (and emptied) as a parent process that
// shares reading and writing would open it.
enum class Output { file, pipe, count_file };

struct RunResult {
    DWORD status = 0xFFFFFFFF;
    std::string out;  // standard output's bytes
};

// Runs kirven.exe in a directory, standard input from NUL, with the
// command line's arguments after its name, and waits for it, at most
// k_run_deadline: a run that takes longer is ended and fails the test.
RunResult run_kirven(const std::string& cwd, Output output = Output::file, const std::wstring& arguments = {});
// The same in a directory named in wide characters.
RunResult run_kirven(const std::wstring& cwd, Output output = Output::file, const std::wstring& arguments = {});

}  // namespace kirven::test
