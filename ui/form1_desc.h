#pragma once

#include "kit/form_desc.h"

namespace pelorin {

// The main window, TForm1, described once.
const kit::FormDesc &Form1Description();

} // namespace pelorin
