#include "app/pelorin_main.h"

#include "kit/application.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace pelorin {

int RunPelorin(kit::Platform &platform) {
  kit::Application application(platform);
  application.Initialize();
  application.SetTitle(texts::kTitle);
  try {
    application.CreateForm<TForm1>();
  } catch (const std::exception &error) {
    // No window, no program: said, then the process ends.
    application.ShowException(error);
    return 1;
  }
  application.Run();
  application.DestroyForms();
  return 0;
}

} // namespace pelorin
