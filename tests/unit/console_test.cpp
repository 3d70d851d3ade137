// The console over a recording screen, against the in-memory double: one
// flush per statement with the cursor at the model's cursor, the window
// redrawn where a screen cannot scroll it, and where the report's texts go.
#include "support/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fake_dos.h"
#include "screen_model.h"
#include "support/platform/video.h"
#include "support/screen.h"

namespace kirven::test {
namespace {

// A screen that keeps its own cells from the operations it is given, and
// notes at each flush where its cursor stands.
class RecordingVideo final : public video::Video {
public:
    RecordingVideo(int columns, int rows, bool can_scroll)
        : m_size{columns, rows},
          m_can_scroll(can_scroll),
          m_cells(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), '#')) {}

    struct Flush {
        std::vector<std::string> rows;
        Cursor cursor;
    };
    std::vector<Flush> flushes;
    bool hidden = false;
    // The report's texts that the screen placed itself; false: it leaves them to DOS.
    bool places_text = false;
    std::string placed;

    [[nodiscard]] bool present() const override { return true; }
    [[nodiscard]] bool addressable() const override { return true; }
    [[nodiscard]] video::Size size() const override { return m_size; }
    void blank_rows(int first, int last) override {
        for (int row = first; row <= last; ++row) {
            line(row).assign(static_cast<std::size_t>(m_size.columns), ' ');
        }
    }
    bool scroll_up(int first, int last) override {
        if (!m_can_scroll) {
            return false;
        }
        for (int row = first; row < last; ++row) {
            line(row) = line(row + 1);
        }
        line(last).assign(static_cast<std::size_t>(m_size.columns), ' ');
        return true;
    }
    void write_cells(int row, int column, std::string_view text) override {
        ASSERT_LE(column - 1 + static_cast<int>(text.size()), m_size.columns) << "a run past the row's end";
        line(row).replace(static_cast<std::size_t>(column - 1), text.size(), text);
    }
    void set_cursor(int row, int column) override { m_cursor = {row, column}; }
    void hide_cursor() override { hidden = true; }
    void show_cursor() override { hidden = false; }
    bool write_text(std::string_view bytes) override {
        placed += places_text ? bytes : "";
        return places_text;
    }
    void flush() override {
        std::vector<std::string> rows;
        for (const auto& cells : m_cells) {
            const auto end = cells.find_last_not_of(' ');
            rows.push_back(end == std::string::npos ? std::string{} : cells.substr(0, end + 1));
        }
        flushes.push_back({rows, m_cursor});
    }
    void shutdown() override {}

private:
    std::string& line(int row) { return m_cells[static_cast<std::size_t>(row - 1)]; }

    video::Size m_size;
    bool m_can_scroll;
    std::vector<std::string> m_cells;
    Cursor m_cursor{0, 0};
};

// Each statement reaches the screen in one flush, which leaves the screen's
// cells and cursor as the model has them; with or without a screen that can
// scroll its window.
TEST(ConsoleOnScreen, OneFlushPerStatementMatchingTheModel) {
    for (const bool can_scroll : {true, false}) {
        SCOPED_TRACE(can_scroll ? "scrolls" : "redraws");
        FakeDos dos;
        dos.stdout_console = true;
        dos.stdin_console = true;
        RecordingVideo screen{20, 6, can_scroll};
        Console console{dos, screen};
        console.start();
        Screen model{20, 6};

        console.clear_screen();
        model.clear();
        EXPECT_TRUE(screen.hidden);
        ASSERT_EQ(screen.flushes.size(), 1U);
        auto prints = normal_prints(-32768);
        prints.push_back({std::string(45, 'x'), false});
        prints.push_back({"", true});
        for (const auto& p : prints) {
            console.print(p.item, p.line_end ? End::line : End::none);
            model.print(p.item, p.line_end);
            ASSERT_EQ(screen.flushes.size(), 2 + static_cast<std::size_t>(&p - prints.data()));
            EXPECT_EQ(screen.flushes.back().rows, rows_of(model)) << "after " << p.item;
            EXPECT_EQ(screen.flushes.back().cursor, (Cursor{model.cursor_row(), model.visible_column()}));
        }
        EXPECT_TRUE(dos.stdout_bytes.empty());
        console.report_line_end();
        console.shutdown();
        EXPECT_FALSE(screen.hidden);
        EXPECT_EQ(screen.flushes.back().cursor, (Cursor{5, 1}));
    }
}

// The report's texts go to the screen, which places them itself, once the
// screen is in use and the texts would reach it; else to standard output by
// DOS, as they are. One flush follows each text on the screen.
TEST(ConsoleOnScreen, ReportTextOnTheScreenOnceItIsUsed) {
    struct Case {
        const char* name;
        bool stdout_console;
        bool screen_used;
        bool places_text;  // the screen can place the text itself
        bool on_screen;
    };
    const Case cases[] = {
        {"screen_in_use", true, true, true, true},
        {"screen_not_yet_used", true, false, true, false},
        {"stdout_redirected", false, true, true, false},
        {"screen_leaves_it_to_dos", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDos dos;
        dos.stdout_console = c.stdout_console;
        dos.stdin_console = true;
        RecordingVideo screen{20, 6, true};
        screen.places_text = c.places_text;
        Console console{dos, screen};
        console.start();
        if (c.screen_used) {
            console.clear_screen();
        }
        const auto flushes = screen.flushes.size();
        console.write_report("\r\nreport\r\n");
        EXPECT_EQ(screen.placed, c.on_screen ? "\r\nreport\r\n" : "");
        EXPECT_EQ(dos.stdout_bytes, c.on_screen ? "" : "\r\nreport\r\n");
        EXPECT_EQ(screen.flushes.size(), flushes + (c.on_screen ? 1 : 0));
    }
}

}  // namespace
}  // namespace kirven::test
