/*
 * Builds the constant data that describes the main window and the hidden window of a click run.
 * Each function fills a FormDesc on its first call and returns a reference to that same object
 * from then on. TForm1 passes its description to kit::Form and looks its controls and timers up by
 * the names written here, so a name must change on both sides together.
 */
#include "ui/form1_desc.h"

#include "ui/config.h"
#include "ui/texts.h"

namespace pelorin {

using kit::ControlKind;

const kit::FormDesc &Form1Description() {
  static const kit::FormDesc desc = [] {
    kit::FormDesc d;
    d.className = "TForm1";
    d.caption = texts::kTitle;
    d.clientWidth = 347;
    d.clientHeight = 311;
    d.iconResource = "MAINICON";
    d.font = {"宋体", {"SimSun", "NSimSun", "Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}, 12};
    using K = ControlKind;
    // A row names its parent by text, and parents stand before their children. The heights have to
    // add up: the banner ends at 81, the pages at 81 + 178 = 259, the buttons span 264 to 289, and
    // the status bar runs from 291 to 311, the client height.
    d.controls = {
        // name, kind, parent, left, top, width, height, text, flags, tab order
        {"Image1", K::Picture, "", 0, 0, 347, 81, "BANNER", kit::kAlignTop, -1},
        {"StatusBar1", K::StatusBar, "", 0, 291, 347, 20, std::string(texts::kSlogan) + PELORIN_WEB_HOST,
         kit::kAlignBottom, -1},
        {"PageControl1", K::PageControl, "", 0, 81, 347, 178, "", kit::kAlignTop | kit::kTabStop, 1},
        {"TabSheet1", K::TabSheet, "PageControl1", 0, 0, 0, 0, "软件设置", kit::kNoFlags, 0},
        {"GroupBox1", K::GroupBox, "TabSheet1", 0, 0, 339, 151, "", kit::kNoFlags, 0},
        {"Label4", K::Label, "GroupBox1", 16, 19, 54, 12, "鼠标坐标:", kit::kNoFlags, -1},
        {"Label7", K::Label, "GroupBox1", 16, 47, 210, 12, "点击周期:                  1000=1秒", kit::kNoFlags, -1},
        {"Label8", K::Label, "GroupBox1", 16, 73, 102, 12, "停止点击:  Ctrl+A", kit::kNoFlags, -1},
        {"Label9", K::Label, "GroupBox1", 184, 19, 120, 12, "按 Enter 键 确定坐标", kit::kNoFlags, -1},
        {"Edit_X", K::Edit, "GroupBox1", 80, 16, 41, 20, "0", kit::kBevelTile | kit::kTabStop, 0},
        {"Edit_Y", K::Edit, "GroupBox1", 128, 16, 41, 20, "0", kit::kBevelTile | kit::kTabStop, 1},
        {"EditClickTime", K::Edit, "GroupBox1", 80, 44, 89, 20, "1000", kit::kBevelTile | kit::kTabStop, 2},
        {"RadioButton_C1", K::RadioButton, "GroupBox1", 16, 96, 57, 17, "单击", kit::kChecked | kit::kTabStop, 3},
        {"RadioButton_C2", K::RadioButton, "GroupBox1", 88, 96, 49, 17, "双击", kit::kNoFlags, 4},
        {"TabSheet3", K::TabSheet, "PageControl1", 0, 0, 0, 0, "关于我们", kit::kNoFlags, 1},
        {"GroupBox2", K::GroupBox, "TabSheet3", 0, 0, 339, 151, "", kit::kNoFlags, 0},
        {"Label1", K::Label, "GroupBox2", 16, 24, 54, 12, "软件名称:", kit::kNoFlags, -1},
        {"Label2", K::Label, "GroupBox2", 77, 24, 84, 12, "Pelorin", kit::kNoFlags, -1},
        {"Label3", K::Label, "GroupBox2", 16, 48, 54, 12, "软件版本:", kit::kNoFlags, -1},
        {"Label5", K::Label, "GroupBox2", 16, 72, 54, 12, "官方网站:", kit::kNoFlags, -1},
        {"Label6", K::Label, "GroupBox2", 77, 72, 120, 12, PELORIN_HOME_URL, kit::kNoFlags, -1},
        {"EditVer", K::Edit, "GroupBox2", 78, 44, 99, 20, "1.0.20100125", kit::kBevelTile | kit::kTabStop, 0},
        {"Button2", K::Button, "", 184, 264, 75, 25, "检测更新", kit::kTabStop, 2},
        {"Button3", K::Button, "", 104, 264, 75, 25, "开始点击", kit::kTabStop, 3},
        {"Button4", K::Button, "", 264, 264, 75, 25, "退出程序", kit::kTabStop, 4},
    };
    // The fields' labels sit beside or around them; say what each one holds.
    d.accessibleNames = {
        {"Edit_X", "鼠标坐标 X"},
        {"Edit_Y", "鼠标坐标 Y"},
        {"EditClickTime", "点击周期(毫秒)"},
        {"EditVer", "软件版本"},
    };
    // A D-Bus name prefix and method names: letters and dots only.
    d.commandChannel = "org.karvesta.Pelorin";
    // The order counts: RemoteCommand gets a position and reads the name back from this list, so 0
    // is kFixCommand and 1 is kStopCommand.
    d.commands = {kFixCommand, kStopCommand};
    // Timer_Click starts disabled with interval 0, the state StopClicking returns it to;
    // Button3Click sets both. TimerGetXY runs from the start, every 100 ms, until FixPoint
    // disables it.
    d.timers = {
        {"Timer_Click", false, 0, true}, // clicks on a thread of their own
        {"TimerGetXY", true, 100},
    };
    return d;
  }();
  return desc;
}

const kit::FormDesc &ClickRunDescription() {
  static const kit::FormDesc desc = [] {
    kit::FormDesc d;
    d.className = "PelorinClickRun";
    d.caption = texts::kTitle;
    // A channel of its own: only --stop is for a run of clicks.
    d.commandChannel = "org.karvesta.Pelorin.ClickRun";
    // Position 0 means stop here but fix in the main window, so a position has meaning only
    // together with its own list.
    d.commands = {kStopCommand};
    return d;
  }();
  return desc;
}

} // namespace pelorin
