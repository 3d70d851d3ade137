// The prints of a run and the screen that the screen model gives after them:
// what the terminal tests hold a pane to, and the console tests a recording
// screen. Nothing here needs a terminal or a system of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cursor.h"
#include "expected.h"
#include "support/screen.h"

namespace kirven::test {

// One print statement: its item, and whether it ends the line.
struct Print {
    std::string item;
    bool line_end;
};

// Statements 1 to 4: up to the row counter.
inline std::vector<Print> head_prints() { return {{k_counting, true}, {"", true}, {k_wait, true}, {"", true}}; }

// The whole normal run after the clear screen.
inline std::vector<Print> normal_prints(std::int16_t count) {
    auto prints = head_prints();
    prints.push_back({k_writing_row, true});
    prints.push_back({"", true});
    prints.push_back({k_count_said, false});
    prints.push_back({number_text(count), true});
    return prints;
}

// The model's screen of W x H after the clear and the prints.
inline Screen model_after(int columns, int rows, const std::vector<Print>& prints) {
    Screen screen{columns, rows};
    screen.clear();
    for (const auto& p : prints) {
        screen.print(p.item, p.line_end);
    }
    return screen;
}

// The screen's rows, one string per row, trailing blanks removed.
inline std::vector<std::string> rows_of(const Screen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) {
        rows.push_back(screen.row_text(row));
    }
    return rows;
}

}  // namespace kirven::test
