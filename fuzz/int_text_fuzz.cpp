// Differential fuzzing of the integer text conversion against a second,
// deliberately plain reading of the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kit/exceptions.h"
#include "kit/int_text.h"

namespace {

bool isDec(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character isHex() accepted. Lowercase letters sort after uppercase ones in ASCII, so
// one comparison tells them apart.
int hexValue(char c) { return isDec(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10); }

// Strips spaces, then one sign, then one base prefix, so " -0x10" leaves "10" and gives -16, while
// "$-1" fails at the digit check.
std::optional<std::int32_t> reference(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  std::string rest = text.substr(first);

  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.erase(0, 1);
  }
  bool hex = false;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    hex = true;
    rest.erase(0, 1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = true;
    rest.erase(0, 2);
  }
  // A sign or prefix alone, such as "-" or "0x", is refused.
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (hex ? !isHex(c) : !isDec(c)) return std::nullopt;
  }
  while (rest.size() > 1 && rest[0] == '0') rest.erase(0, 1);
  // With leading zeros gone, eight hex digits fill 32 bits and ten decimal digits stay far below
  // 64, so the sum below cannot overflow.
  if (rest.size() > (hex ? 8u : 10u)) return std::nullopt;

  std::uint64_t value = 0;
  for (char c : rest) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex ? hexValue(c) : c - '0');
  if (hex) {
    // Hex digits are taken as a 32-bit pattern and negation wraps: "$FFFFFFFF" gives -1 and
    // "-$FFFFFFFF" gives 1.
    const std::uint32_t bits = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(bits);
  }
  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. Negating
  // in 64 bits keeps that lowest value from overflowing.
  if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::optional<std::int32_t> expected = reference(text);

  std::int32_t value = 0;
  const bool ok = kit::TryStrToInt(text, value);
  if (ok != expected.has_value()) std::abort();
  if (ok && value != *expected) std::abort();

  try {
    const std::int32_t thrown = kit::StrToInt(text);
    // StrToInt() must throw exactly when TryStrToInt() returns false; returning a value here after
    // a refusal aborts, as does throwing after a success.
    if (!ok || thrown != value) std::abort();
    // Decimal text of an accepted value reads back as the same value.
    if (kit::StrToInt(kit::IntToStr(thrown)) != thrown) std::abort();
  } catch (const kit::EConvertError &e) {
    if (ok) std::abort();
    // Compared as C strings: a message ends at its first NUL (fields never hold one).
    const std::string message = "'" + text + "' is not a valid integer value";
    if (std::string_view(e.what()) != std::string_view(message.c_str())) std::abort();
  }
  return 0;
}
