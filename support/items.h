// What the statements take besides a call site: a print's line end, and the
// fields that a FIELD statement maps onto a record buffer. Shared by the
// modules' header (support/runtime.h), the console and the channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kirven {

// Whether a print statement ends its line.
enum class End : std::uint8_t { none, line };

// A view of some bytes of a record buffer; empty while its channel is closed.
struct Field {
    std::span<const std::byte> bytes;

    // The byte value of the field's first byte, 0 to 255.
    [[nodiscard]] unsigned first_byte() const { return bytes.empty() ? 0U : static_cast<unsigned>(bytes[0]); }
};

struct FieldItem {
    int width;
    Field* field;
};

}  // namespace kirven
