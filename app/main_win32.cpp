// Entry point of the Windows build.

#include <windows.h>

#include "app/pelorin_main.h"
#include "kit/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  kit::win32::Win32Platform platform(instance, showCommand);
  return pelorin::RunPelorin(platform);
}
