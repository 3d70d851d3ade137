// UTF-8, UTF-16 and the long-path form of the Windows layer's paths.
#include "support/platform/paths_win32.h"

#include <windows.h>

namespace kirven::dos::win32 {

// Turns UTF-8 into UTF-16 and back by calling the converter twice, once to measure and once to
// fill, and builds the file calls' path on top of that.
std::wstring wide(std::string_view text) {
    // Windows fails a conversion of length zero, so empty text returns before the call.
    if (text.empty()) {
        return {};
    }
    // The explicit size keeps a terminator out of the count, so the string is exactly as long as
    // its text.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                          nullptr);
    return result;
}

std::wstring native_path(std::string_view qualified) {
    std::wstring path = wide(qualified);
    // The length test guards the indexing. "D:\A" passes, while "D:A" and "\\host\share" stay
    // unprefixed.
    const bool on_a_drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (on_a_drive) {
        path.insert(0, LR"(\\?\)");
    }
    return path;
}

}  // namespace kirven::dos::win32
