// Running the built kirven.exe for the Windows tests: temporary directories,
// files as bytes, and the program run over CreateProcess in a chosen
// directory with its standard output in a file or a pipe. The process has
// no console, as a scheduled task has none.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kirven::testing::win32 {

// kirven.exe, beside the test binary.
std::string kirven_binary();

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return m_path + "\\" + name; }
    // The same path in wide characters, for names outside the ANSI code page.
    [[nodiscard]] std::wstring wide_path() const;

private:
    std::string m_path;
};

void write_file(const std::string& path, const std::string& bytes);
// The bytes of a file, or nullopt when it does not exist.
std::optional<std::string> read_file(const std::string& path);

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

// A population file of `count` records of 363 bytes whose first byte is `lead`.
std::string records(int count, char lead = 'A');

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

enum class Output { file, pipe };

struct RunResult {
    DWORD status = 0xFFFFFFFF;
    std::string out;  // standard output's bytes
};

// Runs kirven.exe in a directory, standard input from NUL, and waits for it.
RunResult run_kirven(const std::string& cwd, Output output = Output::file);
// The same in a directory named in wide characters.
RunResult run_kirven(const std::wstring& cwd, Output output = Output::file);

}  // namespace kirven::testing::win32
