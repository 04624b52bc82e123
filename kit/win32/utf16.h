#pragma once
// UTF-8 inside, UTF-16 at the edge of the wide Windows calls.

#include <string>
#include <string_view>

namespace kit::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace kit::win32
