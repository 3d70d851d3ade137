// The critical-error table and the rule for failed file operations.
#include "support/failures.h"

#include "support/error.h"

namespace kirven::failures {

// Turns a failed DOS call into the one error number that is raised for it. Critical errors go
// through critical_number, where the sharing test, the code and the kind of unit decide in that
// order; other failures take the caller's number or, in io_number, one chosen by unit. No state is
// kept here, but the sharing test asks for the cause of the last failure, so these functions must
// run before another service call can fail.
bool sharing_test(dos::Services& dos) {
    if (!dos.version().at_least(3, 0)) {
        return false;
    }
    const auto cause = dos.extended_error();
    return cause == dos::extended::sharing_violation || cause == dos::extended::lock_violation;
}

std::uint8_t critical_number(dos::Services& dos, const dos::Failure& failure) {
    const auto code = static_cast<std::uint8_t>(failure.code);
    if (code == dos::critical::write_protected) {
        dos.disk_reset();
    }
    // The first row that fits, from the top.
    if (sharing_test(dos)) {
        return err::permission_denied;
    }
    switch (code) {
        case dos::critical::write_protected:
            return err::permission_denied;
        case dos::critical::unknown_unit:
            return err::device_unavailable;
        case dos::critical::out_of_paper:
            return err::out_of_paper;
        case dos::critical::write_fault:
            return err::device_fault;
        default:
            break;
    }
    // The codes left depend on the unit: not_ready is 24 on a device but 71 on a disk.
    if (!failure.disk) {
        return code == dos::critical::not_ready ? err::device_timeout : err::device_io_error;
    }
    switch (code) {
        case dos::critical::not_ready:
            return err::disk_not_ready;
        case dos::critical::unknown_media:
            return err::disk_media_error;
        default:
            return err::device_io_error;
    }
}

std::uint8_t critical_number_or(dos::Services& dos, const dos::Failure& failure, std::uint8_t other_number) {
    return failure.is_critical() ? critical_number(dos, failure) : other_number;
}

std::uint8_t io_number(dos::Services& dos, const dos::Failure& failure, Unit unit) {
    if (failure.is_critical()) {
        return critical_number(dos, failure);
    }
    // A device gets 57 without the sharing test; only a disk file can end in 70 or 75.
    if (unit == Unit::device) {
        return err::device_io_error;
    }
    return sharing_test(dos) ? err::permission_denied : err::path_file_access_error;
}

std::uint8_t short_write_number(Unit unit) { return unit == Unit::device ? err::device_io_error : err::disk_full; }

}  // namespace kirven::failures
