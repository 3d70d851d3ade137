// The numbered channels 1 to 255: open for record access or for output, field
// mapping, record read, printing into an output channel's buffer, close and
// close-all. Every failure raises its error number at the caller's call site.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/items.h"

namespace kirven {

namespace dos {
class Services;
}  // namespace dos

class Channels {
public:
    static constexpr int k_first = 1;
    static constexpr int k_last = 255;

    explicit Channels(dos::Services& dos);
    ~Channels();
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

    // Opens a channel. Mode 'R' is record access (read/write with fall-backs,
    // record length 1 to 32767, -1 for 128), 'O' output (write-only, a 512-byte
    // buffer for -1, the file cut at its first write-out). Raises 5, 7, 52,
    // 53, 54, 55, 64, 67, 68, 70, 75, 76 or a critical error's number.
    void open(CallSite site, char mode_letter, int channel, std::string_view name, int record_length);
    // Maps fields onto a record channel's buffer, left to right. Raises 5, 50, 52 or 54.
    void field(CallSite site, int channel, std::initializer_list<FieldItem> items);
    // Reads record `record` (from 1) into the record buffer, zero-filled past
    // the end of the file. Raises 52, 54, 63, 70, 75, 57 or a critical error's number.
    void get(CallSite site, int channel, std::int32_t record);
    // Checks that a channel may be printed to. Raises 52 or 54.
    void check_printable(CallSite site, int channel) const;
    // Puts characters into an output channel's buffer, writing it out when full.
    void put(CallSite site, int channel, std::string_view text);
    // Writes out (output channels) and closes a channel; a channel that is not
    // open is passed over. The channel is released before any error is raised.
    void close(CallSite site, int channel);
    // Closes every open channel, lowest number first.
    void close_all(CallSite site);

    [[nodiscard]] bool is_open(int channel) const;
    [[nodiscard]] const std::string* path_of(int channel) const;

private:
    enum class Mode : std::uint8_t { record, output };

    // An open channel: its handle, mode, buffer and fields (channels.cpp).
    struct Channel;

    std::string qualify(CallSite site, std::string_view name);
    // The handle of the opened file.
    int open_file(CallSite site, const std::string& path, Mode mode);
    void create_and_close(CallSite site, const std::string& path, std::uint8_t other_number);
    void read_device_record(CallSite site, std::span<std::byte> buffer, const Channel& state);
    // Why a buffer is written out: it is full, or its channel is closing,
    // when a failure releases the channel before it is raised.
    enum class WriteOut : std::uint8_t { full, closing };
    // What a failed write-out does with the channel besides raising.
    enum class OnFailure : std::uint8_t { keep, release };

    void write_out(CallSite site, int channel, WriteOut why);
    void cut_to_nothing(const Channel& state);
    void release(int channel);
    [[noreturn]] void fail_releasing(CallSite site, int channel, std::uint8_t error_number);
    [[nodiscard]] Channel* find(int channel) const;
    [[nodiscard]] std::unique_ptr<Channel>& slot(int channel);
    [[nodiscard]] const std::unique_ptr<Channel>& slot(int channel) const;

    dos::Services& m_dos;
    // Set up in the constructor, where an open channel is a complete type.
    std::array<std::unique_ptr<Channel>, k_last + 1> m_slots;
};

}  // namespace kirven
