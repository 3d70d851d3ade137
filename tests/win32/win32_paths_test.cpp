// The Windows layer's paths: UTF-8 and back for names in any script, and the
// long-path form that lets a path run past 260 characters.
#include "support/platform/paths_win32.h"

#include <gtest/gtest.h>

namespace kirven::dos::win32 {
namespace {

TEST(Win32Paths, NamesInAnyScriptGoThereAndBack) {
    const char* const names[] = {
        "C:\\日本語\\POP.TXT",
        "C:\\Ωmega\\KIRVEN.DAT",
        "C:\\Кириллица",
        "C:\\emoji \xF0\x9F\x98\x80",
        "D:\\café",
        "C:\\",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(utf8(wide(name)), name);
    }
    EXPECT_EQ(wide("C:\\Ωmega"), L"C:\\\u03A9mega");
    // A character beyond the basic plane is a surrogate pair.
    EXPECT_EQ(wide("\xF0\x9F\x98\x80"), L"\xD83D\xDE00");
}

TEST(Win32Paths, DrivePathsTakeTheLongForm) {
    struct Case {
        const char* qualified;
        const wchar_t* native;
        const char* what;
    };
    const Case cases[] = {
        {"C:\\POP.TXT", LR"(\\?\C:\POP.TXT)", "the root of a drive"},
        {"C:\\DATA\\KIRVEN.DAT", LR"(\\?\C:\DATA\KIRVEN.DAT)", "a folder"},
        {"Z:\\Ωmega\\POP.TXT", L"\\\\?\\Z:\\\u03A9mega\\POP.TXT", "a folder named in Greek"},
        {"POP.TXT", L"POP.TXT", "a name alone is left as it is"},
        {"C:POP.TXT", L"C:POP.TXT", "a drive without its root is left as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(native_path(c.qualified), c.native);
    }
}

TEST(Win32Paths, TheLongFormHoldsADeepPathWhole) {
    std::string deep = "C:";
    while (deep.size() < 1000) {
        deep += "\\folder";
    }
    deep += "\\POP.TXT";
    const auto native = native_path(deep);
    EXPECT_EQ(native.size(), deep.size() + 4);
    EXPECT_EQ(native.substr(0, 4), LR"(\\?\)");
    EXPECT_EQ(utf8(native.substr(4)), deep);
}

}  // namespace
}  // namespace kirven::dos::win32
