// The message table and the report's exact text.
#include "support/messages.h"

#include <gtest/gtest.h>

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
    for (const int number : {0, 1, 4, 8, 51, 62, 77, 255}) {
        EXPECT_EQ(messages::text_of(static_cast<std::uint8_t>(number)), "Unprintable error") << number;
    }
    EXPECT_EQ(messages::report({200, {&k_short, 1}}).view(),
              "\r\nUnprintable error in module POPRECS  at address 000A:0001\r\n");
}

TEST(Messages, EveryNumberOfTheTable) {
    const std::pair<int, std::string_view> table[] = {
        {5, "Illegal function call"},   {6, "Overflow"},        {7, "Out of memory"},
        {11, "Division by zero"},       {24, "Device timeout"}, {25, "Device fault"},
        {27, "Out of paper"},           {50, "FIELD overflow"}, {52, "Bad file name or number"},
        {53, "File not found"},         {54, "Bad file mode"},  {55, "File already open"},
        {57, "Device I/O error"},       {61, "Disk full"},      {63, "Bad record number"},
        {64, "Bad file name"},          {67, "Too many files"}, {68, "Device unavailable"},
        {70, "Permission denied"},      {71, "Disk not ready"}, {72, "Disk-media error"},
        {75, "Path/File access error"}, {76, "Path not found"},
    };
    for (const auto& [number, text] : table) {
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
