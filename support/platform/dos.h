// The DOS services that run-time support calls, in DOS terms: handles, access
// modes, DOS error codes and critical-error codes. The build picks one
// implementation for the operating system; unit tests use an in-memory double.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kirven::dos {

using Handle = int;

inline constexpr Handle k_stdin = 0;
inline constexpr Handle k_stdout = 1;

enum class Access : std::uint8_t { read = 0x00, write = 0x01, read_write = 0x02 };
enum class Whence : std::uint8_t { start = 0x00, end = 0x02 };
// Which try of one open of a file an open call is: its first, or one that
// follows it (the access fall-back, the open again after the create). What
// the first try found of another process's hold on the file decides the
// tries that follow, so that a lock that comes and goes between them does
// not change the open's outcome.
enum class Try : std::uint8_t { first, again };

// DOS error codes that the callers tell apart; any other code is passed on.
namespace code {
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t no_handle = 4;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t invalid_drive = 15;
inline constexpr std::uint16_t general_failure = 31;
inline constexpr std::uint16_t file_exists = 80;
}  // namespace code

// Causes given by the extended error information.
namespace extended {
inline constexpr std::uint8_t sharing_violation = 0x20;
inline constexpr std::uint8_t lock_violation = 0x21;
inline constexpr std::uint8_t no_directory_entry = 0x52;
}  // namespace extended

// Codes that DOS hands to the critical-error handler (low byte of DI).
namespace critical {
inline constexpr std::uint8_t write_protected = 0x00;
inline constexpr std::uint8_t unknown_unit = 0x01;
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t data_error = 0x04;
inline constexpr std::uint8_t unknown_media = 0x07;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical

// How a service failed: not at all, with a DOS error code (carry set), or
// through the critical-error handler with a critical-error code.
struct Failure {
    enum class Kind : std::uint8_t { none, error, critical };
    Kind kind = Kind::none;
    std::uint16_t code = 0;
    // Critical errors only: the failing unit is a disk, not a character device.
    bool disk = true;

    [[nodiscard]] bool failed() const { return kind != Kind::none; }
    [[nodiscard]] bool is_error(std::uint16_t c) const { return kind == Kind::error && code == c; }
    [[nodiscard]] bool is_critical() const { return kind == Kind::critical; }

    static Failure error(std::uint16_t c) { return {Kind::error, c, true}; }
    static Failure critical_error(std::uint8_t c, bool disk_unit) { return {Kind::critical, c, disk_unit}; }
};

template <class T>
struct Result {
    T value{};
    Failure failure{};
    [[nodiscard]] bool ok() const { return !failure.failed(); }
};

struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    [[nodiscard]] bool at_least(std::uint8_t maj, std::uint8_t min) const {
        return major > maj || (major == maj && minor >= min);
    }
};

// Device information (4400h): a character device, and whether it is the
// console's input or output.
struct DeviceInfo {
    bool device = false;
    bool console_input = false;
    bool console_output = false;
};

// What the fatal trap handler does: writes `report`; then, where `prompt`
// is not empty, writes it, waits for a key as the key prompt does and
// writes `prompt_end`; ends the process with `status`.
struct FatalTrap {
    std::string_view report;
    std::string_view prompt;
    std::string_view prompt_end;
    int status = 255;
};

// The pause between the key prompt's text and its wait for a key, which the
// fatal trap handler makes too: its length follows the speed of the machine.
inline void key_prompt_pause() {
    for (int pass = 0; pass < 200; ++pass) {
        volatile int step = 1000;
        while (step > 0) {
            step = step - 1;
        }
    }
}

// The result of a positioned read: the step that failed, if one did.
struct PositionedRead {
    enum class Step : std::uint8_t { seek, read };
    Result<std::uint32_t> result;
    Step step = Step::read;
};

class Services {
public:
    virtual ~Services() = default;

    // 30h: the version of the system.
    virtual Version version() = 0;
    // 19h: the current drive's letter, 'A' to 'Z'.
    virtual char current_drive() = 0;
    // 47h: the current directory of a drive, without drive and leading
    // separator; fails with a DOS code when it cannot be given.
    virtual Result<std::string> current_directory(char drive) = 0;
    // The character that separates the directories of a qualified path.
    [[nodiscard]] virtual char separator() const = 0;
    // 3Dh: opens a qualified path in compatibility sharing mode.
    virtual Result<Handle> open(const std::string& path, Access access, Try attempt) = 0;
    // 3Ch: creates a new empty file with normal attributes and opens it.
    virtual Result<Handle> create(const std::string& path) = 0;
    // 3Fh: reads up to buffer.size() bytes; the count read, 0 at the end.
    virtual Result<std::uint32_t> read(Handle handle, std::span<std::byte> buffer) = 0;
    // 42h followed by 3Fh in one call: moves to offset from the start and reads.
    virtual PositionedRead read_at(Handle handle, std::uint32_t offset, std::span<std::byte> buffer) = 0;
    // 40h: writes the bytes; the count written. An empty write cuts the file
    // at the current position.
    virtual Result<std::uint32_t> write(Handle handle, std::span<const std::byte> bytes) = 0;
    // 42h: moves the file pointer; the new position.
    virtual Result<std::uint32_t> seek(Handle handle, Whence whence, std::int32_t offset) = 0;
    // 3Eh: closes the handle. The handle is released even when this fails.
    virtual Failure close(Handle handle) = 0;
    // 4400h: device information of a handle.
    virtual Result<DeviceInfo> device_info(Handle handle) = 0;
    // 59h: the cause of the last failure (DOS 3.0 on).
    virtual std::uint8_t extended_error() = 0;
    // 0Dh: flushes the disk buffers.
    virtual void disk_reset() = 0;
    // 06h for a whole text: written to standard output, nothing reported back.
    virtual void console_write(std::string_view text) = 0;
    // 0Ch with 07h: empties the type-ahead, then waits for one key, read
    // without echo and without break checking.
    virtual void flush_and_read_key() = 0;
    // 33h: break checking off for the run, or back to the saved setting.
    virtual void break_off() = 0;
    virtual void break_restore() = 0;
    // 25h on the divide-error and overflow interrupts (00h, 04h). The fatal
    // trap handler writes the report to standard output, shows the key
    // prompt where one is given, puts the console back and ends the process
    // with the status; it guards the moments outside the run's own handler.
    // A system without such traps keeps these defaults.
    virtual void install_fatal_trap(const FatalTrap& /*trap*/) {}
    // The run's own handler: a trap is noted, and take_trap() tells of it.
    virtual void install_run_trap() {}
    // Whether a trap has come in since the last call; the call clears it.
    virtual bool take_trap() { return false; }
    // The flag for a cheap look before take_trap(), made after every
    // statement: zero only where no trap can be waiting. Read through a
    // pointer that the caller keeps, not asked of a virtual call, so that
    // the look costs one load in the counting loop.
    [[nodiscard]] const volatile std::sig_atomic_t* trap_flag() const { return m_trap_flag; }
    // The memory that the program may keep, in bytes (4Ah).
    virtual std::size_t memory_available() = 0;

protected:
    // The flag that the run's trap handler sets. By default it always says
    // yes, so that take_trap() is asked every time.
    void set_trap_flag(const volatile std::sig_atomic_t* flag) { m_trap_flag = flag; }

private:
    static constexpr std::sig_atomic_t k_always = 1;
    const volatile std::sig_atomic_t* m_trap_flag = &k_always;
};

// The services of the operating system this build is for: one object in
// static storage, so that a start-up short of memory can still report it.
Services& system_services();

}  // namespace kirven::dos
