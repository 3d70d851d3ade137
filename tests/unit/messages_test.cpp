// The message table and the report's exact text.
#include "support/messages.h"

#include <gtest/gtest.h>

#include "expected.h"

namespace kirven {
namespace {

constexpr Module k_long{"KIRVEN  ", 0x0F2C};
constexpr Module k_short{"POPRECS ", 0x00A};

TEST(Messages, ReportIsOneLineBetweenTwoLineEnds) {
    EXPECT_EQ(messages::report({63, {&k_short, 0x79}}).view(),
              "\r\nBad record number in module POPRECS  at address 000A:0079\r\n");
    EXPECT_EQ(messages::report({76, {&k_long, 0xBEEF}}).view(),
              "\r\nPath not found in module KIRVEN   at address 0F2C:BEEF\r\n");
}

TEST(Messages, NumberWithoutTextIsUnprintable) {
    // Numbers without a row: the ends of the byte and gaps beside rows (4
    // before 5, 8 after 7, 51 between 50 and 52, 62 between 61 and 63, 77
    // after 76). A new row on one of them takes another gap here.
    for (const int number : {0, 1, 4, 8, 51, 62, 77, 255}) {
        EXPECT_EQ(messages::text_of(static_cast<std::uint8_t>(number)), "Unprintable error") << number;
    }
    EXPECT_EQ(messages::report({200, {&k_short, 1}}).view(),
              "\r\nUnprintable error in module POPRECS  at address 000A:0001\r\n");
}

TEST(Messages, EveryNumberOfTheTable) {
    for (const auto& [number, text] : test::k_messages) {
        EXPECT_EQ(messages::text_of(static_cast<std::uint8_t>(number)), text) << number;
    }
}

TEST(Messages, ConditionsAndRefusals) {
    EXPECT_EQ(messages::report({0, {&k_long, 0x10}, Condition::string_space_corrupt}).view(),
              "\r\nString space corrupt in module KIRVEN   at address 0F2C:0010\r\n");
    EXPECT_EQ(messages::refusal(messages::k_requires_dos).view(), "\r\nRequires DOS 2.10 or later\r\n");
}

}  // namespace
}  // namespace kirven
