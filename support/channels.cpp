// Channels over the DOS services: the open sequences with their fall-backs
// and error tables, the record read, the output buffer and its write-out.
#include "support/channels.h"

#include <algorithm>
#include <new>

#include "support/failures.h"
#include "support/platform/dos.h"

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

struct Channels::Channel {
    Mode mode = Mode::record;
    dos::Handle handle = -1;
    std::string path;
    failures::Unit unit = failures::Unit::disk;
    std::vector<std::byte> buffer;
    std::size_t count = 0;
    bool truncation_pending = false;
    std::vector<Field*> fields;
};

Channels::Channels(dos::Services& dos) : m_dos(dos), m_slots{} {}

Channels::~Channels() {
    // Only reached when a run is torn down without its program end (tests);
    // the handles are given back, nothing is written.
    for (int channel = k_first; channel <= k_last; ++channel) {
        if (slot(channel)) {
            release(channel);
        }
    }
}

Channels::Channel* Channels::find(int channel) const {
    if (channel < k_first || channel > k_last) {
        return nullptr;
    }
    return slot(channel).get();
}

std::unique_ptr<Channels::Channel>& Channels::slot(int channel) { return m_slots[static_cast<std::size_t>(channel)]; }

const std::unique_ptr<Channels::Channel>& Channels::slot(int channel) const {
    return m_slots[static_cast<std::size_t>(channel)];
}

bool Channels::is_open(int channel) const { return find(channel) != nullptr; }

const std::string* Channels::path_of(int channel) const {
    const Channel* state = find(channel);
    return state ? &state->path : nullptr;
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
        raise_error(site, failures::io_number(m_dos, closed, failures::Unit::disk));
    }
}

// The open of a channel's file. Record access asks for read/write, then
// write-only, then read-only while access is denied; output asks for
// write-only. A missing file is created empty once and opened again.
int Channels::open_file(CallSite site, const std::string& path, Mode mode) {
    const std::uint8_t other_number = mode == Mode::record ? err::path_file_access_error : err::too_many_files;
    dos::Access access = mode == Mode::record ? dos::Access::read_write : dos::Access::write;
    bool created = false;
    for (dos::Try attempt = dos::Try::first;; attempt = dos::Try::again) {
        const auto opened = m_dos.open(path, access, attempt);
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

void Channels::open(CallSite site, char mode_letter, int channel, std::string_view name, int record_length) {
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
    if (channel < k_first || channel > k_last) {
        raise_error(site, err::bad_file_number);
    }
    if (slot(channel)) {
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
            if (open_channel && open_channel->unit == failures::Unit::disk && open_channel->path == path) {
                raise_error(site, err::file_already_open);
            }
        }
    }
    const dos::Handle handle = open_file(site, path, mode);

    std::unique_ptr<Channel> state;
    try {
        state = std::make_unique<Channel>();
        state->buffer.assign(buffer_size, std::byte{0});
        state->path = std::move(path);
        state->fields.reserve(2);
    } catch (const std::bad_alloc&) {
        (void)m_dos.close(handle);
        raise_error(site, err::out_of_memory);
    }
    state->mode = mode;
    state->handle = handle;
    const auto info = m_dos.device_info(handle);
    if (!info.ok()) {
        const auto number_raised = failures::io_number(m_dos, info.failure, failures::Unit::disk);
        (void)m_dos.close(handle);
        raise_error(site, number_raised);
    }
    state->unit = info.value.device ? failures::Unit::device : failures::Unit::disk;
    state->truncation_pending = mode == Mode::output && state->unit == failures::Unit::disk;
    slot(channel) = std::move(state);
}

void Channels::field(CallSite site, int channel, std::initializer_list<FieldItem> items) {
    Channel* state = find(channel);
    if (!state || state->mode != Mode::record) {
        raise_error(site, err::bad_file_mode);
    }
    std::span<const std::byte> free{state->buffer};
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
        state->fields.push_back(item.field);
    }
}

void Channels::get(CallSite site, int channel, std::int32_t record) {
    Channel* state = find(channel);
    if (!state) {
        raise_error(site, err::bad_file_number);
    }
    if (state->mode != Mode::record) {
        raise_error(site, err::bad_file_mode);
    }
    if (record < 1) {
        raise_error(site, err::bad_record_number);
    }
    const std::span<std::byte> buffer{state->buffer};
    const std::uint64_t offset = static_cast<std::uint64_t>(record - 1) * buffer.size();
    if (offset > 0xFFFFFFFFU) {
        raise_error(site, err::bad_record_number);
    }
    if (state->unit == failures::Unit::device) [[unlikely]] {
        read_device_record(site, buffer, *state);
        return;
    }
    const auto positioned = m_dos.read_at(state->handle, static_cast<std::uint32_t>(offset), buffer);
    const auto& read = positioned.result;
    if (!read.ok()) {
        raise_error(site, positioned.step == dos::PositionedRead::Step::seek
                              ? failures::critical_number_or(m_dos, read.failure, err::bad_record_number)
                              : failures::io_number(m_dos, read.failure, failures::Unit::disk));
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
[[gnu::noinline]] void Channels::read_device_record(CallSite site, std::span<std::byte> buffer, const Channel& state) {
    const dos::Handle handle = state.handle;
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto got = m_dos.read(handle, buffer.subspan(filled));
        if (!got.ok()) {
            raise_error(site, failures::io_number(m_dos, got.failure, failures::Unit::device));
        }
        if (got.value == 0) {
            break;
        }
        filled += got.value;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.end(), std::byte{0});
}

void Channels::check_printable(CallSite site, int channel) const {
    const Channel* state = find(channel);
    if (!state) {
        raise_error(site, err::bad_file_number);
    }
    if (state->mode != Mode::output) {
        raise_error(site, err::bad_file_mode);
    }
}

void Channels::put(CallSite site, int channel, std::string_view text) {
    check_printable(site, channel);
    Channel* state = find(channel);
    for (const char c : text) {
        if (state->count == state->buffer.size()) {
            write_out(site, channel, WriteOut::full);
        }
        state->buffer[state->count++] = static_cast<std::byte>(c);
    }
}

void Channels::release(int channel) {
    Channel* state = slot(channel).get();
    for (Field* field : state->fields) {
        field->bytes = {};
    }
    if (state->handle >= 0) {
        (void)m_dos.close(state->handle);
    }
    slot(channel).reset();
}

void Channels::fail_releasing(CallSite site, int channel, std::uint8_t error_number) {
    release(channel);
    raise_error(site, error_number);
}

// The pending cut to length 0, then the buffered bytes in one write.
void Channels::write_out(CallSite site, int channel, WriteOut why) {
    Channel* state = find(channel);
    enum class After : std::uint8_t { keep, cut };
    // The error number is taken before the cut after a failed data write,
    // which can change what the system says of the last failure.
    const OnFailure on_failure = why == WriteOut::closing ? OnFailure::release : OnFailure::keep;
    const auto fail = [&](std::uint8_t error_number, After after, OnFailure then) {
        if (after == After::cut) {
            cut_to_nothing(*state);
        }
        if (then == OnFailure::release) {
            fail_releasing(site, channel, error_number);
        }
        raise_error(site, error_number);
    };
    if (state->truncation_pending) {
        state->truncation_pending = false;
        const auto cut = m_dos.write(state->handle, {});
        if (!cut.ok()) {
            fail(failures::io_number(m_dos, cut.failure, state->unit), After::keep, on_failure);
        }
    }
    if (state->count != 0) {
        const auto count = state->count;
        state->count = 0;
        const auto written = m_dos.write(state->handle, std::span{state->buffer}.first(count));
        if (!written.ok()) {
            fail(failures::io_number(m_dos, written.failure, state->unit), After::cut, on_failure);
        }
        if (written.value != count) {
            fail(failures::short_write_number(state->unit), After::cut, OnFailure::release);
        }
    }
}

// After a data write that was refused or accepted short, a disk file is cut
// back to length 0, so that it never holds part of its text (the start of a
// number reads as another number). A device is never cut. The failure of the
// write is the one reported; whether this cut succeeds is not looked at.
void Channels::cut_to_nothing(const Channel& state) {
    if (state.unit == failures::Unit::device) {
        return;
    }
    if (m_dos.seek(state.handle, dos::Whence::start, 0).ok()) {
        (void)m_dos.write(state.handle, {});
    }
}

void Channels::close(CallSite site, int channel) {
    Channel* state = find(channel);
    if (!state) {
        return;
    }
    if (state->mode == Mode::output) {
        write_out(site, channel, WriteOut::closing);
        if (state->unit == failures::Unit::disk) {
            const auto moved = m_dos.seek(state->handle, dos::Whence::end, 0);
            if (!moved.ok()) {
                fail_releasing(site, channel,
                               failures::critical_number_or(m_dos, moved.failure, err::bad_record_number));
            }
        }
    }
    const auto closed = m_dos.close(state->handle);
    state->handle = -1;
    if (closed.failed()) {
        fail_releasing(site, channel, failures::io_number(m_dos, closed, state->unit));
    }
    release(channel);
}

void Channels::close_all(CallSite site) {
    for (int channel = k_first; channel <= k_last; ++channel) {
        close(site, channel);
    }
}

}  // namespace kirven
