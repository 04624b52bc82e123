#pragma once
// Integer <-> text conversion with the rules every numeric field of the
// window follows.

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// Whole text must be an integer: leading spaces only, optional sign, then
// decimal digits (signed 32-bit range) or hexadecimal digits after "$", "x",
// "X", "0x" or "0X" (all 32 bits). Throws EConvertError otherwise.
std::int32_t StrToInt(std::string_view text);

// Same rules without throwing; false when the text is not an integer.
bool TryStrToInt(std::string_view text, std::int32_t &value);

// Decimal digits with a leading "-" for negative values.
std::string IntToStr(std::int64_t value);

} // namespace kit
