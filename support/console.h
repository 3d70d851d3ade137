// The console output: places the modules' texts on the screen by the rules of
// the screen model, or, when standard output is redirected (or the terminal
// cannot place text), writes them to standard output as lines ended by CR LF.
// Each print statement reaches its destination in one write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/items.h"
#include "support/screen.h"

namespace kirven {

namespace dos {
class Services;
}  // namespace dos
namespace video {
class Video;
}  // namespace video

class Console : private ScreenSink {
public:
    Console(dos::Services& dos, video::Video& video);

    // Sets the two redirection flags and takes the screen's size.
    void start();
    [[nodiscard]] bool stdout_redirected() const { return m_stdout_redirected; }
    [[nodiscard]] bool stdin_redirected() const { return m_stdin_redirected; }

    // Blanks the whole screen, cursor to row 1, column 1. Writes nothing to
    // standard output.
    void clear_screen();
    // One print statement of one item, and a line end when asked for.
    void print(std::string_view item, End end);
    // Writes text of the error report or the key prompt: on the screen, once
    // it is in use, as the system's console output places it (at the
    // terminal's cursor, wrapped at the right edge, the whole screen scrolled
    // at the bottom), else to standard output as it is.
    void write_report(std::string_view text);
    // Follows a line end of the error report or the key prompt with the cursor.
    void report_line_end();
    // Shows the cursor again, when the screen was used: at the console's
    // cursor when the run printed there and no report followed, else where
    // it stands.
    void shutdown();

private:
    void blank_rows(int first, int last) override;
    void scroll_up(int first, int last) override;
    void write_cells(int row, int column, std::string_view text) override;
    [[nodiscard]] bool on_screen() const;
    void use_screen();
    void finish_statement();

    dos::Services& m_dos;
    video::Video& m_video;
    Screen m_screen{80, 25};
    bool m_stdout_redirected = false;
    bool m_stdin_redirected = false;
    bool m_screen_used = false;
    // The error report or key prompt went to the screen.
    bool m_report_on_screen = false;
    // Rows of the text window to write again because the screen could not scroll them.
    bool m_redraw_window = false;
    // Plain lines: the output column and the bytes of the current statement.
    int m_output_column = 1;
    std::string m_line_bytes;
};

}  // namespace kirven
