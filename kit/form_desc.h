#pragma once
// A window described as data: every control with its kind, parent, place,
// size, text and settings, in creation order. Each backend builds real
// native controls from it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

enum class ControlKind {
  Picture,     // shows a picture resource; clickable
  StatusBar,   // one panel stretched over the whole bar
  PageControl, // tabs; its pages are the TabSheet children
  TabSheet,    // one page of a PageControl; text is the tab's caption
  GroupBox,    // frame without caption; groups the choices inside it
  Label,
  Edit,        // one-line text field
  RadioButton, // choice; one group per parent
  Button,      // push button
};

enum ControlFlag : std::uint32_t {
  kNoFlags = 0,
  kChecked = 1u << 0,     // choice starts checked
  kTabStop = 1u << 1,     // reachable with the Tab key
  kAlignTop = 1u << 2,    // kept at the top of its parent
  kAlignBottom = 1u << 3, // kept at the bottom of its parent
  kBevelTile = 1u << 4,   // field without border of its own, tiled bevel
};

struct ControlDesc {
  std::string name;
  ControlKind kind;
  std::string parent;                           // empty: the window itself
  int left = 0, top = 0, width = 0, height = 0; // at 96 DPI
  std::string text;                             // caption, text, or picture resource name
  std::uint32_t flags = kNoFlags;
  int tabOrder = -1; // among the siblings; -1 when not in the tab order
};

struct TimerDesc {
  std::string name;
  bool enabled = true;
  std::uint32_t interval = 1000;
  // Ticks on a worker thread of its own instead of the UI thread.
  bool ownThread = false;
};

struct FontDesc {
  std::string face;                   // preferred face
  std::vector<std::string> fallbacks; // tried in order when the face is missing
  int pixelHeight = 12;               // at 96 DPI
};

struct FormDesc {
  std::string className; // window class, e.g. "TForm1"
  std::string caption;
  int clientWidth = 0, clientHeight = 0; // at 96 DPI
  std::string iconResource;
  FontDesc font;
  std::vector<ControlDesc> controls;
  std::vector<TimerDesc> timers;
  // Names read by screen readers, for controls whose own text or nearest
  // label does not say what they hold: control name -> name.
  std::vector<std::pair<std::string, std::string>> accessibleNames;
  // Commands another process of the same user can send to every running
  // copy of this window (a command line such as `pelorin --stop`). The
  // channel names the program to the system (a D-Bus name prefix, a
  // registered window message); empty: the window takes no commands.
  // Each command is a name ("Fix"); the window is told its index.
  std::string commandChannel;
  std::vector<std::string> commands;
  // The commands a process running with lower rights than the window's may
  // send too (a normal prompt to an elevated copy). Every other command
  // comes only from processes of the window's rights or higher, where the
  // system tells rights apart.
  std::vector<std::string> lowerRightsCommands;

  // Index of the named control, or -1.
  int indexOf(std::string_view name) const;
  // Index of the control's parent, or -1 for the window.
  int parentOf(int index) const;
  // The screen-reader name given to the control, or empty.
  std::string_view accessibleName(int index) const;
  // Index of the named command, or -1.
  int commandIndex(std::string_view name) const;
  // Whether the command of that index may come from a process of lower
  // rights (false for an index out of range).
  bool takesFromLowerRights(int command) const;
};

} // namespace kit
