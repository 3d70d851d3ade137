// The screen model's printing rules, as tables of cases.
#include "support/screen.h"

#include <gtest/gtest.h>

#include "expected.h"
#include "support/number_text.h"

namespace kirven {
namespace {

struct Step {
    std::string item;
    bool line_end;
};

struct Case {
    const char* name;
    int columns;
    int rows;
    std::vector<Step> steps;
    std::vector<std::string> expected_rows;  // rows 1.. ; rows not given are blank
    int cursor_row;
    int cursor_column;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ScreenRules : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenRules, PlacesEveryItem) {
    const auto& c = GetParam();
    Screen screen{c.columns, c.rows};
    for (const auto& step : c.steps) {
        screen.print(step.item, step.line_end);
    }
    for (int row = 1; row <= c.rows; ++row) {
        const auto index = static_cast<std::size_t>(row - 1);
        const std::string expected = index < c.expected_rows.size() ? c.expected_rows[index] : "";
        EXPECT_EQ(screen.row_text(row), expected) << "row " << row;
    }
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column);
}

using test::k_count_said;
using test::k_counting;
using test::k_wait;
using test::k_writing_row;
using test::result_row;

std::vector<Step> normal_run(std::int16_t count) {
    return {{k_counting, true},    {"", true}, {k_wait, true},        {"", true},
            {k_writing_row, true}, {"", true}, {k_count_said, false}, {test::number_text(count), true}};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenRules,
    ::testing::Values(
        // The normal run on 80 x 25 ends with the cursor in column 1 of row 8.
        Case{"normal_80x25", 80, 25, normal_run(7),
             {k_counting, "", k_wait, "", k_writing_row, "", result_row(7)},
             8, 1},
        // On 40 columns the first message takes two rows; the rest lie one lower.
        Case{"normal_40x25", 40, 25, normal_run(32766),
             {k_counting.substr(0, 40), k_counting.substr(40), "", k_wait, "",
              k_writing_row, "", result_row(32766)},
             9, 1},
        // On 6 rows the window (rows 1 to 5) scrolls; row 6 stays blank.
        Case{"normal_80x6", 80, 6, normal_run(0),
             {"", k_writing_row, "", result_row(0), "", ""}, 5, 1},
        // 20 columns, 10 rows: every message wraps, the label too, and the
        // window (rows 1 to 9) scrolls three times.
        Case{"normal_20x10", 20, 10, normal_run(2),
             {"", k_wait, "", k_writing_row.substr(0, 20), k_writing_row.substr(20), "", result_row(2).substr(0, 20),
              result_row(2).substr(20), "", ""},
             9, 1},
        // An item exactly W wide with a line end leaves no empty row.
        Case{"exact_fill", 20, 25, {{std::string(20, 'a'), true}, {"b", true}}, {std::string(20, 'a'), "b"}, 3, 1},
        // Pending wrap after the last column: the visible cursor stays; the next item wraps.
        Case{"pending_wrap", 20, 25, {{std::string(20, 'a'), false}}, {std::string(20, 'a')}, 1, 21},
        // In the pending wrap the line-width test finds no room: the next item starts a row.
        Case{"pending_wrap_then_item", 20, 25, {{std::string(20, 'a'), false}, {"b", true}},
             {std::string(20, 'a'), "b"}, 3, 1},
        // A one-character item fits in the last column without a line end first;
        // the wrap waits for the next character.
        Case{"one_character_in_last_column", 20, 25, {{std::string(19, 'a'), false}, {"b", false}},
             {std::string(19, 'a') + "b"}, 1, 21},
        // One column: each character fills its row; no empty row comes before an item.
        Case{"one_column", 1, 6, {{"a", false}, {"b", true}, {"cd", true}}, {"a", "b", "c", "d"}, 5, 1},
        Case{"wrap_at_edge", 20, 25, {{std::string(25, 'a'), true}}, {std::string(20, 'a'), "aaaaa"}, 3, 1},
        // The line-width test moves an item that does not fit after other text.
        Case{"width_test_moves", 20, 25, {{"0123456789", false}, {"abcdefghijk", true}}, {"0123456789", "abcdefghijk"},
             3, 1},
        Case{"width_test_fits", 20, 25, {{"0123456789", false}, {"abcdefghij", true}}, {"0123456789abcdefghij"}, 2, 1},
        // At column 1 an item is never moved, however long.
        Case{"long_at_column_1", 20, 25, {{std::string(45, 'x'), false}},
             {std::string(20, 'x'), std::string(20, 'x'), "xxxxx"}, 3, 6},
        // An item of 256 characters or more after other text starts a new row, even on a wide screen.
        Case{"item_256", 300, 25, {{"ab", false}, {std::string(256, 'y'), false}}, {"ab", std::string(256, 'y')}, 2,
             257},
        Case{"item_255", 300, 25, {{"ab", false}, {std::string(255, 'y'), false}}, {"ab" + std::string(255, 'y')}, 1,
             258},
        // -32768 is printed whole, its trailing blank counted by the width test.
        Case{"min_number", 20, 25, {{std::string(13, '-'), false}, {test::number_text(-32768), false}},
             {std::string(13, '-') + "-32768"}, 1, 21},
        Case{"min_number_moves", 20, 25, {{std::string(14, '-'), false}, {test::number_text(-32768), false}},
             {std::string(14, '-'), "-32768"}, 2, 8},
        // An empty text with a line end gives exactly one empty row.
        Case{"empty_line", 20, 25, {{"a", true}, {"", true}, {"b", true}}, {"a", "", "b"}, 4, 1},
        // Line ends on the last window row scroll rows 1 to H-1 only; row H stays blank.
        Case{"scroll_leaves_bottom_row", 10, 4, {{"1", true}, {"2", true}, {"3", true}, {"4", true}, {"5", true}},
             {"4", "5", "", ""}, 3, 1}),
    [](const auto& test) { return std::string{test.param.name}; });
// clang-format on

// What the screen tells its sink, one text per call.
class RecordingSink final : public ScreenSink {
public:
    void blank_rows(int first, int last) override { calls.push_back(range("blank", first, last)); }
    void scroll_up(int first, int last) override { calls.push_back(range("scroll", first, last)); }
    void write_cells(int row, int column, std::string_view text) override {
        calls.push_back("write " + std::to_string(row) + "," + std::to_string(column) + " " + std::string{text});
    }
    std::vector<std::string> calls;

private:
    static std::string range(const char* what, int first, int last) {
        return std::string{what} + " " + std::to_string(first) + "-" + std::to_string(last);
    }
};

// The sink is told of every change, and the window that scrolls is rows 1
// to H-1: the bottom row, where the report and the prompt may stand, is
// never moved.
TEST(Screen, TellsItsSinkEveryChangeAndScrollsTheWindowOnly) {
    Screen screen{10, 4};
    RecordingSink sink;
    screen.set_sink(&sink);
    screen.clear();
    for (const char* item : {"1", "2", "3", "abcdefghijkl"}) {
        screen.print(item, true);
    }
    const std::vector<std::string> expected{"blank 1-4",   "write 1,1 1",  "write 2,1 2",
                                            "write 3,1 3", "scroll 1-3",   "write 3,1 abcdefghij",
                                            "scroll 1-3",  "write 3,1 kl", "scroll 1-3"};
    EXPECT_EQ(sink.calls, expected);
    EXPECT_EQ(screen.row_text(1), "abcdefghij");
    EXPECT_EQ(screen.row_text(2), "kl");
    EXPECT_EQ(screen.row_text(3), "");
    EXPECT_EQ(screen.row_text(4), "");
}

TEST(Screen, ReportLineEndsStopAtTheLastWindowRow) {
    Screen screen{10, 4};
    screen.report_line_end();
    screen.report_line_end();
    screen.report_line_end();
    screen.report_line_end();
    EXPECT_EQ(screen.cursor_row(), 3);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(NumberText, SignDigitsAndTrailingBlank) {
    const std::pair<std::int16_t, std::string_view> table[] = {{0, " 0 "},         {7, " 7 "},  {363, " 363 "},
                                                               {32767, " 32767 "}, {-1, "-1 "}, {-32768, "-32768 "}};
    for (const auto& [value, text] : table) {
        EXPECT_EQ(NumberText{value}.view(), text) << value;
    }
}

}  // namespace
}  // namespace kirven
