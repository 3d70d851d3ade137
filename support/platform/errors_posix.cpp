// The errno table of the POSIX layer. The codes that only some systems have
// (Linux's ENOMEDIUM and EMEDIUMTYPE) have their rows only where the system
// defines them.
#include "support/platform/errors_posix.h"

#include <cerrno>

namespace kirven::dos::posix {

// errno to DOS, one row per errno.
Mapped map_errno(int error, Call call) {
    switch (error) {
        case ENOENT:
            if (call == Call::directory) {
                return error_of(code::invalid_drive);
            }
            return error_of(code::file_not_found);
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return error_of(code::path_not_found);
        case EMFILE:
        case ENFILE:
            return error_of(code::no_handle);
        case EACCES:
        case EPERM:
        case EISDIR:
            return error_of(code::access_denied);
        case ETXTBSY:
            return error_of(code::access_denied, extended::sharing_violation);
        case EAGAIN:
            return error_of(code::access_denied, extended::lock_violation);
        case ENOSPC:
        case EDQUOT:
            if (call == Call::create) {
                return error_of(code::access_denied, extended::no_directory_entry);
            }
            break;
        case EEXIST:
            return error_of(code::file_exists);
        case EROFS:
            return critical_of(critical::write_protected, true);
        case EIO:
            return critical_of(critical::data_error, true);
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
        case ENXIO:
            return critical_of(critical::not_ready, true);
#ifdef EMEDIUMTYPE
        case EMEDIUMTYPE:
            return critical_of(critical::unknown_media, true);
#endif
        case EBADF:
            return error_of(code::invalid_handle);
        default:
            break;
    }
    return error_of(code::general_failure);
}

bool is_no_room(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace kirven::dos::posix
