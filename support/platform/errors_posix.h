// POSIX errno values in DOS terms: the DOS error code (or critical-error
// code) of a failing call and the cause that the extended error information
// gives for it. Kept apart from the services so that the table can be tested
// on its own.
#pragma once

#include <cerrno>

#include "support/platform/errors.h"

namespace kirven::dos::posix {

// One errno of a call. ENOENT of an open or a create is told apart by the
// caller (a missing file, or a missing directory on the way); here it is a
// missing file, or an invalid drive for the directory call. Any errno
// without a row is the general failure.
Mapped map_errno(int error, Call call);

// Whether a failed write means there is no room; such a write is accepted short.
bool is_no_room(int error);

// Makes a call again while a signal interrupts it (EINTR); its result.
template <class F>
auto retry(F&& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace kirven::dos::posix
