// The rules over terminfo strings: the padding of a capability, the part of
// cnorm that shows the cursor and the character sets shifted as ISO 2022
// shifts them, as tables of strings from real terminal descriptions and of
// the corners of their syntax.
#include "support/platform/terminfo_strings.h"

#include <gtest/gtest.h>

namespace kirven::video::terminfo {
namespace {

TEST(ShowOnly, ThePartOfCnormThatUndoesCivis) {
    struct Case {
        const char* civis;
        const char* cnorm;
        const char* shown;
    };
    const Case cases[] = {
        {"\x1b[?25l", "\x1b[?12l\x1b[?25h", "\x1b[?25h"},                 // xterm: cnorm also stops the blinking
        {"\x1b[?25l", "\x1b[34h\x1b[?25h", "\x1b[?25h"},                  // screen, tmux: and sets a visibility level
        {"\x1b[?25l", "\x1b[?25h", "\x1b[?25h"},                          // vt220, rxvt: nothing else
        {"\x1b[?25l\x1b[?1c", "\x1b[?25h\x1b[?0c", "\x1b[?25h\x1b[?0c"},  // linux: a cursor size only cnorm undoes
        {"\x1b[?25l", "\x1b[?12;25h", "\x1b[?12;25h"},                    // modes set together: not taken apart
        {"\x1b[?25;12l", "\x1b[?25;12h", "\x1b[?25;12h"},                 // and undone together
        {"", "\x1b[?25h", "\x1b[?25h"},                                   // no civis
        {"\x1b[?25l", "", ""},                                            // no cnorm
        {"\x1b[?25l$<2>", "\x1b[?12l\x1b[?25h", "\x1b[?12l\x1b[?25h"},    // padding: cnorm as it is
        {"\x1b[?25l\x1b[?12l", "\x1b[?25h", "\x1b[?25h"},                 // a part of civis that cnorm does not undo
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show_only(c.civis, c.cnorm), c.shown) << ::testing::PrintToString(std::string{c.cnorm});
    }
}

TEST(Pad, TheBytesThatTheTerminalNeeds) {
    struct Case {
        const char* capability;
        PaddingRules rules;
        int affected;
        std::string bytes;
        int pause;  // milliseconds, 0 for none
    };
    const PaddingRules slow{false, false, -1, '\0', 9600};
    const PaddingRules fast{false, false, -1, '\0', 38400};
    const Case cases[] = {
        {"\x1b[H\x1b[J$<50>", fast, 1, "\x1b[H\x1b[J" + std::string(192, '\0'), 0},  // 50 ms at 38400
        {"\x1b[H\x1b[J$<50>", slow, 1, "\x1b[H\x1b[J" + std::string(48, '\0'), 0},   // at 9600
        {"\x1b[K$<2.5>", slow, 1, "\x1b[K" + std::string(2, '\0'), 0},               // tenths of a millisecond
        {"\x1b[L$<2*>", slow, 5, "\x1b[L" + std::string(9, '\0'), 0},                // per line affected
        {"\x1b[L$<2*/>", {true, false, -1, '\0', 9600}, 5, "\x1b[L" + std::string(9, '\0'), 0},     // mandatory
        {"\x1b[L$<2/*>", {true, false, -1, '\0', 9600}, 5, "\x1b[L" + std::string(9, '\0'), 0},     // either order
        {"\x1b[H$<5>", {true, false, -1, '\0', 9600}, 1, "\x1b[H", 0},                              // XON/XOFF
        {"\x1b[H$<5>", {false, false, 19200, '\0', 9600}, 1, "\x1b[H", 0},                          // below pb
        {"\x1b[H$<5>", {false, false, 9600, '\0', 9600}, 1, "\x1b[H" + std::string(4, '\0'), 0},    // at pb
        {"\x1b[H$<5>", {false, false, -1, '\x7f', 9600}, 1, "\x1b[H" + std::string(4, '\x7f'), 0},  // pad
        {"\x1b[H$<5>x", {false, true, -1, '\0', 9600}, 1, "\x1b[Hx", 5},                            // npc: a pause
        {"a$<b>c", slow, 1, "a$<b>c", 0},                                                           // not a padding
        {"a$<5", slow, 1, "a$<5", 0},                                                               // unclosed
        {"a$5>", slow, 1, "a$5>", 0},
        {"\x1b[H$<0>", slow, 1, "\x1b[H", 0},  // no delay
    };
    for (const auto& c : cases) {
        const auto out = pad(c.capability, c.rules, c.affected);
        SCOPED_TRACE(::testing::PrintToString(std::string{c.capability}));
        EXPECT_EQ(out.bytes, c.bytes);
        if (c.pause == 0) {
            EXPECT_TRUE(out.pauses.empty());
        } else {
            ASSERT_EQ(out.pauses.size(), 1U);
            EXPECT_EQ(out.pauses[0].offset, 3U);
            EXPECT_EQ(out.pauses[0].milliseconds, c.pause);
        }
    }
}

TEST(ShiftsCharacterSets, DesignationsOrShiftsInTheCharacterSetStrings) {
    struct Case {
        const char* enacs;
        const char* smacs;
        const char* rmacs;
        const char* sgr;
        bool shifts;
    };
    const Case cases[] = {
        {"\x1b(B\x1b)0", "\x0e", "\x0f", "", true},                     // screen, vt100: designations and shifts
        {"", "\x1b(0", "\x1b(B", "%?%p9%t\x1b(0%e\x1b(B%;", true},      // xterm: smacs and rmacs designate G0
        {"\x1b)0", "", "", "", true},                                   // a designation in enacs only
        {"", "", "", "\x1b[0%?%p9%t\x0e%e\x0f%;m", true},               // a shift in sgr only
        {"", "\x1b[12m", "\x1b[10m", "\x1b[0;10%?%p9%t;12%;m", false},  // pcansi: the set is an attribute
        {"", "", "", "", false},                                        // no character set handling at all
        {"", "\x1b[(B", "", "", false},                                 // a control sequence that merely holds "("
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>{c.enacs, c.smacs, c.rmacs, c.sgr}));
        EXPECT_EQ(shifts_character_sets({c.enacs, c.smacs, c.rmacs, c.sgr}), c.shifts);
    }
}

}  // namespace
}  // namespace kirven::video::terminfo
