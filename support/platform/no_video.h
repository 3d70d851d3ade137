// The screen where there is none (no terminal, no console): every operation
// does nothing, and the console writes its texts as plain lines.
#pragma once

#include "support/platform/video.h"

namespace kirven::video {

class NoVideo final : public Video {
public:
    [[nodiscard]] bool present() const override { return false; }
    [[nodiscard]] bool addressable() const override { return false; }
    [[nodiscard]] Size size() const override { return {}; }
    void blank_rows(int /*first*/, int /*last*/) override {}
    bool scroll_up(int /*first*/, int /*last*/) override { return true; }
    void write_cells(int /*row*/, int /*column*/, std::string_view /*text*/) override {}
    void set_cursor(int /*row*/, int /*column*/) override {}
    void hide_cursor() override {}
    void show_cursor() override {}
    void flush() override {}
    void shutdown() override {}
};

}  // namespace kirven::video
