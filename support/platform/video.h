// The text screen, standing in for the PC's video services and text memory:
// its size, blanking, scrolling of the text window, runs of cells, the cursor.
// Rows and columns count from 1. Every cell written or blanked gets the
// normal attribute. Operations are collected and reach the screen at flush(),
// in one write.
#pragma once

#include <memory>
#include <string_view>

namespace kirven::video {

struct Size {
    int columns = 80;
    int rows = 25;
};

class Video {
public:
    virtual ~Video() = default;

    // Whether there is a screen at all; without one every operation does nothing.
    [[nodiscard]] virtual bool present() const = 0;
    // Whether the screen can place text at any cell; a screen that cannot
    // gets the texts as plain lines on standard output instead.
    [[nodiscard]] virtual bool addressable() const = 0;
    [[nodiscard]] virtual Size size() const = 0;

    // Blanks rows first to last, all columns.
    virtual void blank_rows(int first, int last) = 0;
    // Moves rows first+1 to last up by one and blanks row last; rows outside
    // are left alone. Returns false where the screen cannot scroll a part of
    // itself; the caller then writes the rows again.
    virtual bool scroll_up(int first, int last) = 0;
    // Writes the characters at row, column onwards, all on that row.
    virtual void write_cells(int row, int column, std::string_view text) = 0;
    // Places the visible cursor.
    virtual void set_cursor(int row, int column) = 0;
    virtual void hide_cursor() = 0;
    virtual void show_cursor() = 0;
    // Writes text at the cursor as the system's console output does: a
    // carriage return to column 1, a line feed to the next row (the whole
    // screen scrolls up on the bottom row), other characters one after
    // another with the wrap at the right edge. Returns false where the
    // screen leaves such text to the system's console output.
    virtual bool write_text(std::string_view /*text*/) { return false; }
    // Sends what has been collected to the screen in one write.
    virtual void flush() = 0;
    // Puts back what start-up changed at the end of the run (scroll region,
    // cursor visibility) and sends what has been collected, the cursor
    // shown again included; the content stays.
    virtual void shutdown() = 0;
};

// The screen of this build's system: the terminal on standard output, else
// the controlling terminal, else none.
std::unique_ptr<Video> make_system_video();

}  // namespace kirven::video
