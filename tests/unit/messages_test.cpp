// The message table and the report's exact text.
#include "support/messages.h"

#include <gtest/gtest.h>

#include "expected.h"

namespace kirven {
namespace {

constexpr Module k_long{"KIRVEN  ", 0x0F2C};
// Names carry their blanks up to eight characters, and the report prints them as they stand: one
// blank here plus the separator gives two before "at", KIRVEN gives three. Segment 0x00A must come
// out as 000A, padded to four digits.
constexpr Module k_short{"POPRECS ", 0x00A};

TEST(Messages, ReportIsOneLineBetweenTwoLineEnds) {
    EXPECT_EQ(messages::report({63, {&k_short, 0x79}}).view(),
              "\r\n" + std::string{test::message_of(63)} + " in module POPRECS  at address 000A:0079\r\n");
    EXPECT_EQ(messages::report({76, {&k_long, 0xBEEF}}).view(),
              "\r\n" + std::string{test::message_of(76)} + " in module KIRVEN   at address 0F2C:BEEF\r\n");
}

// Both ways, over every number: a number of the tests' copy has its text,
// any other number (a row missing from the copy, or one too many in the
// table) is "Unprintable error".
TEST(Messages, EveryNumberHasTheCopysTextOrNone) {
    for (int number = 0; number <= 255; ++number) {
        const auto copy = test::message_of(number);
        EXPECT_EQ(messages::text_of(static_cast<std::uint8_t>(number)), copy == "?" ? test::k_text_unprintable : copy)
            << "number " << number
            << ": the table (support/messages.cpp) and the tests' copy (tests/support/texts.sh) differ";
    }
    EXPECT_EQ(messages::report({200, {&k_short, 1}}).view(),
              "\r\n" + std::string{test::k_text_unprintable} + " in module POPRECS  at address 000A:0001\r\n");
}

TEST(Messages, ConditionsAndRefusals) {
    EXPECT_EQ(messages::report({0, {&k_long, 0x10}, Condition::string_space_corrupt}).view(),
              "\r\n" + std::string{test::k_text_string_space} + " in module KIRVEN   at address 0F2C:0010\r\n");
    EXPECT_EQ(messages::refusal(messages::k_requires_dos).view(), test::refusal_line(test::k_text_requires_dos));
}

}  // namespace
}  // namespace kirven
