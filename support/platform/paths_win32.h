// Paths between the layers above and the Win32 wide-character calls. Paths
// travel through the layers above as UTF-8, so that a folder named in any
// script (日本語, Ωmega, Ελληνικά) reaches the wide calls whole; the ANSI
// calls would have turned such names into question marks.
#pragma once

#include <string>
#include <string_view>

namespace kirven::dos::win32 {

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

// The name that the file calls get for a qualified path "D:\DIR\NAME": the
// long-path form "\\?\D:\DIR\NAME", which holds up to 32767 characters where
// a plain path stops at 260, so that a folder however deep works. Any other
// path is only made wide. The qualified path is whole already and holds no
// "." or "..", which the long-path form would not resolve.
std::wstring native_path(std::string_view qualified);

}  // namespace kirven::dos::win32
