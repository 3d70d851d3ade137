// The terminal agrees with the screen model: random items printed through
// the real console and terminal output (render_driver) in tmux panes of
// random sizes, the captured screen and cursor compared with the model fed
// the same items. Each pane's seed gives its size and its four sequences;
// a failure names the seed, the pane size and the command that replays it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "process_posix.h"
#include "render_items.h"
#include "support/screen.h"

namespace kirven::test {
namespace {

const char* render_driver() { return RENDER_DRIVER; }

std::vector<std::string> model_rows(const Screen& model) {
    std::vector<std::string> rows;
    for (int row = 1; row <= model.rows(); ++row) {
        rows.push_back(model.row_text(row));
    }
    return rows;
}

std::string show(const std::vector<std::string>& rows) {
    std::ostringstream out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << (i + 1 < 10 ? " " : "") << i + 1 << "|" << rows[i] << "\n";
    }
    return out.str();
}

class Render : public ::testing::TestWithParam<unsigned> {};

TEST_P(Render, TerminalAgreesWithTheModel) {
    if (!have_command("tmux")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const unsigned pane_seed = GetParam();
    std::mt19937 rng(pane_seed);
    // Narrow panes, the screen sizes of the PC, and anything up to 200 x 60.
    static constexpr int k_sizes[][2] = {{1, 2}, {2, 2}, {7, 3}, {40, 25}, {80, 25}, {80, 43}, {80, 50}};
    const bool chosen = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
    const auto& size_pick = k_sizes[std::uniform_int_distribution<std::size_t>(0, std::size(k_sizes) - 1)(rng)];
    const int columns = chosen ? size_pick[0] : std::uniform_int_distribution<int>(1, 200)(rng);
    const int rows = chosen ? size_pick[1] : std::uniform_int_distribution<int>(2, 60)(rng);
    Tmux tmux(columns, rows);
    TempDir dir;
    for (int k = 0; k < 4; ++k) {
        const unsigned seed = pane_seed * 100 + static_cast<unsigned>(k);
        const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
        SCOPED_TRACE("seed " + std::to_string(seed) + " on a pane of " + size +
                     "; replay in a terminal of that size: " + render_driver() + " " + std::to_string(seed) + " " +
                     std::to_string(columns) + " /dev/null");
        const auto done = dir / ("done-" + std::to_string(k));
        const auto ended = dir / ("ended-" + std::to_string(k));
        std::string line = render_driver();
        for (const auto& word : {std::to_string(seed), std::to_string(columns), done}) {
            line += ' ';
            line += word;
        }
        line += "; : > ";
        line += ended;
        tmux.type_line(line);
        ASSERT_TRUE(tmux.wait_for_file(done)) << show(tmux.screen());

        Screen model(columns, rows);
        model.clear();
        for (const auto& item : render_items(seed, columns)) {
            model.print(item.text, item.line_end);
        }
        const auto expected = model_rows(model);
        const auto captured = [&] {
            auto screen = tmux.screen();
            screen.resize(static_cast<std::size_t>(rows));
            return screen;
        };
        const auto agrees = [&] {
            const auto cursor = tmux.cursor();
            return captured() == expected && cursor.row == model.cursor_row() &&
                   cursor.column == model.visible_column();
        };
        if (!wait_until(agrees)) {
            const auto cursor = tmux.cursor();
            ADD_FAILURE() << "the terminal shows\n"
                          << show(captured()) << "cursor at row " << cursor.row << ", column " << cursor.column
                          << "\nthe model has\n"
                          << show(expected) << "cursor at row " << model.cursor_row() << ", column "
                          << model.visible_column();
        }
        tmux.send_keys({"Enter"});
        ASSERT_TRUE(tmux.wait_for_file(ended));
    }
}

// Eight panes; KIRVEN_RENDER_PANES=N tries N.
unsigned pane_count() {
    const char* wanted = std::getenv("KIRVEN_RENDER_PANES");
    return wanted && *wanted ? static_cast<unsigned>(std::strtoul(wanted, nullptr, 10)) : 8U;
}

// Each test is named by its pane's seed: Render.TerminalAgreesWithTheModel/pane_seed_3
// replays pane seed 3 (and its render seeds 300 to 303).
INSTANTIATE_TEST_SUITE_P(Panes, Render, ::testing::Range(1U, 1U + pane_count()),
                         [](const ::testing::TestParamInfo<unsigned>& param) {
                             return "pane_seed_" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace kirven::test
