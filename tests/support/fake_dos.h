// An in-memory double of the DOS services: files by qualified path, a log of
// every call, and faults injected at the n-th call of a service. Qualified
// paths use the DOS separator, so "C:\WORK\POP.TXT".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/dos.h"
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

    // A fault at the n-th call (from 1) of a service, by its name in the log's
    // first word ("open", "create", "read", "write", "seek", "close", "info", "directory").
    struct Fault {
        std::string call;
        int occurrence = 1;
        dos::Failure failure{};
        std::uint8_t extended = 0;
        // For "write": accepted, but only this many bytes.
        std::optional<std::uint32_t> short_count;
        // For "read" of a positioned read: the positioning fails, not the read.
        bool at_seek = false;
        // The call finds no memory left: it throws std::bad_alloc.
        bool out_of_memory = false;
    };

    std::map<std::string, File> files;
    std::string directory = "WORK";
    dos::Version dos_version{5, 0};
    std::size_t memory = SIZE_MAX;
    bool stdout_console = false;
    bool stdin_console = false;
    std::vector<Fault> faults;

    // What the run did.
    std::vector<std::string> log;
    std::string stdout_bytes;
    std::string console_bytes;  // the report and the key prompt
    int keys_read = 0;
    int disk_resets = 0;
    bool break_is_off = false;
    [[nodiscard]] int open_handles() const { return static_cast<int>(m_handles.size()); }

    static std::string path(const std::string& name) { return "C:\\WORK\\" + name; }
    void inject(std::string call, int occurrence, dos::Failure failure, std::uint8_t extended = 0) {
        faults.push_back({std::move(call), occurrence, failure, extended, std::nullopt});
    }
    void inject_out_of_memory(std::string call, int occurrence) {
        Fault fault;
        fault.call = std::move(call);
        fault.occurrence = occurrence;
        fault.out_of_memory = true;
        faults.push_back(std::move(fault));
    }

    dos::Version version() override { return dos_version; }
    char current_drive() override { return 'C'; }
    dos::Result<std::string> current_directory(char drive) override;
    [[nodiscard]] char separator() const override { return '\\'; }
    dos::Result<dos::Handle> open(const std::string& path, dos::Access access) override;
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

    // Logs a call and returns the fault that hits it, if any.
    const Fault* enter(const std::string& call, const std::string& detail);

    std::map<dos::Handle, Open> m_handles;
    std::map<std::string, int> m_counts;
    dos::Handle m_next = 5;
    std::uint8_t m_extended = 0;
};

// A screen that is not there: the console writes plain lines.
using NoScreen = video::NoVideo;

}  // namespace kirven::test
