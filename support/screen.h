// The text screen's model: W x H cells, the cursor, and the printing rules
// (line-width test, wrap with its pending state, line end, scrolling of the
// text window rows 1 to H-1). It knows nothing of terminals: what changes is
// told to a sink, so the same rules drive a real screen and plain tables of
// test cases.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kirven {

// Receives every change the model makes to its cells.
class ScreenSink {
public:
    virtual ~ScreenSink() = default;
    virtual void blank_rows(int first, int last) = 0;
    virtual void scroll_up(int first, int last) = 0;
    virtual void write_cells(int row, int column, std::string_view text) = 0;
};

class Screen {
public:
    // A screen of at least 1 column and 2 rows, blank, cursor at row 1, column 1.
    Screen(int columns, int rows);

    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int cursor_row() const { return m_row; }
    // 1 to W+1; W+1 is the pending wrap after a character in column W.
    [[nodiscard]] int cursor_column() const { return m_column; }
    // Where the visible cursor stands: column W while a wrap is pending.
    [[nodiscard]] int visible_column() const { return m_column > m_columns ? m_columns : m_column; }
    [[nodiscard]] char cell(int row, int column) const;
    // A row's text with trailing blanks removed.
    [[nodiscard]] std::string row_text(int row) const;

    void set_sink(ScreenSink* sink) { m_sink = sink; }

    // Blanks every row, cursor to row 1, column 1.
    void clear();
    // The line-width test, the characters, and a line end when asked for.
    void print(std::string_view item, bool with_line_end);
    // To column 1 of the next row, scrolling the text window on its last row.
    void line_end();
    // The move of the cursor by a line end of the error report: to column 1
    // of the next row, never below the last row of the text window, nothing scrolled.
    void report_line_end();

private:
    void put_run(std::string_view run);

    int m_columns;
    int m_rows;
    int m_row = 1;
    int m_column = 1;
    // What the screen shows, and no more: the rows from row 1 down to the
    // last one written, each up to its last written column; every cell
    // beyond is blank. So the model's memory follows the text printed, not
    // the size of the screen, and a screen that is never drawn holds nothing.
    std::vector<std::string> m_cells;
    ScreenSink* m_sink = nullptr;
};

// The line-width test: whether an item of n characters printed at column c
// of a line W wide needs a line end first. What is left of the line is
// signed: past column W (plain lines have no wrap) nothing is left.
[[nodiscard]] inline bool needs_line_end_first(int column, std::size_t n, int width) {
    return column > 1 && (std::cmp_greater(n, width - (column - 1)) || n >= 256);
}

}  // namespace kirven
