// The text screen over the Windows console API: the visible window of the
// console's screen buffer (srWindow, not the whole buffer) is the screen.
// Cells are written with WriteConsoleOutputW in attribute 07h, the text
// window scrolls with ScrollConsoleScreenBufferW clipped to its rows, and the
// cursor is placed, hidden and shown through the console's own calls. The
// console is the one on standard output, else CONOUT$ when standard output
// is redirected; without a console there is no screen. On the console of
// standard output the error report and the key prompt, written to it as
// text, take the console's text attribute: it is 07h for the run too, and
// the user's colour (`color 1e`) is put back at the end.
//
// The console API has no stream to collect into: each operation is a call
// of its own that takes effect at once, so flush() has nothing left to send.
#include <windows.h>

#include <vector>

#include "support/platform/no_video.h"

namespace kirven::video {

namespace {

constexpr WORD k_normal_attribute = 0x07;

class ConsoleVideo final : public Video {
public:
    ConsoleVideo(HANDLE console, bool owned, const CONSOLE_SCREEN_BUFFER_INFO& info)
        : m_console(console),
          m_owned(owned),
          m_window(info.srWindow),
          m_attribute_at_start(info.wAttributes),
          m_have_cursor(::GetConsoleCursorInfo(console, &m_cursor_at_start) != FALSE) {
        m_size = {m_window.Right - m_window.Left + 1, m_window.Bottom - m_window.Top + 1};
    }

    ~ConsoleVideo() override {
        if (m_owned) {
            ::CloseHandle(m_console);
        }
    }
    ConsoleVideo(const ConsoleVideo&) = delete;
    ConsoleVideo& operator=(const ConsoleVideo&) = delete;

    [[nodiscard]] bool present() const override { return true; }
    [[nodiscard]] bool addressable() const override { return m_size.rows >= 2 && m_size.columns >= 1; }
    [[nodiscard]] Size size() const override { return m_size; }

    void blank_rows(int first, int last) override {
        for (int row = first; row <= last; ++row) {
            const COORD start = at(row, 1);
            const auto count = static_cast<DWORD>(m_size.columns);
            DWORD done = 0;
            ::FillConsoleOutputCharacterW(m_console, L' ', count, start, &done);
            ::FillConsoleOutputAttribute(m_console, k_normal_attribute, count, start, &done);
        }
    }

    bool scroll_up(int first, int last) override {
        // Rows first+1 to last move up by one; the clip keeps every row
        // outside first to last as it is, and row last is blanked.
        const SMALL_RECT moved{m_window.Left, y_of(first + 1), m_window.Right, y_of(last)};
        const SMALL_RECT clip{m_window.Left, y_of(first), m_window.Right, y_of(last)};
        CHAR_INFO fill{};
        fill.Char.UnicodeChar = L' ';
        fill.Attributes = k_normal_attribute;
        if (first >= last) {
            blank_rows(first, last);
            return true;
        }
        return ::ScrollConsoleScreenBufferW(m_console, &moved, &clip, at(first, 1), &fill) != FALSE;
    }

    void write_cells(int row, int column, std::string_view text) override {
        if (text.empty()) {
            return;
        }
        m_cells.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The texts are ASCII, the same character in every code page.
            m_cells[i].Char.UnicodeChar = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
            m_cells[i].Attributes = k_normal_attribute;
        }
        const COORD start = at(row, column);
        const auto width = static_cast<SHORT>(text.size());
        SMALL_RECT region{start.X, start.Y, static_cast<SHORT>(start.X + width - 1), start.Y};
        ::WriteConsoleOutputW(m_console, m_cells.data(), COORD{width, 1}, COORD{0, 0}, &region);
    }

    // The console of a redirected standard output is only cleared, and the
    // clear ends by placing the cursor: from then on the cursor is the
    // pipe's reader's (`kirven | more` writes on the same console), shown
    // again at once and not moved by the run any more.
    void set_cursor(int row, int column) override {
        ::SetConsoleCursorPosition(m_console, at(row, column));
        if (m_owned) {
            show_cursor();
        }
    }

    // The first hide is the start of the run's use of the screen: from then
    // on the text written to standard output's console is in 07h as well.
    void hide_cursor() override {
        if (!m_owned && !m_attribute_set) {
            m_attribute_set = ::SetConsoleTextAttribute(m_console, k_normal_attribute) != FALSE;
        }
        if (m_have_cursor && !m_hidden) {
            CONSOLE_CURSOR_INFO hidden = m_cursor_at_start;
            hidden.bVisible = FALSE;
            m_hidden = ::SetConsoleCursorInfo(m_console, &hidden) != FALSE;
        }
    }

    // The cursor as it was at start, shape and visibility.
    void show_cursor() override {
        if (m_hidden) {
            ::SetConsoleCursorInfo(m_console, &m_cursor_at_start);
            m_hidden = false;
        }
    }

    void flush() override {}
    void shutdown() override {
        if (m_attribute_set) {
            ::SetConsoleTextAttribute(m_console, m_attribute_at_start);
            m_attribute_set = false;
        }
    }

private:
    [[nodiscard]] SHORT y_of(int row) const { return static_cast<SHORT>(m_window.Top + row - 1); }
    [[nodiscard]] COORD at(int row, int column) const {
        return COORD{static_cast<SHORT>(m_window.Left + column - 1), y_of(row)};
    }

    HANDLE m_console;
    bool m_owned;
    SMALL_RECT m_window;
    Size m_size;
    WORD m_attribute_at_start;
    bool m_attribute_set = false;
    CONSOLE_CURSOR_INFO m_cursor_at_start{};
    bool m_have_cursor = false;
    bool m_hidden = false;
    std::vector<CHAR_INFO> m_cells;
};

}  // namespace

std::unique_ptr<Video> make_system_video() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) &&
        ::GetConsoleScreenBufferInfo(out, &info)) {
        return std::make_unique<ConsoleVideo>(out, false, info);
    }
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        if (::GetConsoleScreenBufferInfo(console, &info)) {
            return std::make_unique<ConsoleVideo>(console, true, info);
        }
        ::CloseHandle(console);
    }
    return std::make_unique<NoVideo>();
}

}  // namespace kirven::video
