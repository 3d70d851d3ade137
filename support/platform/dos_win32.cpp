// The DOS services over Win32. Handles are small numbers standing for Win32
// HANDLEs: 0 and 1 for standard input and output, the others given out by
// open and create. Qualified paths are the real drive, a colon and the path
// of the current directory. Every failing call's GetLastError becomes a DOS
// code by the table in win32_errors.cpp. Standard output and files are
// written with WriteFile, byte for byte: nothing translates line ends.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/platform/dos.h"
#include "support/platform/win32_errors.h"

namespace kirven::dos {

namespace {

using win32::Call;

// The first handle number that open and create give out; 0 to 4 stand for
// the standard handles, as under DOS.
constexpr Handle k_first_file = 5;
constexpr std::uint8_t k_invalid_drive = 0x0F;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

DWORD desired_access(Access access) {
    switch (access) {
        case Access::read:
            return GENERIC_READ;
        case Access::write:
            return GENERIC_WRITE;
        case Access::read_write:
            break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

// A path from a call that fills a buffer and, where the buffer is too small,
// gives the size it needs: empty when the call fails.
template <class F>
std::string path_from(F&& fill) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = fill(static_cast<DWORD>(path.size()), path.data());
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// The full path of the current directory, or empty when it cannot be had.
std::string current_path() {
    return path_from([](DWORD size, char* buffer) { return ::GetCurrentDirectoryA(size, buffer); });
}

// The full path that a drive's current directory has, "D:\DIR", or empty
// when there is no such drive.
std::string drive_path(char drive) {
    const char root[] = {drive, ':', '\\', '\0'};
    if (::GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) {
        return {};
    }
    const char relative[] = {drive, ':', '\0'};
    return path_from([&](DWORD size, char* buffer) { return ::GetFullPathNameA(relative, size, buffer, nullptr); });
}

// Ctrl-C and Ctrl-Break are taken and dropped while the run lasts; closing
// the console window and logging off still end the process.
BOOL WINAPI ignore_break(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE; }

// A key whose press alone gives no character to read.
bool is_modifier(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

class Win32Services final : public Services {
public:
    Win32Services() {
        m_handles.resize(static_cast<std::size_t>(k_first_file), INVALID_HANDLE_VALUE);
        m_handles[k_stdin] = ::GetStdHandle(STD_INPUT_HANDLE);
        m_handles[k_stdout] = ::GetStdHandle(STD_OUTPUT_HANDLE);
        m_handles[2] = ::GetStdHandle(STD_ERROR_HANDLE);
    }

    ~Win32Services() override {
        for (std::size_t i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
            if (m_handles[i] != INVALID_HANDLE_VALUE) {
                ::CloseHandle(m_handles[i]);
            }
        }
    }
    Win32Services(const Win32Services&) = delete;
    Win32Services& operator=(const Win32Services&) = delete;

    Version version() override { return {5, 0}; }

    char current_drive() override {
        const auto path = current_path();
        if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
            return upper(path[0]);
        }
        // A network share has no drive letter; its directory is refused below.
        return 'C';
    }

    [[nodiscard]] char separator() const override { return '\\'; }

    Result<std::string> current_directory(char drive) override {
        std::string path = upper(drive) == current_drive() ? current_path() : drive_path(drive);
        // Only "X:\..." names a directory on a drive; a share (\\server\share)
        // or a drive that does not exist does not.
        if (path.size() < 3 || path[1] != ':' || path[2] != '\\' || upper(path[0]) != upper(drive)) {
            m_extended = k_invalid_drive;
            return {{}, Failure::error(k_invalid_drive)};
        }
        path.erase(0, 3);
        if (!path.empty() && path.back() == '\\') {
            path.pop_back();
        }
        return {path, {}};
    }

    Result<Handle> open(const std::string& path, Access access) override {
        const HANDLE handle = ::CreateFileA(path.c_str(), desired_access(access), FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {-1, fail(::GetLastError(), Call::open)};
        }
        return {add(handle), {}};
    }

    Result<Handle> create(const std::string& path) override {
        // A new file only: an entry that exists (made meanwhile) is not truncated.
        const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {-1, fail(::GetLastError(), Call::create)};
        }
        return {add(handle), {}};
    }

    Result<std::uint32_t> read(Handle handle, std::span<std::byte> buffer) override {
        DWORD got = 0;
        if (!::ReadFile(native(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // The writing end of a pipe has gone: the end of the input.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return {0, {}};
            }
            return {0, fail(error, Call::read, handle)};
        }
        return {static_cast<std::uint32_t>(got), {}};
    }

    PositionedRead read_at(Handle handle, std::uint32_t offset, std::span<std::byte> buffer) override {
        const HANDLE native_handle = native(handle);
        // Only disk files have a position to move to.
        if (::GetFileType(native_handle) != FILE_TYPE_DISK) {
            return {{0, fail(ERROR_SEEK_ON_DEVICE, Call::seek, handle)}, PositionedRead::Step::seek};
        }
        OVERLAPPED at{};
        at.Offset = offset;
        DWORD got = 0;
        if (!::ReadFile(native_handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at)) {
            const DWORD error = ::GetLastError();
            // A read that starts at or beyond the end reads nothing.
            if (error == ERROR_HANDLE_EOF) {
                return {{0, {}}, PositionedRead::Step::read};
            }
            const bool at_seek = error == ERROR_NEGATIVE_SEEK || error == ERROR_SEEK;
            return {{0, fail(error, at_seek ? Call::seek : Call::read, handle)},
                    at_seek ? PositionedRead::Step::seek : PositionedRead::Step::read};
        }
        return {{static_cast<std::uint32_t>(got), {}}, PositionedRead::Step::read};
    }

    Result<std::uint32_t> write(Handle handle, std::span<const std::byte> bytes) override {
        const HANDLE native_handle = native(handle);
        if (bytes.empty()) {
            // A file that already ends here has nothing to cut (and wine
            // refuses even that much on a full disk).
            LARGE_INTEGER position{};
            LARGE_INTEGER size{};
            if (::SetFilePointerEx(native_handle, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
                ::GetFileSizeEx(native_handle, &size) && size.QuadPart == position.QuadPart) {
                return {0, {}};
            }
            if (!::SetEndOfFile(native_handle)) {
                return {0, fail(::GetLastError(), Call::write, handle)};
            }
            return {0, {}};
        }
        // One call, as DOS makes one: a partial count is the count written.
        DWORD written = 0;
        if (!::WriteFile(native_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            const DWORD error = ::GetLastError();
            if (win32::is_disk_full(error)) {
                return {static_cast<std::uint32_t>(written), {}};
            }
            return {0, fail(error, Call::write, handle)};
        }
        return {static_cast<std::uint32_t>(written), {}};
    }

    Result<std::uint32_t> seek(Handle handle, Whence whence, std::int32_t offset) override {
        LARGE_INTEGER distance{};
        distance.QuadPart = offset;
        LARGE_INTEGER position{};
        if (!::SetFilePointerEx(native(handle), distance, &position, whence == Whence::start ? FILE_BEGIN : FILE_END)) {
            return {0, fail(::GetLastError(), Call::seek, handle)};
        }
        if (position.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) {
            return {0, fail(ERROR_NEGATIVE_SEEK, Call::seek, handle)};
        }
        return {static_cast<std::uint32_t>(position.QuadPart), {}};
    }

    Failure close(Handle handle) override {
        if (handle < k_first_file || static_cast<std::size_t>(handle) >= m_handles.size() ||
            m_handles[static_cast<std::size_t>(handle)] == INVALID_HANDLE_VALUE) {
            return fail(ERROR_INVALID_HANDLE, Call::close);
        }
        // The number is given back even when CloseHandle fails.
        const HANDLE native_handle = m_handles[static_cast<std::size_t>(handle)];
        m_handles[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(native_handle)) {
            return fail(::GetLastError(), Call::close);
        }
        return {};
    }

    Result<DeviceInfo> device_info(Handle handle) override {
        const HANDLE native_handle = native(handle);
        if (native_handle == INVALID_HANDLE_VALUE || native_handle == nullptr) {
            return {{}, fail(ERROR_INVALID_HANDLE, Call::info)};
        }
        ::SetLastError(NO_ERROR);
        const DWORD type = ::GetFileType(native_handle);
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
            return {{}, fail(::GetLastError(), Call::info)};
        }
        DeviceInfo info;
        info.device = type != FILE_TYPE_DISK;
        // The console is the one device whose mode can be asked for; DOS's
        // CON is both the console's input and its output.
        DWORD mode = 0;
        if (info.device && ::GetConsoleMode(native_handle, &mode)) {
            info.console_input = true;
            info.console_output = true;
        }
        return {info, {}};
    }

    std::uint8_t extended_error() override { return m_extended; }

    void disk_reset() override {
        for (std::size_t i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
            if (m_handles[i] != INVALID_HANDLE_VALUE) {
                ::FlushFileBuffers(m_handles[i]);
            }
        }
    }

    void console_write(std::string_view text) override {
        const HANDLE out = m_handles[k_stdout];
        while (!text.empty()) {
            DWORD written = 0;
            if (!::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
                return;
            }
            text.remove_prefix(written);
        }
    }

    void flush_and_read_key() override {
        const HANDLE in = m_handles[k_stdin];
        DWORD saved_mode = 0;
        if (!::GetConsoleMode(in, &saved_mode)) {
            return;
        }
        // Ctrl-C arrives as a key like any other; nothing is echoed.
        ::SetConsoleMode(
            in, saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        ::FlushConsoleInputBuffer(in);
        for (;;) {
            INPUT_RECORD record{};
            DWORD count = 0;
            if (!::ReadConsoleInputA(in, &record, 1, &count)) {
                break;
            }
            if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
                break;
            }
        }
        ::SetConsoleMode(in, saved_mode);
    }

    void break_off() override {
        if (!m_break_saved) {
            m_break_saved = ::SetConsoleCtrlHandler(ignore_break, TRUE) != FALSE;
        }
    }

    void break_restore() override {
        if (m_break_saved) {
            ::SetConsoleCtrlHandler(ignore_break, FALSE);
            m_break_saved = false;
        }
    }

    std::size_t memory_available() override { return SIZE_MAX; }

private:
    Handle add(HANDLE handle) {
        for (std::size_t i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
            if (m_handles[i] == INVALID_HANDLE_VALUE) {
                m_handles[i] = handle;
                return static_cast<Handle>(i);
            }
        }
        m_handles.push_back(handle);
        return static_cast<Handle>(m_handles.size() - 1);
    }

    [[nodiscard]] HANDLE native(Handle handle) const {
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_handles.size()) {
            return INVALID_HANDLE_VALUE;
        }
        return m_handles[static_cast<std::size_t>(handle)];
    }

    // A device failure on a character device is told from one on a disk.
    Failure fail(DWORD error, Call call, Handle handle = -1) {
        const bool disk = handle < 0 || ::GetFileType(native(handle)) == FILE_TYPE_DISK;
        const auto mapped = win32::map_error(error, call, disk);
        m_extended = mapped.extended;
        return mapped.failure;
    }

    std::vector<HANDLE> m_handles;
    std::uint8_t m_extended = 0;
    bool m_break_saved = false;
};

}  // namespace

Services& system_services() {
    static Win32Services services;
    return services;
}

}  // namespace kirven::dos
