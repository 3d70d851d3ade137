// The console output over the video layer and standard output.
#include "support/console.h"

#include "support/platform/dos.h"
#include "support/platform/video.h"

namespace kirven {

namespace {

// Standard output or input is redirected when it is a file, or a device that
// is neither the console's input nor its output.
bool redirected(dos::Services& dos, dos::Handle handle) {
    const auto info = dos.device_info(handle);
    if (!info.ok()) {
        return true;
    }
    return !info.value.device || !(info.value.console_input || info.value.console_output);
}

}  // namespace

Console::Console(dos::Services& dos, video::Video& video) : m_dos(dos), m_video(video) {}

void Console::start() {
    m_stdout_redirected = redirected(m_dos, dos::k_stdout);
    m_stdin_redirected = redirected(m_dos, dos::k_stdin);
    const auto size = m_video.size();
    m_screen = Screen{size.columns, size.rows};
    m_screen.set_sink(this);
}

bool Console::on_screen() const { return !m_stdout_redirected && m_video.present() && m_video.addressable(); }

void Console::use_screen() {
    if (!m_screen_used) {
        m_screen_used = true;
        m_video.hide_cursor();
    }
}

void Console::blank_rows(int first, int last) { m_video.blank_rows(first, last); }

void Console::scroll_up(int first, int last) {
    if (!m_redraw_window && !m_video.scroll_up(first, last)) {
        m_redraw_window = true;
    }
}

void Console::write_cells(int row, int column, std::string_view text) {
    if (!m_redraw_window) {
        m_video.write_cells(row, column, text);
    }
}

void Console::finish_statement() {
    if (m_redraw_window) {
        m_redraw_window = false;
        for (int row = 1; row < m_screen.rows(); ++row) {
            std::string text(static_cast<std::size_t>(m_screen.columns()), ' ');
            for (int column = 1; column <= m_screen.columns(); ++column) {
                text[static_cast<std::size_t>(column - 1)] = m_screen.cell(row, column);
            }
            m_video.write_cells(row, 1, text);
        }
    }
    m_video.set_cursor(m_screen.cursor_row(), m_screen.visible_column());
    m_video.flush();
}

void Console::clear_screen() {
    if (!m_video.present() || !m_video.addressable()) {
        return;
    }
    use_screen();
    m_screen.clear();
    finish_statement();
}

void Console::print(std::string_view item, End end) {
    if (on_screen()) {
        use_screen();
        m_screen.print(item, end == End::line);
        finish_statement();
        return;
    }
    m_line_bytes.clear();
    if (needs_line_end_first(m_output_column, item.size(), m_screen.columns())) {
        m_line_bytes += "\r\n";
        m_output_column = 1;
    }
    m_line_bytes += item;
    m_output_column += static_cast<int>(item.size());
    if (end == End::line) {
        m_line_bytes += "\r\n";
        m_output_column = 1;
    }
    if (!m_line_bytes.empty()) {
        // The outcome is not looked at: a failed or short write is ignored.
        (void)m_dos.write(dos::k_stdout, std::as_bytes(std::span{m_line_bytes}));
    }
}

void Console::write_report(std::string_view text) {
    if (m_screen_used && on_screen() && m_video.write_text(text)) {
        m_video.flush();
        return;
    }
    m_dos.console_write(text);
}

void Console::report_line_end() {
    m_screen.report_line_end();
    m_report_on_screen = m_report_on_screen || on_screen();
}

void Console::shutdown() {
    if (!m_screen_used) {
        return;
    }
    // After a report on the screen the terminal's cursor stands below it, as
    // the terminal's own output left it. It stays there: moved back to the
    // console's cursor, which never goes below the window, it would put the
    // shell's prompt over the report's last line on a terminal where the
    // report reached the bottom row. Where the report did not reach it the
    // two places are the same.
    // With standard output redirected the clear was all that the run did on
    // the screen, and the cursor stays where others have put it since: the
    // reader of a pipe (`kirven | more`) writes on the same screen, and the
    // cursor moved back to the clear's home would put its next text over
    // its first row.
    if (!m_report_on_screen && !m_stdout_redirected) {
        m_video.set_cursor(m_screen.cursor_row(), m_screen.visible_column());
    }
    m_video.show_cursor();
    m_video.shutdown();
    m_video.flush();
}

}  // namespace kirven
