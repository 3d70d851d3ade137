// A cursor position on a screen, rows and columns from 1: where a tmux pane's
// cursor stands, or where the screen model or a console's screen has it.
#pragma once

#include <ostream>

namespace kirven::test {

struct Cursor {
    int row = 0;
    int column = 0;
    bool operator==(const Cursor&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Cursor& cursor) {
    return out << "row " << cursor.row << ", column " << cursor.column;
}

}  // namespace kirven::test
