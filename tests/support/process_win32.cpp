// The Windows implementation of the test support: directories, files and runs over CreateProcess.
#include "process_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/platform/paths_win32.h"

namespace kirven::test {

namespace {

// Gives the Windows tests their scratch directories, file contents and runs of kirven.exe. A run
// ties the parts together: the command line comes from kirven_binary(), the child inherits handles
// for NUL and its output, and read_all() collects that output, from a pipe while the child runs or
// from a file after it has ended. The narrow and wide file helpers share write_all() and
// read_opened(), and the wide ones pass each path through long_form(). A failed CreateProcess or
// write throws, while a run past its deadline is recorded as a test failure.
std::string error_text(const char* what) { return std::string{what} + " failed: " + std::to_string(::GetLastError()); }

// Removes a directory and everything in it, names in any script and paths
// of any length.
void remove_tree(const std::wstring& path) {
    // Works depth first, because RemoveDirectory takes only an empty directory. Results of the
    // deletions are not checked: what cannot be deleted stays behind, and the caller hears nothing
    // of it.
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW(long_form(path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without this, "." would send the recursion into the same directory again and ".." up
            // into the parent.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            // For a file the attributes are reset first, since DeleteFile refuses one marked
            // read-only.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_tree(child);
            } else {
                ::SetFileAttributesW(long_form(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(long_form(child).c_str());
            }
        } while (::FindNextFileW(find, &entry) != FALSE);
        ::FindClose(find);
    }
    ::RemoveDirectoryW(long_form(path).c_str());
}

SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

std::string read_all(HANDLE handle) {
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    // Ends in two ways: at the end of a file ReadFile succeeds with 0 bytes, and on a pipe it
    // fails once the last writing end is closed.
    while (::ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

}  // namespace

OwnedHandle::~OwnedHandle() {
    if (valid()) {
        ::CloseHandle(m_handle);
    }
}

void OwnedHandle::reset() {
    if (valid()) {
        ::CloseHandle(m_handle);
    }
    // Marks the handle as gone, so that the destructor or a second reset() does not close it
    // twice.
    m_handle = INVALID_HANDLE_VALUE;
}

std::string kirven_binary() {
    std::string path(MAX_PATH, '\0');
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // Looks beside the test's own executable: C:\b\tests.exe gives C:\b\kirven.exe, the + 1
    // keeping the backslash.
    return path.substr(0, path.rfind('\\') + 1) + "kirven.exe";
}

TempDir::TempDir() {
    // Shared by all TempDir objects of the process, and counted up on every attempt, so a retry in
    // the loop below tries a new name.
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH + 1] = {};
    ::GetTempPathA(sizeof base, base);
    for (;;) {
        m_path = std::string{base} + "kirven-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(counter++) + "-" + std::to_string(::GetTickCount64());
        if (::CreateDirectoryA(m_path.c_str(), nullptr)) {
            return;
        }
        // Only a name already taken is worth another try; with any other error the loop might
        // never end.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error(error_text("CreateDirectory"));
        }
    }
}

TempDir::~TempDir() { remove_tree(widen(m_path)); }

std::string TempDir::operator/(const std::string& name) const { return m_path + "\\" + name; }

std::wstring wide_path(const TempDir& dir) { return widen(dir.path()); }

std::wstring widen(std::string_view utf8) { return dos::win32::wide(utf8); }

namespace {

std::string narrow(std::wstring_view wide) { return dos::win32::utf8(wide); }

// Writes all the bytes into a file just created; `name` for the error.
void write_all(const OwnedHandle& file, const std::string& bytes, const std::string& name) {
    if (!file.valid()) {
        throw std::runtime_error(error_text(("CreateFile " + name).c_str()));
    }
    DWORD written = 0;
    if (!bytes.empty() &&
        (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size())) {
        throw std::runtime_error(error_text("WriteFile"));
    }
}

// The bytes of a file just opened for reading, or nullopt when it is not there.
std::optional<std::string> read_opened(const OwnedHandle& file) {
    // Any failed open ends here, a denied one as well as a missing file.
    if (!file.valid()) {
        return std::nullopt;
    }
    return read_all(file.get());
}

}  // namespace

// Windows takes a path with this prefix literally, so it must be full and use backslashes, with no
// "." or ".." parts.
std::wstring long_form(const std::wstring& path) { return LR"(\\?\)" + path; }

void write_file(const std::wstring& path, const std::string& bytes) {
    const OwnedHandle file{::CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    write_all(file, bytes, narrow(path));
}

std::optional<std::string> read_file(const std::wstring& path) {
    const OwnedHandle file{::CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    return read_opened(file);
}

bool make_directory(const std::wstring& path) { return ::CreateDirectoryW(long_form(path).c_str(), nullptr) != FALSE; }

std::string names_in(const std::wstring& path) {
    std::string names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW(long_form(path + L"\\*").c_str(), &entry);
    // A directory that cannot be searched gives the same empty string as one without entries.
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            names += (names.empty() ? "" : " ") + narrow(name);
        }
    } while (::FindNextFileW(find, &entry) != FALSE);
    ::FindClose(find);
    return names;
}

void write_file(const std::string& path, const std::string& bytes) {
    const OwnedHandle file{
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    write_all(file, bytes, path);
}

std::optional<std::string> read_file(const std::string& path) {
    // Sharing for writing matters: run_kirven() reads the output file while its own writing handle
    // is still open.
    const OwnedHandle file{::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    return read_opened(file);
}

RunResult run_kirven(const std::wstring& cwd, Output output, const std::wstring& arguments) {
    auto attributes = inheritable();
    const OwnedHandle input{
        ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr)};
    // Standard output: a file beside the directory, or a pipe read while the program runs.
    TempDir out_dir;
    // out_dir is declared before the writer, so it is destroyed after the handle is closed; a file
    // still open without delete sharing could not be removed.
    const std::string out_path = output == Output::count_file ? narrow(cwd) + "\\KIRVEN.DAT" : out_dir / "stdout";
    HANDLE pipe_read = INVALID_HANDLE_VALUE;
    HANDLE child_out = INVALID_HANDLE_VALUE;
    if (output == Output::pipe) {
        // Both ends are created inheritable; the reading end then loses the flag, so that the
        // child gets only the writing one.
        if (!::CreatePipe(&pipe_read, &child_out, &attributes, 0)) {
            throw std::runtime_error(error_text("CreatePipe"));
        }
        ::SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0);
    } else {
        child_out = ::CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const OwnedHandle reader{pipe_read};
    OwnedHandle writer{child_out};
    if (!writer.valid()) {
        throw std::runtime_error(error_text("standard output"));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writer.get();
    // Standard error shares the handle, so its bytes land in result.out too.
    startup.hStdError = writer.get();
    PROCESS_INFORMATION process{};
    // The quotes keep a path with blanks together as one word, since CreateProcess gets no
    // separate application name.
    std::wstring command = L"\"" + widen(kirven_binary()) + L"\"";
    if (!arguments.empty()) {
        command += L" " + arguments;
    }
    // CreateProcessW may write into the command line, hence a modifiable string. The TRUE lets the
    // child inherit the standard handles.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, cwd.c_str(),
                          &startup, &process)) {
        throw std::runtime_error(error_text("CreateProcess"));
    }
    const OwnedHandle process_handle{process.hProcess};
    const OwnedHandle thread_handle{process.hThread};

    RunResult result;
    std::thread pipe_reader;
    if (output == Output::pipe) {
        // Only the child holds the writing end now, so the read ends with it.
        writer.reset();
        // Reading has to go on beside the wait: a child that fills the pipe's buffer blocks until
        // someone reads. result.out belongs to this thread until the join.
        pipe_reader = std::thread([&] { result.out = read_all(reader.get()); });
    }
    const auto limit = static_cast<DWORD>(std::chrono::milliseconds(k_run_deadline).count());
    // TerminateProcess returns before the process is gone, so a second wait follows; the exit code
    // is then final, 0xFFFFFFFF for a run ended here.
    if (::WaitForSingleObject(process.hProcess, limit) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "kirven.exe still ran after " << k_run_deadline.count() << " s; ended";
        ::TerminateProcess(process.hProcess, 0xFFFFFFFF);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    if (pipe_reader.joinable()) {
        pipe_reader.join();
    }
    ::GetExitCodeProcess(process.hProcess, &result.status);
    // Read only after the child has ended, so the file holds all it wrote; an unreadable file
    // counts as empty output.
    if (output != Output::pipe) {
        result.out = read_file(out_path).value_or("");
    }
    return result;
}

RunResult run_kirven(const std::string& cwd, Output output, const std::wstring& arguments) {
    return run_kirven(widen(cwd), output, arguments);
}

}  // namespace kirven::test
