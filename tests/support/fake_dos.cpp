// The in-memory DOS double.
#include "fake_dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

namespace kirven::test {

namespace {
// Plays DOS file calls over files held in memory, so that a test can prepare contents, inject
// faults and read back what was logged and written. Open and create hand out handles that keep a
// path, an access and a position, while the bytes stay in the files map, so handles on one path
// share them. Calls on files first pass through enter, which logs and counts them and picks the
// injected fault, if one is due. Standard input and output skip that step in device_info, as
// standard output does in write. On destruction, a fault that never hit fails the test.
dos::Failure denied() { return dos::Failure::error(dos::code::access_denied); }
}  // namespace

std::string FakeDos::call_name(dos::Call call) {
    switch (call) {
        case dos::Call::open:
            return "open";
        case dos::Call::create:
            return "create";
        case dos::Call::read:
            return "read";
        case dos::Call::write:
            return "write";
        case dos::Call::seek:
            return "seek";
        case dos::Call::close:
            return "close";
        case dos::Call::info:
            return "info";
        case dos::Call::directory:
            return "directory";
    }
    return "call " + std::to_string(static_cast<int>(call));
}

// A fault aimed at a call that the test never reached would otherwise let the test pass without
// testing it.
FakeDos::~FakeDos() {
    for (const auto& injected : m_faults) {
        if (!injected.hit) {
            const auto& fault = injected.fault;
            const int made = m_counts.contains(fault.call) ? m_counts.at(fault.call) : 0;
            ADD_FAILURE() << "the fault that this test injected at " << call_name(fault.call) << " call "
                          << fault.occurrence << " never hit: the test made " << made << " " << call_name(fault.call)
                          << " call(s)";
        }
    }
}

// Counts before it compares, so occurrence 1 is the first call of that kind, whatever its path or
// handle. The pointer returned points into m_faults; null means that the call goes on normally.
const FakeDos::Fault* FakeDos::enter(dos::Call call, const std::string& detail) {
    const std::string name = call_name(call);
    log.push_back(detail.empty() ? name : name + " " + detail);
    const int count = ++m_counts[call];
    for (auto& injected : m_faults) {
        const auto& fault = injected.fault;
        if (fault.call == call && fault.occurrence == count) {
            // Marked before the throw below, so that an out-of-memory fault also counts as hit in
            // the destructor.
            injected.hit = true;
            if (fault.out_of_memory) {
                throw std::bad_alloc{};
            }
            m_extended = fault.extended;
            return &fault;
        }
    }
    return nullptr;
}

dos::Result<std::string> FakeDos::current_directory(char /*drive*/) {
    if (const auto* fault = enter(dos::Call::directory, "")) {
        return {{}, fault->failure};
    }
    return {directory, {}};
}

dos::Result<dos::Handle> FakeDos::open(const std::string& path, dos::Access access, dos::Try attempt) {
    if (const auto* fault = enter(dos::Call::open, path + " " + std::to_string(static_cast<int>(access)) +
                                                       (attempt == dos::Try::again ? " again" : ""))) {
        return {-1, fault->failure};
    }
    const auto it = files.find(path);
    if (it == files.end()) {
        m_extended = dos::code::file_not_found;
        return {-1, dos::Failure::error(dos::code::file_not_found)};
    }
    // Read-write access sets both flags, so either a read_only or a write_only file refuses it.
    const bool writes = access != dos::Access::read;
    const bool reads = access != dos::Access::write;
    if ((writes && it->second.read_only) || (reads && it->second.write_only)) {
        m_extended = dos::code::access_denied;
        return {-1, denied()};
    }
    const dos::Handle handle = m_next++;
    m_handles[handle] = {path, access, 0};
    return {handle, {}};
}

dos::Result<dos::Handle> FakeDos::create(const std::string& path) {
    if (const auto* fault = enter(dos::Call::create, path)) {
        return {-1, fault->failure};
    }
    // Makes the file if it is missing. One that exists loses its bytes but keeps its other
    // settings, such as piece.
    files[path].bytes.clear();
    const dos::Handle handle = m_next++;
    m_handles[handle] = {path, dos::Access::read_write, 0};
    return {handle, {}};
}

dos::Result<std::uint32_t> FakeDos::read(dos::Handle handle, std::span<std::byte> buffer) {
    auto& open_file = m_handles.at(handle);
    // A piece other than 0 caps each read: with piece 100, a 363-byte buffer gets at most 100
    // bytes, and the next read starts 100 further on.
    if (const auto piece = files.at(open_file.path).piece; piece != 0 && buffer.size() > piece) {
        buffer = buffer.first(piece);
    }
    const auto result = read_at(handle, open_file.position, buffer);
    // A failed read has the value 0, so the position stays where it was.
    open_file.position += result.result.value;
    return result.result;
}

// Leaves the handle's position alone and ignores piece; both are the business of read, which logs
// and counts through here.
dos::PositionedRead FakeDos::read_at(dos::Handle handle, std::uint32_t offset, std::span<std::byte> buffer) {
    if (const auto* fault = enter(dos::Call::read, std::to_string(offset))) {
        return {{0, fault->failure},
                fault->at_seek ? dos::PositionedRead::Step::seek : dos::PositionedRead::Step::read};
    }
    auto& open_file = m_handles.at(handle);
    if (open_file.access == dos::Access::write) {
        m_extended = dos::code::access_denied;
        return {{0, denied()}, dos::PositionedRead::Step::read};
    }
    const auto& bytes = files.at(open_file.path).bytes;
    // An offset at or past the end gives 0 bytes without a failure; the test before the
    // subtraction keeps the unsigned difference from wrapping.
    const std::size_t available = offset < bytes.size() ? bytes.size() - offset : 0;
    const std::size_t count = std::min(available, buffer.size());
    std::copy_n(reinterpret_cast<const std::byte*>(bytes.data()) + offset, count, buffer.begin());
    return {{static_cast<std::uint32_t>(count), {}}, dos::PositionedRead::Step::read};
}

dos::Result<std::uint32_t> FakeDos::write(dos::Handle handle, std::span<const std::byte> bytes) {
    if (handle == dos::k_stdout) {
        stdout_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {static_cast<std::uint32_t>(bytes.size()), {}};
    }
    const auto* fault = enter(dos::Call::write, std::to_string(bytes.size()));
    // A fault with a short_count is no failure: the write goes on and stores only a part.
    if (fault && !fault->short_count) {
        return {0, fault->failure};
    }
    auto& open_file = m_handles.at(handle);
    auto& contents = files.at(open_file.path).bytes;
    // Writing no bytes sets the file's size to the position, cutting it or filling it with zeros,
    // as DOS does.
    if (bytes.empty()) {
        contents.resize(open_file.position);
        return {0, {}};
    }
    // A short_count of 10 on a 363-byte write stores 10 bytes and returns 10, which the caller
    // must notice by comparing counts.
    const std::size_t count = fault ? std::min<std::size_t>(*fault->short_count, bytes.size()) : bytes.size();
    // Only grows the file, so overwriting in the middle keeps the tail. A position past the end
    // leaves zeros in the gap.
    if (contents.size() < open_file.position + count) {
        contents.resize(open_file.position + count);
    }
    std::copy_n(reinterpret_cast<const char*>(bytes.data()), count, contents.begin() + open_file.position);
    open_file.position += static_cast<std::uint32_t>(count);
    return {static_cast<std::uint32_t>(count), {}};
}

dos::Result<std::uint32_t> FakeDos::seek(dos::Handle handle, dos::Whence whence, std::int32_t offset) {
    if (const auto* fault = enter(dos::Call::seek, std::to_string(static_cast<int>(whence)))) {
        return {0, fault->failure};
    }
    auto& open_file = m_handles.at(handle);
    const auto base = whence == dos::Whence::end ? files.at(open_file.path).bytes.size() : 0;
    // Summed in 64 bits so that a negative offset works: -1 from the end of 363 bytes gives 362.
    open_file.position = static_cast<std::uint32_t>(static_cast<std::int64_t>(base) + offset);
    return {open_file.position, {}};
}

dos::Failure FakeDos::close(dos::Handle handle) {
    // The path for the log is fetched before the erase, and the handle goes even when a fault is
    // reported.
    const auto* fault = enter(dos::Call::close, m_handles.contains(handle) ? m_handles.at(handle).path : "?");
    m_handles.erase(handle);
    return fault ? fault->failure : dos::Failure{};
}

dos::Result<dos::DeviceInfo> FakeDos::device_info(dos::Handle handle) {
    if (handle == dos::k_stdout || handle == dos::k_stdin) {
        const bool console = handle == dos::k_stdout ? stdout_console : stdin_console;
        return {{console, console, console}, {}};
    }
    if (const auto* fault = enter(dos::Call::info, "")) {
        return {{}, fault->failure};
    }
    const bool device = files.at(m_handles.at(handle).path).device;
    return {{device, false, false}, {}};
}

}  // namespace kirven::test
