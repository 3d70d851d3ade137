// The fault matrix: every row of the failure tables of the open, the record
// read, the close and the count file's write-out, and of the critical-error
// table, made on the real binary by failing one system call with strace's
// injection. Each row names the call, the fault, and what the user gets: the
// exit status, standard output up to and including the report, and what
// POP.TXT and KIRVEN.DAT hold afterwards. The faults that the system makes
// for real (a device that refuses the write, a file-size limit, a full file
// system) are blackbox_faults_test.cpp's.
#include <filesystem>

#include "fault_support.h"

namespace kirven::test {
namespace {

using namespace fault;
using namespace program::sites;

// The files before the run.
enum class Pop : std::uint8_t { records, missing, zero_device };
enum class Dat : std::uint8_t { old, missing, null_device };
// Which file strace's rules are aimed at (none: every call, as for getcwd).
enum class Aim : std::uint8_t { pop, dat, none };
// The files after the run; `created` is the empty file that the open made.
enum class PopAfter : std::uint8_t { same, created, missing };
enum class DatAfter : std::uint8_t { same, missing, empty, count_line };

struct Row {
    const char* name = "";
    Pop pop = Pop::records;
    Dat dat = Dat::old;
    Aim aim = Aim::pop;
    std::vector<std::string> rules = {};  // strace -e inject= rules
    int first = 0;                        // the report's error number; 0 for the normal end
    CallSite site = k_kirven_end;         // where the report points
    PopAfter pop_after = PopAfter::same;
    DatAfter dat_after = DatAfter::same;
    int second = 0;  // the number of the program end's second report, if one follows

    // The program end's close fails too, by one more rule: a second report.
    [[nodiscard]] Row then(const std::string& rule, int number) const {
        Row row = *this;
        row.rules.push_back(rule);
        row.second = number;
        return row;
    }
    // POP.TXT is something else before the run.
    [[nodiscard]] Row with(Pop before) const {
        Row row = *this;
        row.pop = before;
        return row;
    }
};

// No strace rule: the run as the files laid out make it.
const std::string k_no_fault;

std::vector<std::string> rules_of(const std::string& rule) {
    return rule.empty() ? std::vector<std::string>{} : std::vector<std::string>{rule};
}

// The kinds of row. Each takes the row's name, the strace rule, the report's
// error number and where it points, and what differs afterwards; the kind
// says what the files are before the run and at which one the rule is aimed.
// Unless a kind says otherwise, POP.TXT holds its records, KIRVEN.DAT an old
// count, and both are left as they were.

// A fault in POP.TXT's calls.
Row pop_fault(const char* name, const std::string& rule, int first, CallSite site) {
    return {.name = name, .aim = Aim::pop, .rules = rules_of(rule), .first = first, .site = site};
}
// POP.TXT missing: a fault in the calls that make it, and what is there afterwards.
Row pop_missing(const char* name, const std::string& rule, int first, CallSite site, PopAfter after) {
    return {.name = name,
            .pop = Pop::missing,
            .aim = Aim::pop,
            .rules = rules_of(rule),
            .first = first,
            .site = site,
            .pop_after = after};
}
// POP.TXT a character device (/dev/zero).
Row pop_device(const char* name, const std::string& rule, int first, CallSite site) {
    return {
        .name = name, .pop = Pop::zero_device, .aim = Aim::pop, .rules = rules_of(rule), .first = first, .site = site};
}
// A fault in KIRVEN.DAT's calls, and what it holds afterwards.
Row dat_fault(const char* name, const std::string& rule, int first, CallSite site, DatAfter after) {
    return {.name = name, .aim = Aim::dat, .rules = rules_of(rule), .first = first, .site = site, .dat_after = after};
}
// KIRVEN.DAT missing: a fault in the calls that make it, and what is there afterwards.
Row dat_missing(const char* name, const std::string& rule, int first, CallSite site, DatAfter after) {
    return {.name = name,
            .dat = Dat::missing,
            .aim = Aim::dat,
            .rules = rules_of(rule),
            .first = first,
            .site = site,
            .dat_after = after};
}
// KIRVEN.DAT a character device (/dev/null), which stays what it is.
Row dat_device(const char* name, const std::string& rule, int first, CallSite site) {
    return {
        .name = name, .dat = Dat::null_device, .aim = Aim::dat, .rules = rules_of(rule), .first = first, .site = site};
}
// A failing getcwd, aimed at no file.
Row cwd_fault(const char* name, const std::string& rule, int first, CallSite site) {
    return {.name = name, .aim = Aim::none, .rules = rules_of(rule), .first = first, .site = site};
}
// A fault that the run gets round: the normal end, the count line written to KIRVEN.DAT.
Row ends_normally(const char* name, Aim aim, const std::string& rule) {
    return {.name = name,
            .aim = aim,
            .rules = rules_of(rule),
            .first = 0,
            .site = k_kirven_end,
            .dat_after = DatAfter::count_line};
}

// Three valid records and a stop record: a count of 3.
const std::string k_pop = records(3) + records(1, '\x1f');
// An old count file longer than the channel buffer.
const std::string k_old_dat = std::string(600, 'x') + "\r\n";

// clang-format off
const Row k_rows[] = {
    // POP.TXT: the open (read/write, then write-only, then read-only while access is denied).
    pop_fault("PopOpenPathNotFound",         "openat:error=ENOTDIR:when=1",      76, k_poprecs_open),
    pop_fault("PopOpenNameTooLong",          "openat:error=ENAMETOOLONG:when=1", 76, k_poprecs_open),
    // Only the write-only try is granted: the first read fails.
    pop_fault("PopOpenDeniedFirstTry",       "openat:error=EACCES:when=1",       75, k_poprecs_get),
    // Read-only is granted: the count goes on as for any file.
    ends_normally("PopOpenDeniedTwoTries",       Aim::pop, "openat:error=EACCES:when=1..2"),
    pop_fault("PopOpenDeniedAllTries",       "openat:error=EACCES",              75, k_poprecs_open),
    // An operation not permitted (an immutable file) is access denied too.
    pop_fault("PopOpenNotPermittedFirstTry", "openat:error=EPERM:when=1",        75, k_poprecs_get),
    ends_normally("PopOpenNotPermittedTwoTries", Aim::pop, "openat:error=EPERM:when=1..2"),
    pop_fault("PopOpenNotPermitted",         "openat:error=EPERM",               75, k_poprecs_open),
    pop_fault("PopOpenSharingViolation",     "openat:error=ETXTBSY",             70, k_poprecs_open),
    pop_fault("PopOpenLockViolation",        "openat:error=EAGAIN",              70, k_poprecs_open),
    // The system refuses the first try for a lock or a lease that is gone
    // by the next: the first try decides the open (tried afresh, the
    // write-only try would open it, and its first read would fail with 75).
    pop_fault("PopOpenLockGoneAtTheNextTry", "openat:error=EAGAIN:when=1",       70, k_poprecs_open),
    pop_fault("PopOpenNoHandleLeft",         "openat:error=EMFILE:when=1",       75, k_poprecs_open),
    pop_fault("PopOpenSystemTableFull",      "openat:error=ENFILE:when=1",       75, k_poprecs_open),
    pop_fault("PopOpenDataError",            "openat:error=EIO:when=1",          57, k_poprecs_open),
    pop_fault("PopOpenNotReady",             "openat:error=ENOMEDIUM:when=1",    71, k_poprecs_open),
    pop_fault("PopOpenUnknownMedia",         "openat:error=EMEDIUMTYPE:when=1",  72, k_poprecs_open),
    // A write-protected disk, as the system says when asked whether POP.TXT
    // may be opened for reading and writing: opened read-only, and counting
    // needs no write.
    ends_normally("PopOpenWriteProtected",       Aim::pop, "faccessat2:error=EROFS:when=1"),
    cwd_fault("PopDirectoryUnreadable", "getcwd:error=ENOENT:when=1", 68, k_poprecs_open),
    // POP.TXT missing: the system, asked whether it may be opened, says it is
    // missing; create (openat 1), close (1), open again (openat 2).
    pop_missing("PopCreateDirectoryFull",   "openat:error=ENOSPC:when=1",  67, k_poprecs_open, PopAfter::missing),
    pop_missing("PopCreateQuotaFull",       "openat:error=EDQUOT:when=1",  67, k_poprecs_open, PopAfter::missing),
    pop_missing("PopCreateDenied",          "openat:error=EACCES:when=1",  75, k_poprecs_open, PopAfter::missing),
    pop_missing("PopCreateNotFound",        "openat:error=ENOENT:when=1",  53, k_poprecs_open, PopAfter::missing),
    pop_missing("PopCreateNoHandleLeft",    "openat:error=EMFILE:when=1",  75, k_poprecs_open, PopAfter::missing),
    pop_missing("PopCreateWriteProtected",  "openat:error=EROFS:when=1",   70, k_poprecs_open, PopAfter::missing),
    // POP.TXT there after all (made after the open found it missing): the create says it
    // exists, the open is tried again.
    ends_normally("PopCreateFindsItMade",        Aim::pop, "openat:error=ENOENT:when=1"),
    pop_missing("PopCreatedCloseDataError", "close:error=EIO:when=1",      57, k_poprecs_open, PopAfter::created),
    pop_missing("PopCreatedCloseRefused",   "close:error=EBADF:when=1",    75, k_poprecs_open, PopAfter::created),
    pop_missing("PopCreatedCloseLocked",    "close:error=EAGAIN:when=1",   70, k_poprecs_open, PopAfter::created),
    pop_missing("PopReopenNotFound",        "openat:error=ENOENT:when=2",  53, k_poprecs_open, PopAfter::created),
    pop_missing("PopReopenDenied",          "openat:error=EACCES:when=2",  75, k_poprecs_get,  PopAfter::created),
    pop_missing("PopReopenNoHandleLeft",    "openat:error=EMFILE:when=2",  75, k_poprecs_open, PopAfter::created),
    // After the create, "path not found" is any other code.
    pop_missing("PopReopenPathNotFound",    "openat:error=ENOTDIR:when=2", 75, k_poprecs_open, PopAfter::created),

    // POP.TXT: the record read, one positioned read per record; record 2 fails.
    pop_fault("PopSeekFails",                "pread64:error=EINVAL:when=2",      63, k_poprecs_get),
    pop_fault("PopSeekBeyondRange",          "pread64:error=EOVERFLOW:when=2",   63, k_poprecs_get),
    pop_fault("PopReadLocked",               "pread64:error=EAGAIN:when=2",      70, k_poprecs_get),
    pop_fault("PopReadRefused",              "pread64:error=EACCES:when=2",      75, k_poprecs_get),
    pop_fault("PopReadDataError",            "pread64:error=EIO:when=2",         57, k_poprecs_get),
    pop_fault("PopReadNotReady",             "pread64:error=ENOMEDIUM:when=2",   71, k_poprecs_get),
    pop_fault("PopReadNoSuchDevice",         "pread64:error=ENXIO:when=2",       71, k_poprecs_get),
    pop_fault("PopReadUnknownMedia",         "pread64:error=EMEDIUMTYPE:when=2", 72, k_poprecs_get),
    pop_fault("PopReadWriteProtected",       "pread64:error=EROFS:when=2",       70, k_poprecs_get),
    // POP.TXT: the close of channel 42.
    pop_fault("PopCloseDataError",           "close:error=EIO:when=1",           57, k_poprecs_close),
    pop_fault("PopCloseRefused",             "close:error=EBADF:when=1",         75, k_poprecs_close),
    pop_fault("PopCloseLocked",              "close:error=EAGAIN:when=1",        70, k_poprecs_close),
    // POP.TXT a character device (/dev/zero): read without positioning, its failures by the device rows.
    ends_normally("PopDeviceCounts",             Aim::pop, k_no_fault).with(Pop::zero_device),
    pop_device("PopDeviceReadDataError", "read:error=EIO:when=1",         57, k_poprecs_get),
    pop_device("PopDeviceReadRefused",   "read:error=EACCES:when=1",      57, k_poprecs_get),
    pop_device("PopDeviceNotReady",      "read:error=ENXIO:when=1",       24, k_poprecs_get),
    pop_device("PopDeviceNoMedium",      "read:error=ENOMEDIUM:when=1",   24, k_poprecs_get),
    pop_device("PopDeviceUnknownMedia",  "read:error=EMEDIUMTYPE:when=1", 57, k_poprecs_get),
    pop_device("PopDeviceCloseRefused",  "close:error=EBADF:when=1",      57, k_poprecs_close),
    pop_device("PopDeviceCloseNotReady", "close:error=ENXIO:when=1",      24, k_poprecs_close),
    // A read fails and leaves channel 42 open; the program end's close fails too: a second report, same place.
    pop_fault("EndCloseFailsAfterReadError", "pread64:error=EIO:when=1",         57, k_poprecs_get)
        .then("close:error=EIO:when=1", 57),
    pop_fault("EndCloseRefusedAfterLock",    "pread64:error=EAGAIN:when=1",      70, k_poprecs_get)
        .then("close:error=EBADF:when=1", 75),
    pop_device("EndCloseFailsOnDevice",  "read:error=EIO:when=1",         57, k_poprecs_get)
        .then("close:error=ENXIO:when=1", 24),

    // KIRVEN.DAT: the output open (write-only) of an existing count file, which it leaves unchanged.
    cwd_fault("DatDirectoryUnreadable", "getcwd:error=ENOENT:when=2", 68, k_kirven_open),
    dat_fault("DatOpenPathNotFound",     "openat:error=ENOTDIR:when=1",     76, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenDenied",           "openat:error=EACCES:when=1",      75, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenNotPermitted",     "openat:error=EPERM:when=1",       75, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenSharingViolation", "openat:error=ETXTBSY:when=1",     70, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenLockViolation",    "openat:error=EAGAIN:when=1",      70, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenNoHandleLeft",     "openat:error=EMFILE:when=1",      67, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenDataError",        "openat:error=EIO:when=1",         57, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenNotReady",         "openat:error=ENOMEDIUM:when=1",   71, k_kirven_open,  DatAfter::same),
    dat_fault("DatOpenUnknownMedia",     "openat:error=EMEDIUMTYPE:when=1", 72, k_kirven_open,  DatAfter::same),
    // A write-protected disk: the open succeeds read-only and the cutting write fails.
    dat_fault("DatWriteProtected",       "openat:error=EROFS:when=1",       70, k_kirven_close, DatAfter::same),
    // KIRVEN.DAT missing: open fails with "not found" (1), create (2), close (1), open again (3).
    dat_missing("DatCreateDirectoryFull",    "openat:error=ENOSPC:when=2",  67, k_kirven_open, DatAfter::missing),
    dat_missing("DatCreateDenied",           "openat:error=EACCES:when=2",  75, k_kirven_open, DatAfter::missing),
    dat_missing("DatCreateNotFound",         "openat:error=ENOENT:when=2",  53, k_kirven_open, DatAfter::missing),
    dat_missing("DatCreateNoHandleLeft",     "openat:error=EMFILE:when=2",  67, k_kirven_open, DatAfter::missing),
    dat_missing("DatCreateWriteProtected",   "openat:error=EROFS:when=2",   70, k_kirven_open, DatAfter::missing),
    // KIRVEN.DAT made after the open found it missing: the create says it exists, and the
    // open that follows finds it and writes it, as DOS's create would have.
    ends_normally("DatCreateFindsItMade",        Aim::dat, "openat:error=ENOENT:when=1"),
    dat_missing("DatCreatedCloseDataError",  "close:error=EIO:when=1",      57, k_kirven_open, DatAfter::empty),
    dat_missing("DatCreatedCloseRefused",    "close:error=EBADF:when=1",    75, k_kirven_open, DatAfter::empty),
    dat_missing("DatCreatedCloseLocked",     "close:error=EAGAIN:when=1",   70, k_kirven_open, DatAfter::empty),
    dat_missing("DatReopenNotFound",         "openat:error=ENOENT:when=3",  53, k_kirven_open, DatAfter::empty),
    dat_missing("DatReopenDenied",           "openat:error=EACCES:when=3",  75, k_kirven_open, DatAfter::empty),
    dat_missing("DatReopenSharingViolation", "openat:error=ETXTBSY:when=3", 70, k_kirven_open, DatAfter::empty),
    dat_missing("DatReopenNoHandleLeft",     "openat:error=EMFILE:when=3",  67, k_kirven_open, DatAfter::empty),

    // KIRVEN.DAT: the close. The cut (lseek to find the position, ftruncate) leaves the old contents...
    dat_fault("DatCutPositionFails",     "lseek:error=EINVAL:when=1",       75, k_kirven_close, DatAfter::same),
    dat_fault("DatCutRefused",           "ftruncate:error=EACCES",          75, k_kirven_close, DatAfter::same),
    dat_fault("DatCutLocked",            "ftruncate:error=EAGAIN",          70, k_kirven_close, DatAfter::same),
    dat_fault("DatCutDataError",         "ftruncate:error=EIO",             57, k_kirven_close, DatAfter::same),
    dat_fault("DatCutWriteProtected",    "ftruncate:error=EROFS",           70, k_kirven_close, DatAfter::same),
    dat_fault("DatCutNotReady",          "ftruncate:error=ENXIO",           71, k_kirven_close, DatAfter::same),
    // ... the data write after it leaves the file cut to length 0 ...
    dat_fault("DatWriteRefused",         "write:error=EACCES",              75, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteLocked",          "write:error=EAGAIN",              70, k_kirven_close, DatAfter::empty),
    // (an injected count is returned without the call running: nothing is written)
    dat_fault("DatWriteShort",           "write:retval=2",                  61, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteNothing",         "write:retval=0",                  61, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteDiskFull",        "write:error=ENOSPC",              61, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteQuotaFull",       "write:error=EDQUOT",              61, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteFileTooLarge",    "write:error=EFBIG",               61, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteDataError",       "write:error=EIO",                 57, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteNotReady",        "write:error=ENOMEDIUM",           71, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteUnknownMedia",    "write:error=EMEDIUMTYPE",         72, k_kirven_close, DatAfter::empty),
    dat_fault("DatWriteProtectedMidway", "write:error=EROFS",               70, k_kirven_close, DatAfter::empty),
    // ... and the seek to the end and the close come after the count line is in the file.
    dat_fault("DatSeekEndFails",         "lseek:error=EINVAL:when=2",       63, k_kirven_close, DatAfter::count_line),
    dat_fault("DatSeekEndDataError",     "lseek:error=EIO:when=2",          57, k_kirven_close, DatAfter::count_line),
    // The end's offset must fit in 32 bits: the last one that does, and the first that does not.
    ends_normally("DatSeekEndAtTheLastOffset",   Aim::dat, "lseek:retval=4294967295:when=2"),
    dat_fault("DatSeekEndPastTheLastOffset", "lseek:retval=4294967296:when=2", 63, k_kirven_close, DatAfter::count_line),
    dat_fault("DatCloseDataError",       "close:error=EIO:when=1",          57, k_kirven_close, DatAfter::count_line),
    dat_fault("DatCloseRefused",         "close:error=EBADF:when=1",        75, k_kirven_close, DatAfter::count_line),
    dat_fault("DatCloseLocked",          "close:error=EAGAIN:when=1",       70, k_kirven_close, DatAfter::count_line),

    // KIRVEN.DAT a character device: not cut, not positioned, its failures by the device rows.
    dat_device("DatDeviceWriteDataError", "write:error=EIO",          57, k_kirven_close),
    dat_device("DatDeviceWriteRefused",   "write:error=EACCES",       57, k_kirven_close),
    dat_device("DatDeviceNotReady",       "write:error=ENXIO",        24, k_kirven_close),
    dat_device("DatDeviceWriteShort",     "write:retval=2",           57, k_kirven_close),
    dat_device("DatDeviceCloseRefused",   "close:error=EBADF:when=1", 57, k_kirven_close),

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
        case PopAfter::created:
            EXPECT_EQ(bytes, "") << "POP.TXT is not the empty file that the open created";
            break;
        case PopAfter::missing:
            EXPECT_FALSE(bytes.has_value()) << "POP.TXT was created";
            break;
    }
}

void expect_dat(const TempDir& dir, const Row& row) {
    const auto path = dir / "KIRVEN.DAT";
    if (row.dat == Dat::null_device) {
        EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/null");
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

}  // namespace
}  // namespace kirven::test
