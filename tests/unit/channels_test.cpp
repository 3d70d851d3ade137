// The channel operations against the in-memory DOS: the open sequences and
// their error tables, the checks, the record read and the write-out at close.
#include "support/channels.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_dos.h"

namespace kirven::test {
namespace {

using dos::Call;
using dos::Failure;

// Error checks here go through raised_by, which compares the number alone, so one module and one
// call site serve for all the operations.
constexpr Module k_module{"TEST    ", 0x1000};
constexpr CallSite k_site{&k_module, 0x0042};

// Keys into the files of the double. The tests mostly open by a bare name, often in lower case
// ("kirven.dat"), and then look the file up under this full upper-case path, so they also depend
// on how the open resolves the name.
const std::string k_pop = FakeDos::path("POP.TXT");
const std::string k_dat = FakeDos::path("KIRVEN.DAT");

// The error number that an operation raised, or 0.
template <class F>
int raised_by(F&& operation) {
    // Only Raised is caught. Any other exception goes on to the test framework and fails the test,
    // so a 0 means that the operation ran to its end.
    try {
        operation();
    } catch (const Raised& raised) {
        return raised.number;
    }
    return 0;
}

// One row of the open tables. The same test body runs both modes, and a row lists the full
// sequence of DOS calls, so an extra or missing retry fails even when the error number is right.
struct OpenCase {
    const char* name;
    // 'R' or 'O'. The test also derives the file, the channel and the record length from it.
    char mode;
    // Whether the file is there beforehand, holding "old". With false, an open that meets no fault
    // finds it missing and goes on to the create.
    bool exists;
    // Each fault names a kind of call and which call of that kind fails, counted from 1: open 2 is
    // the reopen after a create, but the second access tried when a record open is denied.
    std::vector<FakeDos::Fault> faults;
    // The error number, or 0 where the open must succeed.
    int expected;
    // The DOS calls the open made, by their names.
    std::vector<std::string> calls;
};

// Names the case in test output, in place of its bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

Failure code(std::uint16_t c) { return Failure::error(c); }
// The extended code separates failures that share one error code: access denied on an output open
// gives 75 with 5, but 70 with 0x20 or 0x21. The last two members stay unset here; tests that need
// a short count or a failure at the seek set them on the returned value.
FakeDos::Fault fault(Call call, int n, Failure failure, std::uint8_t extended = 0) {
    return {call, n, failure, extended, std::nullopt, false};
}

// Holds no state of its own. It ties the one test body to two tables, Record for mode 'R' and
// Output for mode 'O'.
class OpenFailures : public ::testing::TestWithParam<OpenCase> {};

// Opens one file under the faults of the row, then checks the error number, the order of the DOS
// calls and, after a failure, that nothing is left open or changed.
TEST_P(OpenFailures, RaiseTheirErrorNumbers) {
    const auto& c = GetParam();
    FakeDos dos;
    const auto& path = c.mode == 'R' ? k_pop : k_dat;
    if (c.exists) {
        // Known contents, so that a failed open which cut or rewrote the file would show.
        dos.files[path].bytes = "old";
    }
    dos.inject(c.faults);
    Channels channels{dos};
    const char* name = c.mode == 'R' ? "POP.TXT" : "kirven.dat";
    const int channel = c.mode == 'R' ? 42 : 6;
    // A record open passes the record length, 363; an output open passes -1, which stands for no
    // length given.
    EXPECT_EQ(raised_by([&] { channels.open(k_site, c.mode, channel, name, c.mode == 'R' ? 363 : -1); }), c.expected);
    std::vector<std::string> calls;
    for (const auto& entry : dos.log) {
        // Cuts a log entry down to what the tables compare. Other entries keep their first word.
        // An open drops its second word, the search starting at 5, just past "open ", so "open X 2
        // again" becomes "open 2 again". An open entry without a second blank would make substr
        // throw.
        calls.push_back(entry.substr(0, entry.find(' ')) +
                        (entry.rfind("open", 0) == 0 ? entry.substr(entry.find(' ', 5)) : ""));
    }
    EXPECT_EQ(calls, c.calls);
    // A failed open must undo itself: the channel stays free and no handle remains, even when the
    // failure comes after the create, as in create_close_fails.
    if (c.expected != 0) {
        EXPECT_FALSE(channels.is_open(channel));
        EXPECT_EQ(dos.open_handles(), 0);
        if (c.exists) {
            // Opening for output does not cut the file; that waits for the first write-out. So the
            // old bytes must survive any failed open in either mode.
            EXPECT_EQ(dos.files[path].bytes, "old");
        }
    }
}

// In record mode this moves the open on to the next access, 2 then 1 then 0, and raises after the
// third. In output mode the first denial ends the open.
const auto k_denied = code(dos::code::access_denied);
// On the first open this leads to the create. From the create itself or from the reopen it is
// error 53.
const auto k_missing = code(dos::code::file_not_found);
// From the create this means that the file has appeared meanwhile, so the open is tried again with
// no close between, as the create gave no handle.
const auto k_exists = code(dos::code::file_exists);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Record, OpenFailures,
    ::testing::Values(
        OpenCase{"exists", 'R', true, {}, 0, {"directory", "open 2", "info"}},
        OpenCase{"missing_is_created", 'R', false, {}, 0, {"directory", "open 2", "create", "close", "open 2 again", "info"}},
        OpenCase{"no_directory", 'R', true, {fault(Call::directory, 1, code(15))}, 68, {"directory"}},
        OpenCase{"path_not_found", 'R', true, {fault(Call::open, 1, code(3))}, 76, {"directory", "open 2"}},
        // Access denied: read/write, write-only, read-only in turn.
        OpenCase{"read_only_file", 'R', true, {fault(Call::open, 1, k_denied)}, 0,
                 {"directory", "open 2", "open 1 again", "info"}},
        OpenCase{"read_only_try", 'R', true, {fault(Call::open, 1, k_denied), fault(Call::open, 2, k_denied)}, 0,
                 {"directory", "open 2", "open 1 again", "open 0 again", "info"}},
        OpenCase{"denied_thrice", 'R', true,
                 {fault(Call::open, 1, k_denied), fault(Call::open, 2, k_denied), fault(Call::open, 3, k_denied, 5)},
                 75, {"directory", "open 2", "open 1 again", "open 0 again"}},
        OpenCase{"sharing_violation", 'R', true,
                 {fault(Call::open, 1, k_denied), fault(Call::open, 2, k_denied), fault(Call::open, 3, k_denied, 0x20)},
                 70, {"directory", "open 2", "open 1 again", "open 0 again"}},
        OpenCase{"lock_violation", 'R', true,
                 {fault(Call::open, 1, k_denied), fault(Call::open, 2, k_denied), fault(Call::open, 3, k_denied, 0x21)},
                 70, {"directory", "open 2", "open 1 again", "open 0 again"}},
        OpenCase{"no_handle", 'R', true, {fault(Call::open, 1, code(4))}, 75, {"directory", "open 2"}},
        OpenCase{"create_full_directory", 'R', false, {fault(Call::create, 1, k_denied, 0x52)}, 67,
                 {"directory", "open 2", "create"}},
        OpenCase{"create_denied", 'R', false, {fault(Call::create, 1, k_denied, 5)}, 75,
                 {"directory", "open 2", "create"}},
        OpenCase{"create_not_found", 'R', false, {fault(Call::create, 1, k_missing)}, 53,
                 {"directory", "open 2", "create"}},
        OpenCase{"create_other", 'R', false, {fault(Call::create, 1, code(4))}, 75, {"directory", "open 2", "create"}},
        OpenCase{"create_close_fails", 'R', false, {fault(Call::close, 1, code(6))}, 75,
                 {"directory", "open 2", "create", "close"}},
        OpenCase{"reopen_not_found", 'R', false, {fault(Call::open, 2, k_missing)}, 53,
                 {"directory", "open 2", "create", "close", "open 2 again"}},
        OpenCase{"reopen_other", 'R', false, {fault(Call::open, 2, code(3))}, 75,
                 {"directory", "open 2", "create", "close", "open 2 again"}},
        OpenCase{"reopen_denied_falls_back", 'R', false, {fault(Call::open, 2, k_denied)}, 0,
                 {"directory", "open 2", "create", "close", "open 2 again", "open 1 again", "info"}},
        // Made by another program after the open found it missing: the
        // create finds it there, and it is opened again.
        OpenCase{"create_finds_it_made", 'R', true,
                 {fault(Call::open, 1, k_missing), fault(Call::create, 1, k_exists)}, 0,
                 {"directory", "open 2", "create", "open 2 again", "info"}},
        OpenCase{"create_finds_it_made_and_gone", 'R', false, {fault(Call::create, 1, k_exists)}, 53,
                 {"directory", "open 2", "create", "open 2 again"}},
        // A critical error goes by the critical-error table.
        OpenCase{"create_write_protected", 'R', false,
                 {fault(Call::create, 1, Failure::critical_error(0, true))}, 70, {"directory", "open 2", "create"}},
        OpenCase{"open_not_ready", 'R', true, {fault(Call::open, 1, Failure::critical_error(2, true))}, 71,
                 {"directory", "open 2"}}),
    [](const auto& test) { return std::string{test.param.name}; });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Output, OpenFailures,
    ::testing::Values(
        OpenCase{"exists", 'O', true, {}, 0, {"directory", "open 1", "info"}},
        OpenCase{"missing_is_created", 'O', false, {}, 0, {"directory", "open 1", "create", "close", "open 1 again", "info"}},
        OpenCase{"no_directory", 'O', true, {fault(Call::directory, 1, code(15))}, 68, {"directory"}},
        OpenCase{"path_not_found", 'O', true, {fault(Call::open, 1, code(3))}, 76, {"directory", "open 1"}},
        OpenCase{"read_only_file", 'O', true, {fault(Call::open, 1, k_denied, 5)}, 75, {"directory", "open 1"}},
        OpenCase{"sharing_violation", 'O', true, {fault(Call::open, 1, k_denied, 0x20)}, 70, {"directory", "open 1"}},
        OpenCase{"lock_violation", 'O', true, {fault(Call::open, 1, k_denied, 0x21)}, 70, {"directory", "open 1"}},
        OpenCase{"no_handle", 'O', true, {fault(Call::open, 1, code(4))}, 67, {"directory", "open 1"}},
        OpenCase{"create_full_directory", 'O', false, {fault(Call::create, 1, k_denied, 0x52)}, 67,
                 {"directory", "open 1", "create"}},
        OpenCase{"create_denied", 'O', false, {fault(Call::create, 1, k_denied, 5)}, 75,
                 {"directory", "open 1", "create"}},
        OpenCase{"create_not_found", 'O', false, {fault(Call::create, 1, k_missing)}, 53,
                 {"directory", "open 1", "create"}},
        OpenCase{"create_other", 'O', false, {fault(Call::create, 1, code(4))}, 67, {"directory", "open 1", "create"}},
        OpenCase{"create_close_sharing", 'O', false, {fault(Call::close, 1, code(6), 0x20)}, 70,
                 {"directory", "open 1", "create", "close"}},
        OpenCase{"reopen_denied", 'O', false, {fault(Call::open, 2, k_denied, 5)}, 75,
                 {"directory", "open 1", "create", "close", "open 1 again"}},
        OpenCase{"reopen_not_found", 'O', false, {fault(Call::open, 2, k_missing)}, 53,
                 {"directory", "open 1", "create", "close", "open 1 again"}},
        OpenCase{"reopen_other", 'O', false, {fault(Call::open, 2, code(4))}, 67,
                 {"directory", "open 1", "create", "close", "open 1 again"}},
        OpenCase{"create_finds_it_made", 'O', true,
                 {fault(Call::open, 1, k_missing), fault(Call::create, 1, k_exists)}, 0,
                 {"directory", "open 1", "create", "open 1 again", "info"}},
        OpenCase{"create_finds_it_made_and_gone", 'O', false, {fault(Call::create, 1, k_exists)}, 53,
                 {"directory", "open 1", "create", "open 1 again"}},
        OpenCase{"create_write_protected", 'O', false,
                 {fault(Call::create, 1, Failure::critical_error(0, true))}, 70, {"directory", "open 1", "create"}}),
    [](const auto& test) { return std::string{test.param.name}; });
// clang-format on

TEST(OpenChecks, ArgumentsThatTheProgramNeverPasses) {
    // Each row breaks one rule or sits just inside its edge; an expected 0 marks the accepted
    // neighbour, such as length 32767 beside 32768.
    struct Case {
        const char* name;
        char mode;
        // 0 and 256 lie just outside the accepted numbers and give 52.
        int channel;
        std::string file;
        // -1 means that no length is given and is accepted. 0, -2 and anything above 32767 give 5.
        int length;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {"channel 0", 'O', 0, "A.DAT", -1, 52},
        {"channel 256", 'O', 256, "A.DAT", -1, 52},
        {"empty name", 'O', 6, "", -1, 52},
        {"wildcard", 'O', 6, "A*.DAT", -1, 64},
        {"question mark", 'R', 42, "A?.DAT", 363, 64},
        {"control character", 'O', 6, "A\x01.DAT", -1, 64},
        {"the last control character", 'O', 6, "A\x1f.DAT", -1, 64},
        {"a blank, the first character past them", 'O', 6, "A B.DAT", -1, 0},
        {"plus", 'O', 6, "A+B", -1, 64},
        {"colon not after a drive", 'O', 6, "AB:C", -1, 64},
        {"bar", 'O', 6, "A|B", -1, 64},
        {"length 0", 'R', 42, "A.DAT", 0, 5},
        {"length -2", 'O', 6, "A.DAT", -2, 5},
        {"length 32767, the longest record", 'R', 42, "A.DAT", 32767, 0},
        {"length 32768", 'R', 42, "A.DAT", 32768, 5},
        {"bad mode", 'X', 6, "A.DAT", -1, 54},
        {"lower-case mode", 'o', 6, "A.DAT", -1, 0},
        {"drive prefix", 'o', 6, "C:A.DAT", -1, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new double and new channels for each row. Several accepted rows open channel 6, and
        // with shared channels the second of them would raise 55 in place of its own result.
        FakeDos dos;
        Channels channels{dos};
        // No file exists beforehand, so a row that expects 0 goes through the create as well.
        EXPECT_EQ(raised_by([&] { channels.open(k_site, c.mode, c.channel, c.file, c.length); }), c.expected) << c.name;
    }
}

// Error 55 has two causes: the channel is in use, or an output open names a file that another
// channel already holds.
TEST(OpenChecks, AlreadyOpen) {
    FakeDos dos;
    Channels channels{dos};
    channels.open(k_site, 'O', 6, "kirven.dat", -1);
    // The channel is what counts here: another mode and another file still give 55.
    EXPECT_EQ(raised_by([&] { channels.open(k_site, 'R', 6, "POP.TXT", 363); }), 55);
    // The same file on another channel, for output.
    EXPECT_EQ(raised_by([&] { channels.open(k_site, 'O', 7, "KIRVEN.DAT", -1); }), 55);
    // Record access makes no such comparison.
    EXPECT_EQ(raised_by([&] { channels.open(k_site, 'R', 8, "kirven.dat", 363); }), 0);
    // The name was given in lower case, but the channel keeps the resolved path. That is why
    // "KIRVEN.DAT" on channel 7 counted as the same file. The refused opens have also left channel
    // 6 as it was.
    EXPECT_EQ(*channels.path_of(6), k_dat);
    // Nor does output to a device, which any number of channels may write.
    dos.files[FakeDos::path("PRINTER")].device = true;
    // Both names resolve to one path, so for a plain file the second open would raise 55. The
    // device flag lifts the comparison.
    EXPECT_EQ(raised_by([&] { channels.open(k_site, 'O', 9, "printer", -1); }), 0);
    EXPECT_EQ(raised_by([&] { channels.open(k_site, 'O', 10, "PRINTER", -1); }), 0);
}

// Fields divide the record buffer from its start, in the order given. The test covers the limits
// on their widths, what they hold after a read, and that a close empties them.
TEST(Fields, WidthsAndModes) {
    FakeDos dos;
    dos.files[k_pop].bytes = "xyz";
    Channels channels{dos};
    channels.open(k_site, 'R', 42, "POP.TXT", 363);
    // Declared after the channels, so destroyed before them; the close of channel 42 below empties
    // the fields while they still exist.
    Field a;
    Field b;
    Field c;
    EXPECT_EQ(raised_by([&] { channels.field(k_site, 42, {{-1, &a}}); }), 5);
    // 363 + 1 is 364, one byte more than the record, and gives 50.
    EXPECT_EQ(raised_by([&] { channels.field(k_site, 42, {{363, &a}, {1, &b}}); }), 50);
    // A channel that is not open gives 54 here, whereas a read or a print on one gives 52.
    EXPECT_EQ(raised_by([&] { channels.field(k_site, 9, {{1, &a}}); }), 54);
    // 1 + 362 + 0 is 363, which fills the record exactly. A width of 0 is allowed.
    EXPECT_EQ(raised_by([&] { channels.field(k_site, 42, {{1, &a}, {362, &b}, {0, &c}}); }), 0);
    // The file holds 3 bytes, "xyz", so record 1 is short: the first field gets 'x', the second
    // starts with 'y' and 'z', and the rest is filled.
    channels.get(k_site, 42, 1);
    EXPECT_EQ(a.first_byte(), static_cast<unsigned>('x'));
    EXPECT_EQ(b.bytes.size(), 362U);
    EXPECT_EQ(static_cast<char>(b.bytes[1]), 'z');
    EXPECT_EQ(b.bytes[2], std::byte{0});  // past the end: zero bytes
    // Fields refer to the record of an open channel, so the close must leave them empty, not
    // holding the last record.
    channels.close(k_site, 42);
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_TRUE(b.bytes.empty());
    channels.open(k_site, 'O', 6, "kirven.dat", -1);
    // An output channel has no record to divide, hence 54 although it is open.
    EXPECT_EQ(raised_by([&] { channels.field(k_site, 6, {{1, &a}}); }), 54);
}

// Covers the range of record numbers, failures of the seek and of the read, and reads on a channel
// of the wrong kind.
TEST(RecordRead, Failures) {
    struct Case {
        const char* name;
        // Counted from 1; a record starts at (record - 1) times the length. For 11,900,000 that is
        // 11,899,999 * 363 = 4,319,699,637, past the 4,294,967,295 that 32 bits can hold, so it
        // gives 63.
        std::int32_t record;
        std::vector<FakeDos::Fault> faults;
        int expected;
        // The record open is then denied read/write and succeeds write-only, so the trouble shows
        // at the get and not at the open.
        bool write_only = false;  // the file may be opened only for writing
        int length = 363;         // the record length
    };
    auto seek_fault = fault(Call::read, 1, code(1));
    // Marks the failure as coming from the positioning before the read. The result is 63, where a
    // failed read itself gives a number such as 75.
    seek_fault.at_seek = true;
    // clang-format off
    const Case cases[] = {
        {"record 0", 0, {}, 63},
        {"record -32768", -32768, {}, 63},
        {"beyond 32 bits", 11'900'000, {}, 63},
        // 255 times 16843009 is 0xFFFFFFFF, the last offset of 32 bits.
        {"at the last offset of 32 bits", 16'843'010, {}, 0, false, 255},
        {"past it", 16'843'011, {}, 63, false, 255},
        {"seek fails", 1, {seek_fault}, 63},
        {"read fails", 1, {fault(Call::read, 1, code(5), 5)}, 75},
        {"read sharing", 1, {fault(Call::read, 1, code(5), 0x20)}, 70},
        {"read lock", 1, {fault(Call::read, 1, code(5), 0x21)}, 70},
        {"read data error", 1, {fault(Call::read, 1, Failure::critical_error(4, true))}, 57},
        {"beyond the end", 5, {}, 0},
        // Opened by the write-only try, the file fails at the first read.
        {"opened only for writing", 1, {}, 75, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDos dos;
        // Three bytes are far less than a record, so a successful read also passes the end of the
        // file. The third member allows writing alone; the last one says that this is not a
        // device.
        dos.files[k_pop] = {"abc", false, c.write_only, false};
        dos.inject(c.faults);
        Channels channels{dos};
        // Outside raised_by on purpose: the faults of these rows concern the read, and an open
        // that raised would fail the test here.
        channels.open(k_site, 'R', 42, "POP.TXT", c.length);
        EXPECT_EQ(raised_by([&] { channels.get(k_site, 42, c.record); }), c.expected) << c.name;
        // A failed read leaves the channel open.
        EXPECT_TRUE(channels.is_open(42)) << c.name;
    }
    // Without any open the read gives 52. On a channel open for output it gives 54, as the channel
    // exists but has no records.
    FakeDos dos;
    Channels channels{dos};
    EXPECT_EQ(raised_by([&] { channels.get(k_site, 42, 1); }), 52);
    channels.open(k_site, 'O', 6, "kirven.dat", -1);
    EXPECT_EQ(raised_by([&] { channels.get(k_site, 6, 1); }), 54);
}

// A device gives what its writer has written so far: a record is read on
// until it is whole, and only the last one, cut short by the device's end,
// is filled with zero bytes.
TEST(RecordRead, DeviceRecordsAreWholeHoweverTheyArrive) {
    // The piece is how much the device gives at a time. The sizes lie around the record length of
    // 363: 362 leaves one byte for a second read, while 364 and 1000 could run into the next
    // record.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{100}, std::size_t{362}, std::size_t{363}, std::size_t{364}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        FakeDos dos;
        const std::string first = "A" + std::string(362, '1');
        const std::string second = "B" + std::string(362, '2');
        // 363 + 363 + 3 bytes: two whole records and the start of a third. The letters and digits
        // differ, so bytes taken from the wrong record would show.
        dos.files[k_pop] = {first + second + "C33", false, false, true, piece};
        // The field outlives the channels, which empty it when they go.
        Field record;
        Channels channels{dos};
        channels.open(k_site, 'R', 42, "POP.TXT", 363);
        channels.field(k_site, 42, {{363, &record}});
        // Takes 363 bytes without asking for the size, which holds because the one field spans the
        // whole record.
        const auto text = [&] { return std::string(reinterpret_cast<const char*>(record.bytes.data()), 363); };
        channels.get(k_site, 42, 1);
        EXPECT_EQ(text(), first);
        channels.get(k_site, 42, 2);
        EXPECT_EQ(text(), second);
        // Three bytes are left, then the device ends: "C33" and 360 zero bytes.
        channels.get(k_site, 42, 3);
        EXPECT_EQ(text(), "C33" + std::string(360, '\0'));
        // Reading on past the end raises nothing and gives a record of zero bytes.
        channels.get(k_site, 42, 4);
        EXPECT_EQ(text(), std::string(363, '\0'));
    }
}

// A device read that fails after part of a record has come: the run ends there.
TEST(RecordRead, DeviceFailureInsideARecord) {
    FakeDos dos;
    // In pieces of 100, a record needs four reads, so the fault on read 2 strikes with 100 bytes
    // already in.
    dos.files[k_pop] = {std::string(363, 'A'), false, false, true, 100};
    dos.inject(fault(Call::read, 2, Failure::critical_error(dos::critical::data_error, false)));
    Channels channels{dos};
    channels.open(k_site, 'R', 42, "POP.TXT", 363);
    // The part already read is not passed off as a short record: the failure raises 57, unlike the
    // end of the device, which fills with zeros.
    EXPECT_EQ(raised_by([&] { channels.get(k_site, 42, 1); }), 57);
}

// The close writes out what is buffered. For a file that is a write of 0 bytes, which cuts the old
// contents, then the data, and after a failed data write a second cut. The rows place a failure at
// each of these steps and at the seek and the close.
TEST(Close, WriteOutFailuresAndWhatTheFileHolds) {
    struct Case {
        const char* name;
        bool device;
        std::vector<FakeDos::Fault> faults;
        int expected;
        // What the file must hold afterwards. A cut that fails leaves the old contents; data that
        // fails leaves nothing, unless the cut after it fails too.
        std::string left;
    };
    // Write 2 is the data, as write 1 is the cut. The empty failure leaves the short count to
    // decide the outcome.
    auto short_write = fault(Call::write, 2, {});
    // 2 of the 5 bytes " 7 \r\n" go out, which leaves " 7" when the later cut is refused.
    short_write.short_count = 2;
    auto nothing_written = fault(Call::write, 2, {});
    // A write that takes no bytes and reports no error is how a full disk appears; it gives 61, as
    // a partial write does.
    nothing_written.short_count = 0;
    auto device_short = fault(Call::write, 1, {});
    device_short.short_count = 2;
    // A device has no pending cut: its one write is the data.
    auto device_nothing = fault(Call::write, 1, {});
    device_nothing.short_count = 0;
    // clang-format off
    const Case cases[] = {
        {"written", false, {}, 0, " 7 \r\n"},
        {"cut refused", false, {fault(Call::write, 1, code(5), 5)}, 75, "old contents"},
        {"cut sharing", false, {fault(Call::write, 1, code(5), 0x21)}, 70, "old contents"},
        {"cut write protected", false, {fault(Call::write, 1, Failure::critical_error(0, true))}, 70, "old contents"},
        {"data refused", false, {fault(Call::write, 2, code(5), 5)}, 75, ""},
        // Part of a number would read as another number: cut back to nothing.
        {"data short", false, {short_write}, 61, ""},
        // The number comes from the write's failure, not from the cut after it.
        {"data locked, the cut after it refused", false,
         {fault(Call::write, 2, code(5), 0x21), fault(Call::write, 3, code(5), 5)}, 70, ""},
        {"data short, the cut after it refused", false, {short_write, fault(Call::write, 3, code(5), 5)}, 61, " 7"},
        {"disk full", false, {nothing_written}, 61, ""},
        {"data not ready", false, {fault(Call::write, 2, Failure::critical_error(2, true))}, 71, ""},
        {"seek fails", false, {fault(Call::seek, 1, code(1))}, 63, " 7 \r\n"},
        {"close fails", false, {fault(Call::close, 1, code(6), 5)}, 75, " 7 \r\n"},
        {"close sharing", false, {fault(Call::close, 1, code(6), 0x20)}, 70, " 7 \r\n"},
        {"device written", true, {}, 0, ""},
        {"device takes nothing", true, {device_nothing}, 57, "old contents"},
        {"device write fails", true, {fault(Call::write, 1, code(5))}, 57, "old contents"},
        // (the double writes a device over its old bytes: nothing cut)
        {"device write short", true, {device_short}, 57, " 7d contents"},
        {"device not ready", true, {fault(Call::write, 1, Failure::critical_error(2, false))}, 24, "old contents"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDos dos;
        dos.files[k_dat] = {"old contents", false, false, c.device};
        dos.inject(c.faults);
        Channels channels{dos};
        channels.open(k_site, 'O', 6, "kirven.dat", -1);
        // Five bytes do not fill the buffer, so no write happens yet and the write faults wait for
        // the close.
        channels.put(k_site, 6, " 7 \r\n");
        EXPECT_EQ(raised_by([&] { channels.close(k_site, 6); }), c.expected) << c.name;
        // The channel and its handle are given up even when the close raises, so a later close has
        // nothing left to write out again.
        EXPECT_FALSE(channels.is_open(6)) << c.name;
        EXPECT_EQ(dos.open_handles(), 0) << c.name;
        // The row for a device written in full gives no contents to compare, so it is passed over
        // here.
        if (!c.device || c.expected != 0) {
            EXPECT_EQ(dos.files[k_dat].bytes, c.left) << c.name;
        }
        if (c.device) {
            // A device is never cut nor positioned.
            EXPECT_EQ(std::count_if(dos.log.begin(), dos.log.end(),
                                    [](const std::string& e) { return e == "write 0" || e.starts_with("seek"); }),
                      0)
                << c.name;
        }
    }
}

// A refused write of the count file's last bytes, after a full buffer went
// out: the file is cut back to nothing, not left with the first 512 bytes.
TEST(Close, RefusedWriteAfterAFullBufferLeavesNothing) {
    FakeDos dos;
    dos.files[k_dat].bytes = "old contents";
    // Write 1 is the cut, write 2 the full 512 bytes, and write 3 the remaining 600 - 512 = 88,
    // which is refused.
    dos.inject(fault(Call::write, 3, code(5), 5));
    Channels channels{dos};
    channels.open(k_site, 'O', 6, "kirven.dat", -1);
    channels.put(k_site, 6, std::string(600, 'n'));
    // The full buffer has gone out during the put, before any close; the old contents were cut
    // ahead of it.
    EXPECT_EQ(dos.files[k_dat].bytes, std::string(512, 'n'));
    EXPECT_EQ(raised_by([&] { channels.close(k_site, 6); }), 75);
    EXPECT_EQ(dos.files[k_dat].bytes, "");
    EXPECT_FALSE(channels.is_open(6));
    EXPECT_EQ(dos.open_handles(), 0);
}

// Closing is harmless for a channel that is not open, and even for 300, a number that an open
// would refuse. Neither reaches DOS.
TEST(Close, ChannelNotOpenIsPassedOver) {
    FakeDos dos;
    Channels channels{dos};
    EXPECT_EQ(raised_by([&] { channels.close(k_site, 6); }), 0);
    EXPECT_EQ(raised_by([&] { channels.close(k_site, 300); }), 0);
    EXPECT_TRUE(dos.log.empty());
}

TEST(Print, BufferIsWrittenOutWhenFullAndCutOnce) {
    FakeDos dos;
    // Longer than the new 1100 bytes, so without the cut 900 old bytes would remain behind them.
    dos.files[k_dat].bytes = std::string(2000, 'o');
    Channels channels{dos};
    channels.open(k_site, 'O', 6, "kirven.dat", -1);
    channels.put(k_site, 6, std::string(1100, 'n'));
    channels.close(k_site, 6);
    EXPECT_EQ(dos.files[k_dat].bytes, std::string(1100, 'n'));
    std::vector<std::string> writes;
    for (const auto& entry : dos.log) {
        if (entry.rfind("write", 0) == 0) {
            writes.push_back(entry);
        }
    }
    // 1100 is 512 + 512 + 76. The cut comes once, ahead of the first data; a second one between
    // the buffers would lose what was already written. The 76 bytes go out at the close.
    EXPECT_EQ(writes, (std::vector<std::string>{"write 0", "write 512", "write 512", "write 76"}));
}

// An unopened channel gives 52, and so does channel 0. A channel open for records gives 54, since
// printing needs one open for output.
TEST(Print, ChecksTheChannel) {
    FakeDos dos;
    dos.files[k_pop].bytes = "";
    Channels channels{dos};
    EXPECT_EQ(raised_by([&] { channels.check_printable(k_site, 6); }), 52);
    EXPECT_EQ(raised_by([&] { channels.check_printable(k_site, 0); }), 52);
    channels.open(k_site, 'R', 42, "POP.TXT", 363);
    EXPECT_EQ(raised_by([&] { channels.check_printable(k_site, 42); }), 54);
}

}  // namespace
}  // namespace kirven::test
