// The random print items of the renderer test, made from a seed: the driver
// prints them through the real console, the test feeds them to the screen
// model, and both must end with the same screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/number_text.h"

namespace kirven::test {

struct RenderItem {
    std::string text;
    bool line_end = false;
};

// Texts of every length that matters for a screen `columns` wide (empty,
// short, about one row, several rows, 256 and more), printable characters
// only, and number texts with the extremes; each with or without a line end.
inline std::vector<RenderItem> render_items(unsigned seed, int columns) {
    std::mt19937 rng(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    std::vector<RenderItem> items(static_cast<std::size_t>(pick(1, 60)));
    for (auto& item : items) {
        const int kind = pick(0, 99);
        int length = 0;
        if (kind < 10) {
            length = 0;
        } else if (kind < 40) {
            length = pick(1, std::max(1, columns / 2));
        } else if (kind < 60) {
            length = std::max(1, columns + pick(-2, 2));
        } else if (kind < 70) {
            length = pick(columns + 1, 3 * columns);
        } else if (kind < 75) {
            length = pick(255, 300);
        } else {
            static constexpr std::int16_t k_extremes[] = {-32768, 32767, 0, -1, 1, 9, -9, 10000};
            const auto value =
                pick(0, 1) == 0 ? k_extremes[pick(0, 7)] : static_cast<std::int16_t>(pick(-32768, 32767));
            item.text = std::string(NumberText{value}.view());
        }
        for (int i = 0; i < length; ++i) {
            // Blanks now and then, so that rows end in blanks too.
            item.text += static_cast<char>(pick(0, 7) == 0 ? ' ' : pick(33, 126));
        }
        item.line_end = pick(0, 99) < 55;
    }
    return items;
}

}  // namespace kirven::test
