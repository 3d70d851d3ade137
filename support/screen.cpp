// The printing rules on the screen model.
#include "support/screen.h"

#include <algorithm>

namespace kirven {

// Keeps the screen as rows of characters plus a cursor, and tells the sink, when one is set, about
// each cell change after the model has made it. print cuts an item into runs that fit the line,
// put_run stores a run and moves the cursor, and line_end steps down or scrolls. The column may
// rest at W+1, so a full line wraps only when more text comes.
Screen::Screen(int columns, int rows) : m_columns(std::max(columns, 1)), m_rows(std::max(rows, 2)) {}

// A row or column of 0 turns into a huge unsigned index, so it reads as blank like any cell not
// stored.
char Screen::cell(int row, int column) const {
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    return r < m_cells.size() && c < m_cells[r].size() ? m_cells[r][c] : ' ';
}

std::string Screen::row_text(int row) const {
    const auto r = static_cast<std::size_t>(row - 1);
    if (r >= m_cells.size()) {
        return {};
    }
    const auto& text = m_cells[r];
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

void Screen::clear() {
    m_cells.clear();
    m_row = 1;
    m_column = 1;
    if (m_sink) {
        m_sink->blank_rows(1, m_rows);
    }
}

void Screen::line_end() {
    m_column = 1;
    if (m_row == m_rows) {
        m_row = m_rows - 1;
    }
    if (m_row == m_rows - 1) {
        // Rows 2 to H-1 move up; row H-1 becomes blank; row H stays. Only
        // rows of the text window are ever written, so dropping row 1 does it.
        if (!m_cells.empty()) {
            m_cells.erase(m_cells.begin());
        }
        if (m_sink) {
            m_sink->scroll_up(1, m_rows - 1);
        }
    } else {
        ++m_row;
    }
}

void Screen::report_line_end() {
    m_column = 1;
    m_row = std::min(m_row + 1, m_rows - 1);
}

void Screen::put_run(std::string_view run) {
    const auto r = static_cast<std::size_t>(m_row - 1);
    if (m_cells.size() <= r) {
        m_cells.resize(r + 1);
    }
    auto& row = m_cells[r];
    const auto first = static_cast<std::size_t>(m_column - 1);
    // The row only grows: a shorter run over older text leaves the older tail in place.
    if (row.size() < first + run.size()) {
        row.resize(first + run.size(), ' ');
    }
    std::copy(run.begin(), run.end(), row.begin() + static_cast<std::ptrdiff_t>(first));
    if (m_sink) {
        m_sink->write_cells(m_row, m_column, run);
    }
    m_column += static_cast<int>(run.size());
}

void Screen::print(std::string_view item, bool with_line_end) {
    if (needs_line_end_first(m_column, item.size(), m_columns)) {
        line_end();
    }
    while (!item.empty()) {
        if (m_column > m_columns) {
            line_end();  // the pending wrap
        }
        // With W = 80, 200 characters from column 1 go out as runs of 80, 80 and 40, leaving the
        // cursor at column 41.
        const auto room = static_cast<std::size_t>(m_columns) + 1 - static_cast<std::size_t>(m_column);
        const auto run = item.substr(0, room);
        put_run(run);
        item.remove_prefix(run.size());
    }
    // After exactly 80 characters the column is 81, and this one line end takes the place of the
    // wrap, so no blank row follows.
    if (with_line_end) {
        line_end();
    }
}

}  // namespace kirven
