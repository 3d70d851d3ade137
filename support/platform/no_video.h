// The screen where there is none (no terminal, no console, or a terminal
// that the run does not own): every operation does nothing, and the console
// writes its texts as plain lines. Its size is the terminal's where there is
// one (its width decides where the plain lines end), 80 x 25 otherwise.
#pragma once

#include "support/platform/video.h"

namespace kirven::video {

class NoVideo final : public Video {
public:
    NoVideo() = default;
    explicit NoVideo(Size size) : m_size(size) {}

    [[nodiscard]] bool present() const override { return false; }
    [[nodiscard]] bool addressable() const override { return false; }
    [[nodiscard]] Size size() const override { return m_size; }
    void blank_rows(int /*first*/, int /*last*/) override {}
    bool scroll_up(int /*first*/, int /*last*/) override { return true; }
    void write_cells(int /*row*/, int /*column*/, std::string_view /*text*/) override {}
    void set_cursor(int /*row*/, int /*column*/) override {}
    void hide_cursor() override {}
    void show_cursor() override {}
    void flush() override {}
    void shutdown() override {}

private:
    Size m_size;
};

}  // namespace kirven::video
