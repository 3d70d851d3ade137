// The DOS services over Win32. Handles are small numbers standing for Win32
// HANDLEs: 0 and 1 for standard input and output, the others given out by
// open and create. Qualified paths are the real drive, a colon and the path
// of the current directory, in UTF-8; files are opened through the wide
// calls in the long-path form. Every failing call's GetLastError becomes a
// DOS code by the table in errors_win32.cpp. Standard output and files are
// written with WriteFile, byte for byte: nothing translates line ends.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform/dos.h"
#include "support/platform/errors.h"
#include "support/platform/errors_win32.h"
#include "support/platform/paths_win32.h"

namespace kirven::dos {

namespace {

using win32::native_path;
using win32::utf8;

// The first handle number that open and create give out; 0 to 4 stand for
// the standard handles, as under DOS.
constexpr Handle k_first_file = 5;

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
std::wstring path_from(F&& fill) {
    std::wstring path(MAX_PATH, L'\0');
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
    return utf8(path_from([](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); }));
}

// The full path that a drive's current directory has, "D:\DIR", or empty
// when there is no such drive.
std::string drive_path(char drive) {
    const auto letter = static_cast<wchar_t>(static_cast<unsigned char>(drive));
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
        return {};
    }
    const wchar_t relative[] = {letter, L':', L'\0'};
    return utf8(
        path_from([&](DWORD size, wchar_t* buffer) { return ::GetFullPathNameW(relative, size, buffer, nullptr); }));
}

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

bool is_key_press(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE &&
           !is_modifier(record.Event.KeyEvent.wVirtualKeyCode);
}

// The console's keyboard for the whole run. The input is switched to
// character-at-a-time without echo, and one thread of its own keeps a read
// of the console waiting from start to end: what is typed during the run is
// taken in at once and kept, unseen, and never reaches the screen. (A
// console that stands on a terminal, as under wine, echoes the keys by the
// terminal's own rules whenever no read is waiting.)
//
// At the key prompt the keys kept so far and everything in the console's
// buffer are thrown away, and the next key press ends the wait; Ctrl-C and
// Ctrl-Break, which the console may hand over as control events rather than
// keys, end it too. At the normal end the kept keys go back into the
// console's buffer, where the shell finds them as type-ahead.
class Keyboard {
public:
    // Takes over the console on `in`; does nothing when `in` is no console.
    explicit Keyboard(HANDLE in) : m_in(in) {
        if (!::GetConsoleMode(m_in, &m_saved_mode)) {
            return;
        }
        m_console = true;
        ::SetConsoleMode(
            m_in, m_saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        ::InitializeCriticalSection(&m_lock);
        m_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_key = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (m_stop != nullptr && m_key != nullptr) {
            m_thread = ::CreateThread(nullptr, 0, &Keyboard::run, this, 0, nullptr);
        }
    }

    ~Keyboard() {
        if (!m_console) {
            return;
        }
        if (m_thread != nullptr) {
            ::SetEvent(m_stop);
            ::WaitForSingleObject(m_thread, INFINITE);
            ::CloseHandle(m_thread);
        }
        if (!m_kept.empty()) {
            DWORD written = 0;
            ::WriteConsoleInputW(m_in, m_kept.data(), static_cast<DWORD>(m_kept.size()), &written);
        }
        ::SetConsoleMode(m_in, m_saved_mode);
        for (const HANDLE event : {m_stop, m_key}) {
            if (event != nullptr) {
                ::CloseHandle(event);
            }
        }
        ::DeleteCriticalSection(&m_lock);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Throws away every key typed so far, then waits for the next key press
    // (or Ctrl-C, Ctrl-Break).
    void flush_and_wait() {
        if (!m_console) {
            return;
        }
        if (m_thread == nullptr) {
            // No thread of its own: the key is read here.
            ::FlushConsoleInputBuffer(m_in);
            INPUT_RECORD record{};
            DWORD count = 0;
            while (::ReadConsoleInputW(m_in, &record, 1, &count) && !(count == 1 && is_key_press(record))) {
            }
            return;
        }
        ::EnterCriticalSection(&m_lock);
        m_kept.clear();
        ::FlushConsoleInputBuffer(m_in);
        ::ResetEvent(m_key);
        m_waiting = true;
        ::LeaveCriticalSection(&m_lock);
        // A console that has gone ends the thread, and the wait with it.
        const HANDLE ends[] = {m_key, m_thread};
        ::WaitForMultipleObjects(2, ends, FALSE, INFINITE);
        ::EnterCriticalSection(&m_lock);
        m_waiting = false;
        ::LeaveCriticalSection(&m_lock);
    }

    // A Ctrl-C or Ctrl-Break from the console: a key, when the prompt waits.
    void control_key() {
        if (m_thread == nullptr) {
            return;
        }
        ::EnterCriticalSection(&m_lock);
        if (m_waiting) {
            ::SetEvent(m_key);
        }
        ::LeaveCriticalSection(&m_lock);
    }

private:
    static DWORD WINAPI run(void* self) {
        static_cast<Keyboard*>(self)->take_keys();
        return 0;
    }

    // The waiting read: each record that comes in is kept before the prompt,
    // and a key press during it ends the wait.
    void take_keys() {
        const HANDLE events[] = {m_stop, m_in};
        INPUT_RECORD records[64];
        for (;;) {
            const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0 + 1) {
                return;
            }
            ::EnterCriticalSection(&m_lock);
            // Only what is there is read, so the read never blocks with
            // the lock held (the prompt may have flushed the buffer since).
            DWORD available = 0;
            DWORD count = 0;
            const bool asked = ::GetNumberOfConsoleInputEvents(m_in, &available) != FALSE;
            if (asked && available > 0 &&
                ::ReadConsoleInputW(m_in, records, std::min<DWORD>(available, 64), &count) != FALSE) {
                for (DWORD i = 0; i < count; ++i) {
                    if (m_waiting) {
                        if (is_key_press(records[i])) {
                            ::SetEvent(m_key);
                        }
                    } else if (m_kept.size() < k_kept_most) {
                        m_kept.push_back(records[i]);
                    }
                }
            }
            ::LeaveCriticalSection(&m_lock);
            if (!asked || (available > 0 && count == 0)) {
                // The console has gone: nothing more will come.
                return;
            }
            if (available == 0) {
                // Woken with nothing to read: a moment's pause, not a spin.
                ::Sleep(1);
            }
        }
    }

    // As much type-ahead as a console's buffer would hold for the shell.
    static constexpr std::size_t k_kept_most = 4096;

    HANDLE m_in;
    DWORD m_saved_mode = 0;
    bool m_console = false;
    CRITICAL_SECTION m_lock{};
    HANDLE m_stop = nullptr;
    HANDLE m_key = nullptr;
    HANDLE m_thread = nullptr;
    bool m_waiting = false;
    std::vector<INPUT_RECORD> m_kept;
};

// The keyboard of the run, for the console's control handler.
Keyboard* g_keyboard = nullptr;

// Ctrl-C and Ctrl-Break do not stop the run; at the key prompt they are the
// key. Closing the console window and logging off still end the process.
BOOL WINAPI on_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    if (g_keyboard != nullptr) {
        g_keyboard->control_key();
    }
    return TRUE;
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
        for (auto i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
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
            const auto mapped = error_of(code::invalid_drive);
            m_extended = mapped.extended;
            return {{}, mapped.failure};
        }
        path.erase(0, 3);
        if (!path.empty() && path.back() == '\\') {
            path.pop_back();
        }
        return {path, {}};
    }

    // The system's own sharing and lock checks answer each try; nothing is
    // looked at beforehand that a later try could go by.
    Result<Handle> open(const std::string& path, Access access, Try /*attempt*/) override {
        const HANDLE handle =
            ::CreateFileW(native_path(path).c_str(), desired_access(access), FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {-1, fail(::GetLastError(), Call::open)};
        }
        // The file that standard output writes to (`kirven > KIRVEN.DAT`):
        // cmd's redirection shares only reading with other handles, and a
        // parent that shares writing too (or wine's, on a descriptor of its
        // terminal's shell) is held to the same rule, rather than two
        // writers mixing their bytes in one file.
        if (access != Access::read && is_standard_output(handle)) {
            ::CloseHandle(handle);
            return {-1, fail(ERROR_SHARING_VIOLATION, Call::open)};
        }
        return {add(handle), {}};
    }

    Result<Handle> create(const std::string& path) override {
        // A new file only: an entry that exists (made meanwhile) is not truncated.
        const HANDLE handle =
            ::CreateFileW(native_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
        for (auto i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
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
        if (m_keyboard) {
            m_keyboard->flush_and_wait();
        }
    }

    // The console's Ctrl-C and Ctrl-Break are taken for the run, and its
    // keyboard with them (see Keyboard).
    void break_off() override {
        if (m_break_saved) {
            return;
        }
        m_keyboard = std::make_unique<Keyboard>(m_handles[k_stdin]);
        g_keyboard = m_keyboard.get();
        m_break_saved = ::SetConsoleCtrlHandler(on_control, TRUE) != FALSE;
    }

    void break_restore() override {
        if (m_break_saved) {
            ::SetConsoleCtrlHandler(on_control, FALSE);
            m_break_saved = false;
        }
        g_keyboard = nullptr;
        m_keyboard.reset();
    }

    std::size_t memory_available() override { return SIZE_MAX; }

private:
    Handle add(HANDLE handle) {
        for (auto i = static_cast<std::size_t>(k_first_file); i < m_handles.size(); ++i) {
            if (m_handles[i] == INVALID_HANDLE_VALUE) {
                m_handles[i] = handle;
                return static_cast<Handle>(i);
            }
        }
        m_handles.push_back(handle);
        return static_cast<Handle>(m_handles.size() - 1);
    }

    // Whether a disk file's handle is to the same file as standard output's:
    // the same file id, on the same volume where both handles tell it (wine
    // gives no volume for a standard output that a Linux shell opened).
    [[nodiscard]] bool is_standard_output(HANDLE handle) const {
        const HANDLE out = m_handles[k_stdout];
        FILE_ID_INFO file{};
        FILE_ID_INFO standard{};
        if (out == INVALID_HANDLE_VALUE || out == nullptr || ::GetFileType(handle) != FILE_TYPE_DISK ||
            ::GetFileType(out) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandleEx(handle, FileIdInfo, &file, sizeof file) ||
            !::GetFileInformationByHandleEx(out, FileIdInfo, &standard, sizeof standard)) {
            return false;
        }
        const bool same_volume = file.VolumeSerialNumber == 0 || standard.VolumeSerialNumber == 0 ||
                                 file.VolumeSerialNumber == standard.VolumeSerialNumber;
        return same_volume && std::equal(std::begin(file.FileId.Identifier), std::end(file.FileId.Identifier),
                                         std::begin(standard.FileId.Identifier));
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
    std::unique_ptr<Keyboard> m_keyboard;
};

}  // namespace

Services& system_services() {
    static Win32Services services;
    return services;
}

}  // namespace kirven::dos
