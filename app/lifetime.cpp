// The exit button: closing the main window ends the program.

#include "ui/form1.h"

namespace pelorin {

void TForm1::Button4Click() { Close(); }

} // namespace pelorin
