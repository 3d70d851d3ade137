// Win32 error codes in DOS terms: the DOS error code (or critical-error code)
// of a failing call and the cause that the extended error information gives
// for it. Kept apart from the services so that the table can be tested on
// its own; it needs no Windows header.
#pragma once

#include <cstdint>

#include "support/platform/errors.h"

namespace kirven::dos::win32 {

// One Win32 error code (GetLastError) of a call. `disk` says whether the
// handle is on a disk rather than a character device, for critical errors.
Mapped map_error(std::uint32_t error, Call call, bool disk = true);

// Whether a failed write means the disk is full; such a write is accepted short.
bool is_disk_full(std::uint32_t error);

}  // namespace kirven::dos::win32
