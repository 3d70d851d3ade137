// The fault matrix: every row of the failure tables of the open, the record
// read, the close and the count file's write-out, and of the critical-error
// table, made on the real binary by failing one system call with strace's
// injection (or by a real limit where the system gives one). Each row names
// the call, the fault, and what the user gets: the exit status, standard
// output up to and including the report, and what POP.TXT and KIRVEN.DAT
// hold afterwards.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "fault_support.h"

namespace kirven::test {
namespace {

using namespace fault;
using namespace program::sites;

// The files before the run.
enum class Pop : std::uint8_t { records, missing, zero_device };
enum class Dat : std::uint8_t { old, missing, full_device, null_device };
// Which file strace's rules are aimed at (none: every call, as for getcwd).
enum class Aim : std::uint8_t { pop, dat, none };
// The files after the run.
enum class PopAfter : std::uint8_t { same, created_empty, missing };
enum class DatAfter : std::uint8_t { same, missing, empty, count_line };

struct Row {
    const char* name;
    Pop pop;
    Dat dat;
    Aim aim;
    std::vector<std::string> rules;  // strace -e inject= rules
    int first;                       // the report's error number; 0 for the normal end
    CallSite site;                   // where the report points
    PopAfter pop_after;
    DatAfter dat_after;
    int second = 0;                         // the number of the program end's second report, if one follows
    std::vector<std::string> wrapper = {};  // a real limit instead of strace
};

// Three valid records and a stop record: a count of 3.
const std::string k_pop = records(3) + records(1, '\x1f');
// An old count file longer than the channel buffer.
const std::string k_old_dat = std::string(600, 'x') + "\r\n";

constexpr Pop k_rec = Pop::records;
constexpr Dat k_old = Dat::old;

// clang-format off
const Row k_rows[] = {
    // POP.TXT: the open (read/write, then write-only, then read-only while access is denied).
    {"PopOpenPathNotFound", k_rec, k_old, Aim::pop, {"openat:error=ENOTDIR:when=1"}, 76, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenNameTooLong", k_rec, k_old, Aim::pop, {"openat:error=ENAMETOOLONG:when=1"}, 76, k_poprecs_open, PopAfter::same, DatAfter::same},
    // Only the write-only try is granted: the first read fails.
    {"PopOpenDeniedFirstTry", k_rec, k_old, Aim::pop, {"openat:error=EACCES:when=1"}, 75, k_poprecs_get, PopAfter::same, DatAfter::same},
    // Read-only is granted: the count goes on as for any file.
    {"PopOpenDeniedTwoTries", k_rec, k_old, Aim::pop, {"openat:error=EACCES:when=1..2"}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"PopOpenDeniedAllTries", k_rec, k_old, Aim::pop, {"openat:error=EACCES"}, 75, k_poprecs_open, PopAfter::same, DatAfter::same},
    // An operation not permitted (an immutable file) is access denied too.
    {"PopOpenNotPermittedFirstTry", k_rec, k_old, Aim::pop, {"openat:error=EPERM:when=1"}, 75, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopOpenNotPermittedTwoTries", k_rec, k_old, Aim::pop, {"openat:error=EPERM:when=1..2"}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"PopOpenNotPermitted", k_rec, k_old, Aim::pop, {"openat:error=EPERM"}, 75, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenSharingViolation", k_rec, k_old, Aim::pop, {"openat:error=ETXTBSY"}, 70, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenLockViolation", k_rec, k_old, Aim::pop, {"openat:error=EAGAIN"}, 70, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenNoHandleLeft", k_rec, k_old, Aim::pop, {"openat:error=EMFILE:when=1"}, 75, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenSystemTableFull", k_rec, k_old, Aim::pop, {"openat:error=ENFILE:when=1"}, 75, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenDataError", k_rec, k_old, Aim::pop, {"openat:error=EIO:when=1"}, 57, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenNotReady", k_rec, k_old, Aim::pop, {"openat:error=ENOMEDIUM:when=1"}, 71, k_poprecs_open, PopAfter::same, DatAfter::same},
    {"PopOpenUnknownMedia", k_rec, k_old, Aim::pop, {"openat:error=EMEDIUMTYPE:when=1"}, 72, k_poprecs_open, PopAfter::same, DatAfter::same},
    // A write-protected disk: opened read-only, and counting needs no write.
    {"PopOpenWriteProtected", k_rec, k_old, Aim::pop, {"openat:error=EROFS:when=1"}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"PopDirectoryUnreadable", k_rec, k_old, Aim::none, {"getcwd:error=ENOENT:when=1"}, 68, k_poprecs_open, PopAfter::same, DatAfter::same},
    // POP.TXT missing: open fails with "not found" (1), create (2), close (1), open again (3).
    {"PopCreateDirectoryFull", Pop::missing, k_old, Aim::pop, {"openat:error=ENOSPC:when=2"}, 67, k_poprecs_open, PopAfter::missing, DatAfter::same},
    {"PopCreateQuotaFull", Pop::missing, k_old, Aim::pop, {"openat:error=EDQUOT:when=2"}, 67, k_poprecs_open, PopAfter::missing, DatAfter::same},
    {"PopCreateDenied", Pop::missing, k_old, Aim::pop, {"openat:error=EACCES:when=2"}, 75, k_poprecs_open, PopAfter::missing, DatAfter::same},
    {"PopCreateNotFound", Pop::missing, k_old, Aim::pop, {"openat:error=ENOENT:when=2"}, 53, k_poprecs_open, PopAfter::missing, DatAfter::same},
    {"PopCreateNoHandleLeft", Pop::missing, k_old, Aim::pop, {"openat:error=EMFILE:when=2"}, 75, k_poprecs_open, PopAfter::missing, DatAfter::same},
    {"PopCreateWriteProtected", Pop::missing, k_old, Aim::pop, {"openat:error=EROFS:when=2"}, 70, k_poprecs_open, PopAfter::missing, DatAfter::same},
    // POP.TXT there after all (made after the open found it missing): the create says it exists, the open is tried again.
    {"PopCreateFindsItMade", k_rec, k_old, Aim::pop, {"openat:error=ENOENT:when=1"}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"PopCreatedCloseDataError", Pop::missing, k_old, Aim::pop, {"close:error=EIO:when=1"}, 57, k_poprecs_open, PopAfter::created_empty, DatAfter::same},
    {"PopCreatedCloseRefused", Pop::missing, k_old, Aim::pop, {"close:error=EBADF:when=1"}, 75, k_poprecs_open, PopAfter::created_empty, DatAfter::same},
    {"PopCreatedCloseLocked", Pop::missing, k_old, Aim::pop, {"close:error=EAGAIN:when=1"}, 70, k_poprecs_open, PopAfter::created_empty, DatAfter::same},
    {"PopReopenNotFound", Pop::missing, k_old, Aim::pop, {"openat:error=ENOENT:when=3"}, 53, k_poprecs_open, PopAfter::created_empty, DatAfter::same},
    {"PopReopenDenied", Pop::missing, k_old, Aim::pop, {"openat:error=EACCES:when=3"}, 75, k_poprecs_get, PopAfter::created_empty, DatAfter::same},
    {"PopReopenNoHandleLeft", Pop::missing, k_old, Aim::pop, {"openat:error=EMFILE:when=3"}, 75, k_poprecs_open, PopAfter::created_empty, DatAfter::same},
    // After the create, "path not found" is any other code.
    {"PopReopenPathNotFound", Pop::missing, k_old, Aim::pop, {"openat:error=ENOTDIR:when=3"}, 75, k_poprecs_open, PopAfter::created_empty, DatAfter::same},

    // POP.TXT: the record read, one positioned read per record; record 2 fails.
    {"PopSeekFails", k_rec, k_old, Aim::pop, {"pread64:error=EINVAL:when=2"}, 63, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopSeekBeyondRange", k_rec, k_old, Aim::pop, {"pread64:error=EOVERFLOW:when=2"}, 63, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadLocked", k_rec, k_old, Aim::pop, {"pread64:error=EAGAIN:when=2"}, 70, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadRefused", k_rec, k_old, Aim::pop, {"pread64:error=EACCES:when=2"}, 75, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadDataError", k_rec, k_old, Aim::pop, {"pread64:error=EIO:when=2"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadNotReady", k_rec, k_old, Aim::pop, {"pread64:error=ENOMEDIUM:when=2"}, 71, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadNoSuchDevice", k_rec, k_old, Aim::pop, {"pread64:error=ENXIO:when=2"}, 71, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadUnknownMedia", k_rec, k_old, Aim::pop, {"pread64:error=EMEDIUMTYPE:when=2"}, 72, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopReadWriteProtected", k_rec, k_old, Aim::pop, {"pread64:error=EROFS:when=2"}, 70, k_poprecs_get, PopAfter::same, DatAfter::same},
    // POP.TXT: the close of channel 42.
    {"PopCloseDataError", k_rec, k_old, Aim::pop, {"close:error=EIO:when=1"}, 57, k_poprecs_close, PopAfter::same, DatAfter::same},
    {"PopCloseRefused", k_rec, k_old, Aim::pop, {"close:error=EBADF:when=1"}, 75, k_poprecs_close, PopAfter::same, DatAfter::same},
    {"PopCloseLocked", k_rec, k_old, Aim::pop, {"close:error=EAGAIN:when=1"}, 70, k_poprecs_close, PopAfter::same, DatAfter::same},
    // POP.TXT a character device (/dev/zero): read without positioning, its failures by the device rows.
    {"PopDeviceCounts", Pop::zero_device, k_old, Aim::pop, {}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"PopDeviceReadDataError", Pop::zero_device, k_old, Aim::pop, {"read:error=EIO:when=1"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopDeviceReadRefused", Pop::zero_device, k_old, Aim::pop, {"read:error=EACCES:when=1"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopDeviceNotReady", Pop::zero_device, k_old, Aim::pop, {"read:error=ENXIO:when=1"}, 24, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopDeviceNoMedium", Pop::zero_device, k_old, Aim::pop, {"read:error=ENOMEDIUM:when=1"}, 24, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopDeviceUnknownMedia", Pop::zero_device, k_old, Aim::pop, {"read:error=EMEDIUMTYPE:when=1"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same},
    {"PopDeviceCloseRefused", Pop::zero_device, k_old, Aim::pop, {"close:error=EBADF:when=1"}, 57, k_poprecs_close, PopAfter::same, DatAfter::same},
    {"PopDeviceCloseNotReady", Pop::zero_device, k_old, Aim::pop, {"close:error=ENXIO:when=1"}, 24, k_poprecs_close, PopAfter::same, DatAfter::same},
    // A read fails and leaves channel 42 open; the program end's close fails too: a second report, same place.
    {"EndCloseFailsAfterReadError", k_rec, k_old, Aim::pop, {"pread64:error=EIO:when=1", "close:error=EIO:when=1"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same, 57},
    {"EndCloseRefusedAfterLock", k_rec, k_old, Aim::pop, {"pread64:error=EAGAIN:when=1", "close:error=EBADF:when=1"}, 70, k_poprecs_get, PopAfter::same, DatAfter::same, 75},
    {"EndCloseFailsOnDevice", Pop::zero_device, k_old, Aim::pop, {"read:error=EIO:when=1", "close:error=ENXIO:when=1"}, 57, k_poprecs_get, PopAfter::same, DatAfter::same, 24},

    // KIRVEN.DAT: the output open (write-only) of an existing count file, which it leaves unchanged.
    {"DatDirectoryUnreadable", k_rec, k_old, Aim::none, {"getcwd:error=ENOENT:when=2"}, 68, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenPathNotFound", k_rec, k_old, Aim::dat, {"openat:error=ENOTDIR:when=1"}, 76, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenDenied", k_rec, k_old, Aim::dat, {"openat:error=EACCES:when=1"}, 75, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenNotPermitted", k_rec, k_old, Aim::dat, {"openat:error=EPERM:when=1"}, 75, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenSharingViolation", k_rec, k_old, Aim::dat, {"openat:error=ETXTBSY:when=1"}, 70, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenLockViolation", k_rec, k_old, Aim::dat, {"openat:error=EAGAIN:when=1"}, 70, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenNoHandleLeft", k_rec, k_old, Aim::dat, {"openat:error=EMFILE:when=1"}, 67, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenDataError", k_rec, k_old, Aim::dat, {"openat:error=EIO:when=1"}, 57, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenNotReady", k_rec, k_old, Aim::dat, {"openat:error=ENOMEDIUM:when=1"}, 71, k_kirven_open, PopAfter::same, DatAfter::same},
    {"DatOpenUnknownMedia", k_rec, k_old, Aim::dat, {"openat:error=EMEDIUMTYPE:when=1"}, 72, k_kirven_open, PopAfter::same, DatAfter::same},
    // A write-protected disk: the open succeeds read-only and the cutting write fails.
    {"DatWriteProtected", k_rec, k_old, Aim::dat, {"openat:error=EROFS:when=1"}, 70, k_kirven_close, PopAfter::same, DatAfter::same},
    // KIRVEN.DAT missing: open fails with "not found" (1), create (2), close (1), open again (3).
    {"DatCreateDirectoryFull", k_rec, Dat::missing, Aim::dat, {"openat:error=ENOSPC:when=2"}, 67, k_kirven_open, PopAfter::same, DatAfter::missing},
    {"DatCreateDenied", k_rec, Dat::missing, Aim::dat, {"openat:error=EACCES:when=2"}, 75, k_kirven_open, PopAfter::same, DatAfter::missing},
    {"DatCreateNotFound", k_rec, Dat::missing, Aim::dat, {"openat:error=ENOENT:when=2"}, 53, k_kirven_open, PopAfter::same, DatAfter::missing},
    {"DatCreateNoHandleLeft", k_rec, Dat::missing, Aim::dat, {"openat:error=EMFILE:when=2"}, 67, k_kirven_open, PopAfter::same, DatAfter::missing},
    {"DatCreateWriteProtected", k_rec, Dat::missing, Aim::dat, {"openat:error=EROFS:when=2"}, 70, k_kirven_open, PopAfter::same, DatAfter::missing},
    // KIRVEN.DAT made after the open found it missing: the create says it exists, and the
    // open that follows finds it and writes it, as DOS's create would have.
    {"DatCreateFindsItMade", k_rec, k_old, Aim::dat, {"openat:error=ENOENT:when=1"}, 0, k_kirven_end, PopAfter::same, DatAfter::count_line},
    {"DatCreatedCloseDataError", k_rec, Dat::missing, Aim::dat, {"close:error=EIO:when=1"}, 57, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatCreatedCloseRefused", k_rec, Dat::missing, Aim::dat, {"close:error=EBADF:when=1"}, 75, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatCreatedCloseLocked", k_rec, Dat::missing, Aim::dat, {"close:error=EAGAIN:when=1"}, 70, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatReopenNotFound", k_rec, Dat::missing, Aim::dat, {"openat:error=ENOENT:when=3"}, 53, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatReopenDenied", k_rec, Dat::missing, Aim::dat, {"openat:error=EACCES:when=3"}, 75, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatReopenSharingViolation", k_rec, Dat::missing, Aim::dat, {"openat:error=ETXTBSY:when=3"}, 70, k_kirven_open, PopAfter::same, DatAfter::empty},
    {"DatReopenNoHandleLeft", k_rec, Dat::missing, Aim::dat, {"openat:error=EMFILE:when=3"}, 67, k_kirven_open, PopAfter::same, DatAfter::empty},

    // KIRVEN.DAT: the close. The cut (lseek to find the position, ftruncate) leaves the old contents...
    {"DatCutPositionFails", k_rec, k_old, Aim::dat, {"lseek:error=EINVAL:when=1"}, 75, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatCutRefused", k_rec, k_old, Aim::dat, {"ftruncate:error=EACCES"}, 75, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatCutLocked", k_rec, k_old, Aim::dat, {"ftruncate:error=EAGAIN"}, 70, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatCutDataError", k_rec, k_old, Aim::dat, {"ftruncate:error=EIO"}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatCutWriteProtected", k_rec, k_old, Aim::dat, {"ftruncate:error=EROFS"}, 70, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatCutNotReady", k_rec, k_old, Aim::dat, {"ftruncate:error=ENXIO"}, 71, k_kirven_close, PopAfter::same, DatAfter::same},
    // ... the data write after it leaves the file cut to length 0 ...
    {"DatWriteRefused", k_rec, k_old, Aim::dat, {"write:error=EACCES"}, 75, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteLocked", k_rec, k_old, Aim::dat, {"write:error=EAGAIN"}, 70, k_kirven_close, PopAfter::same, DatAfter::empty},
    // (an injected count is returned without the call running: nothing is written)
    {"DatWriteShort", k_rec, k_old, Aim::dat, {"write:retval=2"}, 61, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteNothing", k_rec, k_old, Aim::dat, {"write:retval=0"}, 61, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteDiskFull", k_rec, k_old, Aim::dat, {"write:error=ENOSPC"}, 61, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteQuotaFull", k_rec, k_old, Aim::dat, {"write:error=EDQUOT"}, 61, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteFileTooLarge", k_rec, k_old, Aim::dat, {"write:error=EFBIG"}, 61, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteDataError", k_rec, k_old, Aim::dat, {"write:error=EIO"}, 57, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteNotReady", k_rec, k_old, Aim::dat, {"write:error=ENOMEDIUM"}, 71, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteUnknownMedia", k_rec, k_old, Aim::dat, {"write:error=EMEDIUMTYPE"}, 72, k_kirven_close, PopAfter::same, DatAfter::empty},
    {"DatWriteProtectedMidway", k_rec, k_old, Aim::dat, {"write:error=EROFS"}, 70, k_kirven_close, PopAfter::same, DatAfter::empty},
    // ... and the seek to the end and the close come after the count line is in the file.
    {"DatSeekEndFails", k_rec, k_old, Aim::dat, {"lseek:error=EINVAL:when=2"}, 63, k_kirven_close, PopAfter::same, DatAfter::count_line},
    {"DatSeekEndDataError", k_rec, k_old, Aim::dat, {"lseek:error=EIO:when=2"}, 57, k_kirven_close, PopAfter::same, DatAfter::count_line},
    {"DatCloseDataError", k_rec, k_old, Aim::dat, {"close:error=EIO:when=1"}, 57, k_kirven_close, PopAfter::same, DatAfter::count_line},
    {"DatCloseRefused", k_rec, k_old, Aim::dat, {"close:error=EBADF:when=1"}, 75, k_kirven_close, PopAfter::same, DatAfter::count_line},
    {"DatCloseLocked", k_rec, k_old, Aim::dat, {"close:error=EAGAIN:when=1"}, 70, k_kirven_close, PopAfter::same, DatAfter::count_line},
    // A file-size limit of 3 bytes: the system takes 3 of the 5 bytes, a real short write,
    // and the file is cut back to nothing.
    {"DatFileSizeLimit", k_rec, k_old, Aim::dat, {}, 61, k_kirven_close, PopAfter::same, DatAfter::empty, 0, {"prlimit", "--fsize=3", "--"}},

    // KIRVEN.DAT a character device: not cut, not positioned, its failures by the device rows.
    {"DatFullDevice", k_rec, Dat::full_device, Aim::dat, {}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatNullDevice", k_rec, Dat::null_device, Aim::dat, {}, 0, k_kirven_end, PopAfter::same, DatAfter::same},
    {"DatDeviceWriteDataError", k_rec, Dat::null_device, Aim::dat, {"write:error=EIO"}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatDeviceWriteRefused", k_rec, Dat::null_device, Aim::dat, {"write:error=EACCES"}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatDeviceNotReady", k_rec, Dat::null_device, Aim::dat, {"write:error=ENXIO"}, 24, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatDeviceWriteShort", k_rec, Dat::null_device, Aim::dat, {"write:retval=2"}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
    {"DatDeviceCloseRefused", k_rec, Dat::null_device, Aim::dat, {"close:error=EBADF:when=1"}, 57, k_kirven_close, PopAfter::same, DatAfter::same},
};
// clang-format on

// Names the row in test output, in place of its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string count_text(Pop pop) { return pop == Pop::records ? " 3 " : " 0 "; }

void lay_out(const TempDir& dir, const Row& row) {
    switch (row.pop) {
        case Pop::records:
            write_file(dir / "POP.TXT", k_pop);
            break;
        case Pop::missing:
            break;
        case Pop::zero_device:
            std::filesystem::create_symlink("/dev/zero", dir / "POP.TXT");
            break;
    }
    switch (row.dat) {
        case Dat::old:
            write_file(dir / "KIRVEN.DAT", k_old_dat);
            break;
        case Dat::missing:
            break;
        case Dat::full_device:
            std::filesystem::create_symlink("/dev/full", dir / "KIRVEN.DAT");
            break;
        case Dat::null_device:
            std::filesystem::create_symlink("/dev/null", dir / "KIRVEN.DAT");
            break;
    }
}

std::string expected_output(const Row& row) {
    if (row.first == 0) {
        return normal_output(count_text(row.pop));
    }
    std::string out = row.site.module == &k_poprecs ? k_head : k_head + k_writing;
    out += report(row.first, row.site);
    if (row.second != 0) {
        out += report(row.second, row.site);
    }
    return out;
}

void expect_pop(const TempDir& dir, const Row& row) {
    const auto path = dir / "POP.TXT";
    if (row.pop == Pop::zero_device) {
        EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/zero");
        return;
    }
    const auto bytes = read_file(path);
    switch (row.pop_after) {
        case PopAfter::same:
            EXPECT_EQ(bytes, k_pop) << "POP.TXT changed";
            break;
        case PopAfter::created_empty:
            EXPECT_EQ(bytes, "") << "POP.TXT is not the empty file that the open created";
            break;
        case PopAfter::missing:
            EXPECT_FALSE(bytes.has_value()) << "POP.TXT was created";
            break;
    }
}

void expect_dat(const TempDir& dir, const Row& row) {
    const auto path = dir / "KIRVEN.DAT";
    if (row.dat == Dat::full_device || row.dat == Dat::null_device) {
        EXPECT_EQ(std::filesystem::read_symlink(path), row.dat == Dat::full_device ? "/dev/full" : "/dev/null");
        return;
    }
    const auto bytes = read_file(path);
    const std::string line = count_text(row.pop) + "\r\n";
    switch (row.dat_after) {
        case DatAfter::same:
            if (row.dat == Dat::old) {
                EXPECT_EQ(bytes, k_old_dat) << "KIRVEN.DAT changed";
            } else {
                EXPECT_FALSE(bytes.has_value()) << "KIRVEN.DAT was created";
            }
            break;
        case DatAfter::missing:
            EXPECT_FALSE(bytes.has_value()) << "KIRVEN.DAT was created";
            break;
        case DatAfter::empty:
            EXPECT_EQ(bytes, "");
            break;
        case DatAfter::count_line:
            EXPECT_EQ(bytes, line);
            break;
    }
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, ReportStatusAndFiles) {
    const Row& row = GetParam();
    const bool injected = !row.rules.empty();
    if (injected && !have_strace()) {
        GTEST_SKIP() << "strace is not installed; the injected faults need it";
    }
    if (!row.wrapper.empty() && !have_command(row.wrapper.front())) {
        GTEST_SKIP() << row.wrapper.front() << " is not installed";
    }
    TempDir dir;
    lay_out(dir, row);
    RunOptions options;
    options.cwd = dir.path();
    if (injected) {
        std::vector<std::string> files;
        if (row.aim == Aim::pop) {
            files = {"POP.TXT"};
        } else if (row.aim == Aim::dat) {
            files = {"KIRVEN.DAT"};
        }
        options.wrapper = strace_wrapper(dir, files, row.rules);
    } else {
        options.wrapper = row.wrapper;
    }
    const auto result = run_kirven(options);
    const int status = row.second != 0 ? row.second : row.first;
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_EQ(result.out, expected_output(row));
    expect_pop(dir, row);
    expect_dat(dir, row);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(k_rows),
                         [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

// Real full file systems, in a private mount namespace: a tmpfs mounted on a
// directory of the test, the program run in it, the files copied out before
// the namespace goes.
RunResult run_on_tmpfs(const TempDir& dir, const std::string& mount_options, const std::string& prepare) {
    std::filesystem::create_directory(dir / "mnt");
    std::filesystem::create_directory(dir / "after");
    const std::string script = "mount -t tmpfs -o " + mount_options + " kirven-test \"$1\"/mnt && cd \"$1\"/mnt && " +
                               prepare + " \"$2\"; status=$?; cp -a . \"$1\"/after/; exit $status";
    RunOptions options;
    options.cwd = dir.path();
    return run_command(
        {"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", dir.path(), kirven_binary()}, options);
}

bool can_mount() { return is_root() && have_command("unshare"); }

// No room for the count line once the file is cut: 61, the count file left empty.
TEST(FaultMatrixReal, FullDiskLeavesTheCountFileEmpty) {
    if (!can_mount()) {
        GTEST_SKIP() << "needs root and unshare to mount a tmpfs in a private mount namespace";
    }
    TempDir dir;
    // One page of room, which POP.TXT takes: the count file can be created
    // (an inode) but not written.
    const auto result = run_on_tmpfs(dir, "size=4k", "head -c 4096 /dev/zero | tr '\\0' A > POP.TXT;");
    EXPECT_EQ(result.status, 61) << result.err;
    EXPECT_EQ(result.out, k_head + k_writing + report(61, k_kirven_close));
    EXPECT_EQ(read_file(dir / "after/KIRVEN.DAT"), "");
}

// A directory with no free entry: creating the count file fails, 67, nothing created.
TEST(FaultMatrixReal, FullDirectoryRefusesTheCountFile) {
    if (!can_mount()) {
        GTEST_SKIP() << "needs root and unshare to mount a tmpfs in a private mount namespace";
    }
    TempDir dir;
    // Two inodes: the root directory and POP.TXT.
    const auto result = run_on_tmpfs(dir, "nr_inodes=2", ": > POP.TXT;");
    EXPECT_EQ(result.status, 67) << result.err;
    EXPECT_EQ(result.out, k_head + k_writing + report(67, k_kirven_open));
    EXPECT_FALSE(read_file(dir / "after/KIRVEN.DAT").has_value());
    EXPECT_EQ(read_file(dir / "after/POP.TXT"), "");
}

}  // namespace
}  // namespace kirven::test
