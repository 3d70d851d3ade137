// A failing system call in DOS terms, as both platforms' error tables give
// it: the DOS failure and the cause that the extended error information
// reports for it.
#pragma once

#include <cstdint>

#include "support/platform/dos.h"

namespace kirven::dos {

// The call that failed: some system codes mean different things for each.
enum class Call : std::uint8_t { open, create, read, write, seek, close, info, directory };

struct Mapped {
    Failure failure;
    std::uint8_t extended = 0;
};

// A DOS error code; the extended error gives the code itself as the cause
// unless another cause is named.
inline Mapped error_of(std::uint16_t dos_code) {
    return {Failure::error(dos_code), static_cast<std::uint8_t>(dos_code)};
}
inline Mapped error_of(std::uint16_t dos_code, std::uint8_t cause) { return {Failure::error(dos_code), cause}; }

// A critical-error code on a disk or a character device; the extended error
// gives the code itself.
inline Mapped critical_of(std::uint8_t critical_code, bool disk) {
    return {Failure::critical_error(critical_code, disk), critical_code};
}

}  // namespace kirven::dos
