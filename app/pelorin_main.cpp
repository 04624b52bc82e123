#include "app/pelorin_main.h"

#include "kit/application.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace pelorin {

int RunPelorin(kit::Platform &platform) {
  kit::Application application(platform);
  application.Initialize();
  application.SetTitle(texts::kTitle);
  application.CreateForm<TForm1>();
  application.Run();
  application.DestroyForms();
  return 0;
}

} // namespace pelorin
