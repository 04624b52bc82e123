#pragma once
// Screen readers name a field after a nearby label, which is often the
// wrong one. A control can answer WM_GETOBJECT itself: the system's own
// accessible object, under the name we give it.

#include <windows.h>

#include <string>

namespace kit::win32 {

// The reply to WM_GETOBJECT (wp, lp) for hwnd: the standard client object
// named `name`, or 0 when the request is for another object and the control
// should answer it as usual.
LRESULT AnswerWithName(HWND hwnd, WPARAM wp, LPARAM lp, const std::wstring &name);

} // namespace kit::win32
