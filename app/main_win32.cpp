// Entry point of the Windows build.

#include <windows.h>

#include "kit/application.h"
#include "kit/win32/win32_platform.h"
#include "ui/form1.h"
#include "ui/texts.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  kit::win32::Win32Platform platform(instance, showCommand);
  kit::Application application(platform);
  application.Initialize();
  application.SetTitle(pelorin::texts::kTitle);
  application.CreateForm<pelorin::TForm1>();
  application.Run();
  application.DestroyForms();
  return 0;
}
