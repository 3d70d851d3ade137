// An in-memory double of the DOS services: files by qualified path, a log of
// every call, and faults injected at the n-th call of a service. Qualified
// paths use the DOS separator, so "C:\WORK\POP.TXT". A fault that never
// hits its call fails the test that injected it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/dos.h"
#include "support/platform/errors.h"
#include "support/platform/no_video.h"

namespace kirven::test {

class FakeDos final : public dos::Services {
public:
    struct File {
        std::string bytes;
        bool read_only = false;   // opens for writing are denied
        bool write_only = false;  // opens for reading are denied
        bool device = false;
        // A device: at most this many bytes a read, as a pipe gives what its
        // writer has written so far; 0 for no limit.
        std::size_t piece = 0;
    };

    // A fault at the n-th call (from 1) of a service; the log names the
    // service by the call's name as its first word ("open", "read", ...).
    struct Fault {
        dos::Call call = dos::Call::open;
        int occurrence = 1;
        dos::Failure failure{};
        std::uint8_t extended = 0;
        // For a write: accepted, but only this many bytes.
        std::optional<std::uint32_t> short_count;
        // For the read of a positioned read: the positioning fails, not the read.
        bool at_seek = false;
        // The call finds no memory left: it throws std::bad_alloc.
        bool out_of_memory = false;
    };

    FakeDos() = default;
    FakeDos(const FakeDos&) = delete;
    FakeDos& operator=(const FakeDos&) = delete;
    // Adds a test failure for every injected fault that no call reached: a
    // test that means to fail a call and never makes it proves nothing.
    ~FakeDos() override;

    std::map<std::string, File> files;
    std::string directory = "WORK";
    dos::Version dos_version{5, 0};
    std::size_t memory = SIZE_MAX;
    bool stdout_console = false;
    bool stdin_console = false;

    // What the run did.
    std::vector<std::string> log;
    std::string stdout_bytes;
    std::string console_bytes;  // the report and the key prompt
    int keys_read = 0;
    int disk_resets = 0;
    bool break_is_off = false;
    [[nodiscard]] int open_handles() const { return static_cast<int>(m_handles.size()); }

    static std::string path(const std::string& name) { return "C:\\WORK\\" + name; }
    // The call's name, the first word of its entries in the log.
    static std::string call_name(dos::Call call);
    // The faults to make.
    void inject(const Fault& fault) { m_faults.push_back({fault, false}); }
    void inject(const std::vector<Fault>& faults) {
        for (const auto& fault : faults) {
            inject(fault);
        }
    }
    void inject(dos::Call call, int occurrence, dos::Failure failure, std::uint8_t extended = 0) {
        Fault fault;
        fault.call = call;
        fault.occurrence = occurrence;
        fault.failure = failure;
        fault.extended = extended;
        inject(fault);
    }
    void inject_out_of_memory(dos::Call call, int occurrence) {
        Fault fault;
        fault.call = call;
        fault.occurrence = occurrence;
        fault.out_of_memory = true;
        inject(fault);
    }

    dos::Version version() override { return dos_version; }
    char current_drive() override { return 'C'; }
    dos::Result<std::string> current_directory(char drive) override;
    [[nodiscard]] char separator() const override { return '\\'; }
    dos::Result<dos::Handle> open(const std::string& path, dos::Access access, dos::Try attempt) override;
    dos::Result<dos::Handle> create(const std::string& path) override;
    dos::Result<std::uint32_t> read(dos::Handle handle, std::span<std::byte> buffer) override;
    dos::PositionedRead read_at(dos::Handle handle, std::uint32_t offset, std::span<std::byte> buffer) override;
    dos::Result<std::uint32_t> write(dos::Handle handle, std::span<const std::byte> bytes) override;
    dos::Result<std::uint32_t> seek(dos::Handle handle, dos::Whence whence, std::int32_t offset) override;
    dos::Failure close(dos::Handle handle) override;
    dos::Result<dos::DeviceInfo> device_info(dos::Handle handle) override;
    std::uint8_t extended_error() override { return m_extended; }
    void disk_reset() override { ++disk_resets; }
    void console_write(std::string_view text) override {
        console_bytes += text;
        stdout_bytes += text;
    }
    void flush_and_read_key() override { ++keys_read; }
    void break_off() override { break_is_off = true; }
    void break_restore() override { break_is_off = false; }
    std::size_t memory_available() override { return memory; }
    // The divide-error trap: the handler in force ("fatal" or "run"), the
    // fatal trap's report, and a trap that comes in before the n-th look (from 1).
    std::string trap_handler;
    std::string fatal_report;
    std::string fatal_prompt;
    int trap_at_look = 0;
    int trap_looks = 0;
    void install_fatal_trap(const dos::FatalTrap& trap) override {
        trap_handler = "fatal";
        fatal_report = trap.report;
        // The prompt and the line end after its key; empty for none.
        fatal_prompt = trap.prompt.empty() ? std::string{} : std::string{trap.prompt} + std::string{trap.prompt_end};
    }
    void install_run_trap() override { trap_handler = "run"; }
    bool take_trap() override { return ++trap_looks == trap_at_look; }

private:
    struct Open {
        std::string path;
        dos::Access access = dos::Access::read;
        std::uint32_t position = 0;
    };

    struct Injected {
        Fault fault;
        bool hit = false;
    };

    // Logs a call and returns the fault that hits it, if any.
    const Fault* enter(dos::Call call, const std::string& detail);

    std::vector<Injected> m_faults;
    std::map<dos::Handle, Open> m_handles;
    std::map<dos::Call, int> m_counts;
    dos::Handle m_next = 5;
    std::uint8_t m_extended = 0;
};

// A screen that is not there: the console writes plain lines.
using NoScreen = video::NoVideo;

}  // namespace kirven::test
