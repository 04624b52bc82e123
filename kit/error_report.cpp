/*
 * Builds the text of an error box by decoding the last UTF-8 character of the message and adding a
 * full stop when it sorts above one, so "failed" gains it and "failed!" does not.
 */
#include "kit/error_report.h"

#include <cstdint>

namespace kit {
namespace {

// Last code point of a UTF-8 text; a stray continuation byte counts as itself.
std::uint32_t lastCodePoint(std::string_view s) {
  // The text must not be empty, or size() - 1 would wrap round; ErrorReportText tests that first.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(s[start]);
  if (lead < 0x80) return lead;
  std::uint32_t cp = 0;
  int extra = 0;
  if ((lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    cp = lead & 0x07;
    extra = 3;
  } else
    return static_cast<unsigned char>(s.back());
  // When the lead byte promises another length than is there, the last byte stands for itself.
  if (start + static_cast<std::size_t>(extra) + 1 != s.size()) return static_cast<unsigned char>(s.back());
  for (int k = 1; k <= extra; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[start + static_cast<std::size_t>(k)]) & 0x3F);
  return cp;
}

} // namespace

std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && lastCodePoint(text) > '.') text += '.';
  return text;
}

} // namespace kit
