// The critical-error table, row by row, and the rule for failed file calls.
#include "support/failures.h"

#include <gtest/gtest.h>

#include "fake_dos.h"

namespace kirven::test {
namespace {

TEST(CriticalErrors, TableFirstRowThatFits) {
    struct Case {
        std::uint8_t code;
        bool disk;
        std::uint8_t extended;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {0x02, true, 0x20, 70},   // a sharing violation wins over every code
        {0x04, false, 0x21, 70},  // and a lock violation
        {0x00, true, 0, 70},      // write-protected
        {0x01, true, 0, 68},      // unknown unit
        {0x09, false, 0, 27},     // out of paper
        {0x0A, false, 0, 25},     // write fault
        {0x02, false, 0, 24},     // not ready, character device
        {0x0C, false, 0, 57},     // any other code, character device
        {0x07, false, 0, 57},
        {0x02, true, 0, 71},      // drive not ready
        {0x07, true, 0, 72},      // unknown media
        {0x03, true, 0, 57},      // the other disk codes
        {0x04, true, 0, 57},
        {0x05, true, 0, 57},
        {0x06, true, 0, 57},
        {0x08, true, 0, 57},
        {0x0B, true, 0, 57},
        {0x0C, true, 0, 57},
    };
    // clang-format on
    for (const auto& c : cases) {
        FakeDos dos;
        dos.inject(dos::Call::open, 1, dos::Failure::critical_error(c.code, c.disk), c.extended);
        (void)dos.open("X", dos::Access::read, dos::Try::first);
        EXPECT_EQ(failures::critical_number(dos, dos::Failure::critical_error(c.code, c.disk)), c.expected)
            << static_cast<int>(c.code) << (c.disk ? " disk" : " device");
        EXPECT_EQ(dos.disk_resets, c.code == 0x00 ? 1 : 0);
    }
}

// The sharing test asks for the extended error from DOS 3.0 on, which has it.
TEST(CriticalErrors, NoSharingTestBeforeDos3) {
    struct Case {
        dos::Version version;
        int critical = 0;  // a drive not ready whose extended error is a sharing violation
        int other = 0;     // access denied, the same extended error
    };
    const Case cases[] = {{{2, 11}, 71, 75}, {{3, 0}, 70, 70}};
    for (const auto& c : cases) {
        FakeDos dos;
        dos.dos_version = c.version;
        dos.inject(dos::Call::open, 1, dos::Failure::error(5), 0x20);
        (void)dos.open("X", dos::Access::read, dos::Try::first);
        EXPECT_EQ(failures::critical_number(dos, dos::Failure::critical_error(2, true)), c.critical);
        EXPECT_EQ(failures::io_number(dos, dos::Failure::error(5), failures::Unit::disk), c.other);
    }
}

TEST(FailedFileCalls, DeviceOrDisk) {
    FakeDos dos;
    EXPECT_EQ(failures::io_number(dos, dos::Failure::error(5), failures::Unit::device), 57);
    EXPECT_EQ(failures::io_number(dos, dos::Failure::error(5), failures::Unit::disk), 75);
    EXPECT_EQ(failures::short_write_number(failures::Unit::device), 57);
    EXPECT_EQ(failures::short_write_number(failures::Unit::disk), 61);
}

}  // namespace
}  // namespace kirven::test
