// Channels over the DOS services: the open sequences with their fall-backs
// and error tables, the record read, the output buffer and its write-out.
#include "support/channels.h"

#include <algorithm>
#include <new>

#include "support/failures.h"

namespace kirven {

namespace {

constexpr int k_default_record_length = 128;
constexpr int k_default_output_buffer = 512;
constexpr int k_max_record_length = 32767;

// Characters that a file name may not hold (a colon is checked apart).
constexpr std::string_view k_reserved = "*?\"+,;<=>[]|";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Channels::~Channels() {
    // Only reached when a run is torn down without its program end (tests);
    // the handles are given back, nothing is written.
    for (int number = k_first; number <= k_last; ++number) {
        if (slot(number)) {
            release(number);
        }
    }
}

Channels::Channel* Channels::find(int number) const {
    if (number < k_first || number > k_last) {
        return nullptr;
    }
    return slot(number).get();
}

std::unique_ptr<Channels::Channel>& Channels::slot(int number) { return m_slots[static_cast<std::size_t>(number)]; }

const std::unique_ptr<Channels::Channel>& Channels::slot(int number) const {
    return m_slots[static_cast<std::size_t>(number)];
}

bool Channels::is_open(int number) const { return find(number) != nullptr; }

const std::string* Channels::path_of(int number) const {
    const Channel* channel = find(number);
    return channel ? &channel->path : nullptr;
}

std::string Channels::qualify(CallSite site, std::string_view name) {
    if (name.empty()) {
        raise_error(site, err::bad_file_number);
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool drive_colon = c == ':' && i == 1 && is_letter(name[0]);
        if (static_cast<unsigned char>(c) < 32 || k_reserved.find(c) != std::string_view::npos ||
            (c == ':' && !drive_colon)) {
            raise_error(site, err::bad_file_name);
        }
    }
    char drive = 0;
    if (name.size() >= 2 && name[1] == ':') {
        drive = upper(name[0]);
        name.remove_prefix(2);
    } else {
        drive = m_dos.current_drive();
    }
    const auto directory = m_dos.current_directory(drive);
    if (!directory.ok()) {
        raise_error(site, err::device_unavailable);
    }
    const char separator = m_dos.separator();
    std::string path;
    path.reserve(3 + directory.value.size() + 1 + name.size());
    path += drive;
    path += ':';
    path += separator;
    path += directory.value;
    if (!directory.value.empty()) {
        path += separator;
    }
    for (const char c : name) {
        path += upper(c);
    }
    return path;
}

// The create of a missing file, and the close of its new handle.
void Channels::create_and_close(CallSite site, const std::string& path, std::uint8_t other_number) {
    const auto created = m_dos.create(path);
    if (!created.ok()) {
        const auto& failure = created.failure;
        if (failure.is_error(dos::code::file_exists)) {
            // Another program made the file since the open found it missing.
            // The create makes new files only, so it is opened again instead,
            // as DOS's create would have opened it (without emptying it).
            return;
        }
        if (failure.is_error(dos::code::access_denied)) {
            const bool old_dos = !m_dos.version().at_least(3, 0);
            raise_error(site, old_dos || m_dos.extended_error() == dos::extended::no_directory_entry
                                  ? err::too_many_files
                                  : err::path_file_access_error);
        }
        if (failure.is_error(dos::code::file_not_found)) {
            raise_error(site, err::file_not_found);
        }
        raise_error(site, failures::critical_number_or(m_dos, failure, other_number));
    }
    const auto closed = m_dos.close(created.value);
    if (closed.failed()) {
        raise_error(site, failures::io_number(m_dos, closed, false));
    }
}

// The open of a channel's file. Record access asks for read/write, then
// write-only, then read-only while access is denied; output asks for
// write-only. A missing file is created empty once and opened again.
dos::Handle Channels::open_file(CallSite site, const std::string& path, Mode mode) {
    const std::uint8_t other_number = mode == Mode::record ? err::path_file_access_error : err::too_many_files;
    dos::Access access = mode == Mode::record ? dos::Access::read_write : dos::Access::write;
    bool created = false;
    for (;;) {
        const auto opened = m_dos.open(path, access);
        if (opened.ok()) {
            return opened.value;
        }
        const auto& failure = opened.failure;
        if (failure.is_error(dos::code::file_not_found)) {
            if (created) {
                raise_error(site, err::file_not_found);
            }
            create_and_close(site, path, other_number);
            created = true;
        } else if (failure.is_error(dos::code::path_not_found) && !created) {
            raise_error(site, err::path_not_found);
        } else if (failure.is_error(dos::code::access_denied)) {
            if (mode == Mode::output || access == dos::Access::read) {
                raise_error(site, failures::sharing_test(m_dos) ? err::permission_denied : err::path_file_access_error);
            }
            access = access == dos::Access::read_write ? dos::Access::write : dos::Access::read;
        } else {
            raise_error(site, failures::critical_number_or(m_dos, failure, other_number));
        }
    }
}

void Channels::open(CallSite site, char mode_letter, int number, std::string_view name, int record_length) {
    Mode mode = Mode::record;
    switch (upper(mode_letter)) {
        case 'R':
            mode = Mode::record;
            break;
        case 'O':
            mode = Mode::output;
            break;
        default:
            raise_error(site, err::bad_file_mode);
    }
    std::string path = qualify(site, name);
    if (number < k_first || number > k_last) {
        raise_error(site, err::bad_file_number);
    }
    if (slot(number)) {
        raise_error(site, err::file_already_open);
    }
    if (record_length == 0 || record_length < -1 || record_length > k_max_record_length) {
        raise_error(site, err::illegal_function_call);
    }
    const int default_size = mode == Mode::record ? k_default_record_length : k_default_output_buffer;
    const auto buffer_size = static_cast<std::size_t>(record_length == -1 ? default_size : record_length);
    if (mode == Mode::output) {
        for (int other = k_first; other <= k_last; ++other) {
            const Channel* open_channel = slot(other).get();
            if (open_channel && !open_channel->device && open_channel->path == path) {
                raise_error(site, err::file_already_open);
            }
        }
    }
    const dos::Handle handle = open_file(site, path, mode);

    std::unique_ptr<Channel> channel;
    try {
        channel = std::make_unique<Channel>();
        channel->buffer.assign(buffer_size, std::byte{0});
        channel->path = std::move(path);
        channel->fields.reserve(2);
    } catch (const std::bad_alloc&) {
        (void)m_dos.close(handle);
        raise_error(site, err::out_of_memory);
    }
    channel->mode = mode;
    channel->handle = handle;
    const auto info = m_dos.device_info(handle);
    if (!info.ok()) {
        const auto number_raised = failures::io_number(m_dos, info.failure, false);
        (void)m_dos.close(handle);
        raise_error(site, number_raised);
    }
    channel->device = info.value.device;
    channel->truncation_pending = mode == Mode::output && !channel->device;
    slot(number) = std::move(channel);
}

void Channels::field(CallSite site, int number, std::initializer_list<FieldItem> items) {
    Channel* channel = find(number);
    if (!channel || channel->mode != Mode::record) {
        raise_error(site, err::bad_file_mode);
    }
    std::span<const std::byte> free{channel->buffer};
    for (const auto& item : items) {
        if (item.width < 0) {
            raise_error(site, err::illegal_function_call);
        }
        const auto width = static_cast<std::size_t>(item.width);
        if (width > free.size()) {
            raise_error(site, err::field_overflow);
        }
        item.field->bytes = free.first(width);
        free = free.subspan(width);
        channel->fields.push_back(item.field);
    }
}

void Channels::get(CallSite site, int number, std::int32_t record) {
    Channel* channel = find(number);
    if (!channel) {
        raise_error(site, err::bad_file_number);
    }
    if (channel->mode != Mode::record) {
        raise_error(site, err::bad_file_mode);
    }
    if (record < 1) {
        raise_error(site, err::bad_record_number);
    }
    const std::span<std::byte> buffer{channel->buffer};
    const std::uint64_t offset = static_cast<std::uint64_t>(record - 1) * buffer.size();
    if (offset > 0xFFFFFFFFU) {
        raise_error(site, err::bad_record_number);
    }
    if (channel->device) [[unlikely]] {
        read_device_record(site, buffer, channel->handle);
        return;
    }
    const auto positioned = m_dos.read_at(channel->handle, static_cast<std::uint32_t>(offset), buffer);
    const auto& read = positioned.result;
    if (!read.ok()) {
        raise_error(site, positioned.step == dos::PositionedRead::Step::seek
                              ? failures::critical_number_or(m_dos, read.failure, err::bad_record_number)
                              : failures::io_number(m_dos, read.failure, false));
    }
    // Whatever part of the record lies beyond the end of the file reads as
    // zero bytes. (A whole record, as in every pass but the last, skips the
    // call to fill.)
    if (read.value < buffer.size()) {
        std::fill(buffer.begin() + read.value, buffer.end(), std::byte{0});
    }
}

// Devices are not positioned, and give what their writer has written so
// far: the record is read on until it is whole or the device reports its
// end with a read of nothing, and only what is then missing is zero bytes.
// Out of line, and its branch marked unlikely: in the counting loop it
// would take registers from the positioned read that disk files make.
[[gnu::noinline]] void Channels::read_device_record(CallSite site, std::span<std::byte> buffer, dos::Handle handle) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto got = m_dos.read(handle, buffer.subspan(filled));
        if (!got.ok()) {
            raise_error(site, failures::io_number(m_dos, got.failure, true));
        }
        if (got.value == 0) {
            break;
        }
        filled += got.value;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.end(), std::byte{0});
}

void Channels::check_printable(CallSite site, int number) const {
    const Channel* channel = find(number);
    if (!channel) {
        raise_error(site, err::bad_file_number);
    }
    if (channel->mode != Mode::output) {
        raise_error(site, err::bad_file_mode);
    }
}

void Channels::put(CallSite site, int number, std::string_view text) {
    check_printable(site, number);
    Channel* channel = find(number);
    for (const char c : text) {
        if (channel->count == channel->buffer.size()) {
            write_out(site, number, false);
        }
        channel->buffer[channel->count++] = static_cast<std::byte>(c);
    }
}

void Channels::release(int number) {
    Channel* channel = slot(number).get();
    for (Field* field : channel->fields) {
        field->bytes = {};
    }
    if (channel->handle >= 0) {
        (void)m_dos.close(channel->handle);
    }
    slot(number).reset();
}

void Channels::fail_releasing(CallSite site, int number, std::uint8_t error_number) {
    release(number);
    raise_error(site, error_number);
}

// The pending cut to length 0, then the buffered bytes in one write.
void Channels::write_out(CallSite site, int number, bool closing) {
    Channel* channel = find(number);
    enum class After : std::uint8_t { keep, cut };
    // The error number is taken before the cut after a failed data write,
    // which can change what the system says of the last failure.
    const auto fail = [&](std::uint8_t error_number, After after, bool release) {
        if (after == After::cut) {
            cut_to_nothing(*channel);
        }
        if (release) {
            fail_releasing(site, number, error_number);
        }
        raise_error(site, error_number);
    };
    if (channel->truncation_pending) {
        channel->truncation_pending = false;
        const auto cut = m_dos.write(channel->handle, {});
        if (!cut.ok()) {
            fail(failures::io_number(m_dos, cut.failure, channel->device), After::keep, closing);
        }
    }
    if (channel->count != 0) {
        const auto count = channel->count;
        channel->count = 0;
        const auto written = m_dos.write(channel->handle, std::span{channel->buffer}.first(count));
        if (!written.ok()) {
            fail(failures::io_number(m_dos, written.failure, channel->device), After::cut, closing);
        }
        if (written.value != count) {
            fail(failures::short_write_number(channel->device), After::cut, true);
        }
    }
}

// After a data write that was refused or accepted short, a disk file is cut
// back to length 0, so that it never holds part of its text (the start of a
// number reads as another number). A device is never cut. The failure of the
// write is the one reported; whether this cut succeeds is not looked at.
void Channels::cut_to_nothing(const Channel& channel) {
    if (channel.device) {
        return;
    }
    if (m_dos.seek(channel.handle, dos::Whence::start, 0).ok()) {
        (void)m_dos.write(channel.handle, {});
    }
}

void Channels::close(CallSite site, int number) {
    Channel* channel = find(number);
    if (!channel) {
        return;
    }
    if (channel->mode == Mode::output) {
        write_out(site, number, true);
        if (!channel->device) {
            const auto moved = m_dos.seek(channel->handle, dos::Whence::end, 0);
            if (!moved.ok()) {
                fail_releasing(site, number,
                               failures::critical_number_or(m_dos, moved.failure, err::bad_record_number));
            }
        }
    }
    const auto closed = m_dos.close(channel->handle);
    channel->handle = -1;
    if (closed.failed()) {
        fail_releasing(site, number, failures::io_number(m_dos, closed, channel->device));
    }
    release(number);
}

void Channels::close_all(CallSite site) {
    for (int number = k_first; number <= k_last; ++number) {
        close(site, number);
    }
}

}  // namespace kirven
