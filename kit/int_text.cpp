/*
 * Converts between text and integers. TryStrToInt consumes spaces, sign and prefix in that order,
 * then gathers digits in a 64-bit magnitude; StrToInt wraps it and turns a refusal into
 * EConvertError. On failure the caller's value stays untouched.
 */
#include "kit/int_text.h"

#include "kit/exceptions.h"

namespace kit {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

bool TryStrToInt(std::string_view s, std::int32_t &value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;

  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  // Catches empty text as well as a bare "-", "$" or "0x".
  if (i == s.size()) return false; // no digits at all

  std::uint64_t magnitude = 0;
  if (hex) {
    for (; i < s.size(); ++i) {
      const int d = hexDigit(s[i]);
      if (d < 0) return false;
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(d);
      // Checked after each digit, so the magnitude is at most 32 bits wide before the next
      // multiplication and cannot overflow 64 bits, however long the text.
      if (magnitude > 0xFFFFFFFFull) return false;
    }
    // Hexadecimal uses all 32 bits: the bit pattern is taken as is.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    // Unsigned negation wraps: "-$1" gives 0xFFFFFFFF, stored as -1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
  }

  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
  const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return false;
  }
  const std::int64_t signedValue =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

} // namespace kit
