#pragma once
// Text of the box that shows an error that escaped a handler.

#include <string>
#include <string_view>

namespace kit {

// The message with "." appended when it is not empty and its last character
// (a UTF-8 code point) sorts after ".".
std::string ErrorReportText(std::string_view message);

} // namespace kit
