// The main window as built on screen: every control's class, text and place,
// the frame, the version block, the update link and screenshots of the
// pages and the notice (saved under the test session's folder).

#include <fstream>
#include <sstream>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// One row of the layout table. Left and top are relative to the parent's client area, and the
// strings are compared as they stand with what ClassName and WindowText return.
// AtOneHundredFiftyPercentEverythingScales reuses these 96 DPI numbers times 3/2, so a changed row
// moves both tests.
struct Expected {
  const char *name;
  const char *cls;
  const char *parent;           // "" for the window
  int left, top, width, height; // width 0: not checked (pages)
  const char *text;             // nullptr: not checked
};

// The window as it must appear at 96 DPI, in creation order.
const Expected kLayout[] = {
    {"Image1", "TImage", "", 0, 0, 347, 81, ""},
    {"StatusBar1", "msctls_statusbar32", "", 0, 291, 347, 20, nullptr},
    {"PageControl1", "SysTabControl32", "", 0, 81, 347, 178, nullptr},
    {"TabSheet1", "TTabSheet", "PageControl1", 0, 0, 0, 0, "软件设置"},
    {"GroupBox1", "TGroupBox", "TabSheet1", 0, 0, 339, 151, ""},
    {"Label4", "Static", "GroupBox1", 16, 19, 54, 12, "鼠标坐标:"},
    {"Label7", "Static", "GroupBox1", 16, 47, 210, 12, "点击周期:                  1000=1秒"},
    {"Label8", "Static", "GroupBox1", 16, 73, 102, 12, "停止点击:  Ctrl+A"},
    {"Label9", "Static", "GroupBox1", 184, 19, 120, 12, "按 Enter 键 确定坐标"},
    {"Edit_X", "Edit", "GroupBox1", 80, 16, 41, 20, nullptr},
    {"Edit_Y", "Edit", "GroupBox1", 128, 16, 41, 20, nullptr},
    {"EditClickTime", "Edit", "GroupBox1", 80, 44, 89, 20, "1000"},
    {"RadioButton_C1", "Button", "GroupBox1", 16, 96, 57, 17, "单击"},
    {"RadioButton_C2", "Button", "GroupBox1", 88, 96, 49, 17, "双击"},
    {"TabSheet3", "TTabSheet", "PageControl1", 0, 0, 0, 0, "关于我们"},
    {"GroupBox2", "TGroupBox", "TabSheet3", 0, 0, 339, 151, ""},
    {"Label1", "Static", "GroupBox2", 16, 24, 54, 12, "软件名称:"},
    {"Label2", "Static", "GroupBox2", 77, 24, 84, 12, "Pelorin"},
    {"Label3", "Static", "GroupBox2", 16, 48, 54, 12, "软件版本:"},
    {"Label5", "Static", "GroupBox2", 16, 72, 54, 12, "官方网站:"},
    {"Label6", "Static", "GroupBox2", 77, 72, 120, 12, nullptr},
    {"EditVer", "Edit", "GroupBox2", 78, 44, 99, 20, "1.0.20100125"},
    {"Button2", "Button", "", 184, 264, 75, 25, "检测更新"},
    {"Button3", "Button", "", 104, 264, 75, 25, "开始点击"},
    {"Button4", "Button", "", 264, 264, 75, 25, "退出程序"},
};

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class LayoutTest : public PelorinE2E {};

TEST_F(LayoutTest, EveryControlHasItsClassTextParentAndPlace) {
  for (const Expected &e : kLayout) {
    SCOPED_TRACE(e.name);
    const HWND hwnd = pelorin->control(e.name);
    EXPECT_EQ(ClassName(hwnd), e.cls);
    // An empty parent name is just its terminator, so *e.parent is 0 and the main window is
    // expected. GetParent then proves that the control sits directly in that parent, not merely
    // somewhere below it.
    const HWND parent = *e.parent ? pelorin->control(e.parent) : pelorin->window();
    EXPECT_EQ(GetParent(hwnd), parent);
    // Only nullptr skips the check. An empty string is compared too, so Image1 and the group boxes
    // must have no text.
    if (e.text) {
      EXPECT_EQ(WindowText(hwnd), e.text);
    }
    if (e.width) {
      RECT r;
      GetWindowRect(hwnd, &r);
      // A RECT is laid out as two POINTs, so passing 2 converts both corners from screen
      // coordinates to the parent's client area. Button3, for example, must come out at 104, 264
      // wherever the window stands on screen.
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
      EXPECT_EQ(r.left, e.left);
      EXPECT_EQ(r.top, e.top);
      // The label's text is not fixed by the table, so its 120 pixels are a lower bound; its left,
      // top and height are still exact.
      if (std::string(e.name) == "Label6") {
        EXPECT_GE(r.right - r.left, e.width) << "grows to show the whole address";
      } else {
        EXPECT_EQ(r.right - r.left, e.width);
      }
      EXPECT_EQ(r.bottom - r.top, e.height);
    }
  }
}

TEST_F(LayoutTest, TheWindowIsFixedCentredAndTabsRunUpdateStartExit) {
  const HWND w = pelorin->window();
  EXPECT_EQ(WindowText(w), "Pelorin");
  RECT client;
  // A client rectangle starts at 0, 0, so right and bottom are the width and height. The 311
  // agrees with the table: the status bar starts at 291 and is 20 high.
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 347);
  EXPECT_EQ(client.bottom, 311);
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize it";

  RECT wr;
  GetWindowRect(w, &wr);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi));
  // The work area leaves out the taskbar, so this is not the centre of the whole monitor. Halving
  // odd sums drops a half pixel, which the tolerance of 2 absorbs.
  EXPECT_NEAR((wr.left + wr.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 2) << "centred on the work area";
  EXPECT_NEAR((wr.top + wr.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 2);

  // Tab order follows the stacking order of the window's own children.
  std::vector<std::string> order;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT goes down the stack. Only direct children are
  // visited, so the fields on the pages do not count.
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // WS_TABSTOP has the same bit as WS_MAXIMIZEBOX; it means a tab stop here because these are
    // child windows.
    if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) order.push_back(WindowText(c));
  }
  // Must stop the test on failure, as the lines below index up to order[3]. The first entry is
  // counted but its text is not compared.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[1], "检测更新");
  EXPECT_EQ(order[2], "开始点击");
  EXPECT_EQ(order[3], "退出程序");
  EXPECT_TRUE(IsWindowVisible(pelorin->control("TabSheet1")));
  EXPECT_FALSE(IsWindowVisible(pelorin->control("TabSheet3")));
}

// Path of the program under test, taken from PELORIN_EXE. The returned length leaves out the
// terminator, and an unset variable gives 0 and so an empty path.
std::wstring exeFile() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"PELORIN_EXE", buf, static_cast<DWORD>(std::size(buf)));
  return std::wstring(buf, n);
}

// Reads one string of the version block. A missing key and an empty value both return an empty
// string, so present is what tells them apart.
std::string versionString(const std::vector<char> &block, const std::string &key, bool &present) {
  void *value = nullptr;
  UINT len = 0;
  // The folder name is the language and code page in hex: 0804, then 03a8, which is 936. It must
  // agree with the Translation entry that VersionBlockReadsBack checks.
  const std::wstring path = L"\\StringFileInfo\\080403a8\\" + W(key);
  present = VerQueryValueW(block.data(), path.c_str(), &value, &len) != FALSE;
  if (!present || len == 0) return {};
  return U(std::wstring(static_cast<const wchar_t *>(value), len - 1));
}

TEST_F(LayoutTest, VersionBlockReadsBack) {
  const std::wstring exe = exeFile();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  // The pointer returned points into block, which therefore has to outlive every use of fixed.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD *translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &len));
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 936);

  // What Explorer's properties and Task Manager show of the program; the
  // company name carries the publisher's host, which the about page shows.
  std::string home = pelorin->text("Label6");
  const auto scheme = home.find("://");
  ASSERT_NE(scheme, std::string::npos);
  // Skips the three characters of "://" and leaves out the last character of the text, which must
  // be a closing slash and not part of the host. With scheme at 4 and 20 characters in all, it
  // takes 12 from index 7 and leaves index 19.
  const std::string host = home.substr(scheme + 3, home.size() - scheme - 4);
  const std::pair<const char *, std::string> fields[] = {{"CompanyName", "Karvesta " + host},
                                                         {"FileDescription", "Pelorin auto-clicker"},
                                                         {"FileVersion", "1.0.0.0"},
                                                         {"InternalName", "Pelorin"},
                                                         {"LegalCopyright", "Copyright (c) 2026 Karvesta"},
                                                         {"OriginalFilename", "Pelorin.exe"},
                                                         {"ProductName", "Pelorin"},
                                                         {"ProductVersion", "1.0.0.0"},
                                                         {"LegalTrademarks", ""},
                                                         {"Comments", ""}};
  for (const auto &[key, value] : fields) {
    bool present = false;
    EXPECT_EQ(versionString(block, key, present), value) << key;
    // LegalTrademarks and Comments are expected empty, which a missing key would match as well;
    // only this check shows that they exist.
    EXPECT_TRUE(present) << key;
  }
}

// Reads the whole log anew on each call, one address a line, so it can be polled. A log that does
// not exist yet gives an empty list.
std::vector<std::string> openedAddresses() {
  std::ifstream in(SessionPath(L"opened.log").c_str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(LayoutTest, UpdateButtonAndBannerOpenTheBaseFollowedByTheVersion) {
  const std::string base = pelorin->text("Label6") + "?qq=Pelorin";
  // The log may already hold addresses, so everything below counts from here.
  const std::size_t before = openedAddresses().size();
  std::vector<std::string> expected;
  // The empty version is a case of its own: the address must then end right after the base.
  for (const char *version : {"1.0.20100125", "2.0", ""}) {
    pelorin->setText("EditVer", version);
    pelorin->click("Button2");
    expected.push_back(base + version);
    // Waiting for each address before the next click keeps the log in the order of expected.
    ASSERT_TRUE(WaitFor([&] { return openedAddresses().size() == before + expected.size(); }, 15s)) << version;
  }
  // The banner, clicked as a user would.
  pelorin->setText("EditVer", "2.0");
  RECT banner;
  GetWindowRect(pelorin->control("Image1"), &banner);
  ClickAt((banner.left + banner.right) / 2, (banner.top + banner.bottom) / 2);
  expected.push_back(base + "2.0");
  ASSERT_TRUE(WaitFor([&] { return openedAddresses().size() == before + expected.size(); }, 15s));

  const auto opened = openedAddresses();
  // Compares only the entries added since before, in order, so a wrong or extra address fails as
  // well as a missing one.
  EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(before), opened.end()), expected);
}

// The banner is clicked as a button is: press and release both on it.
TEST_F(LayoutTest, BannerOpensOnlyOnAPressAndReleaseOnIt) {
  const std::size_t before = openedAddresses().size();
  RECT banner;
  GetWindowRect(pelorin->control("Image1"), &banner);
  const POINT in{(banner.left + banner.right) / 2, (banner.top + banner.bottom) / 2};
  const POINT elsewhere{banner.left + 20, banner.bottom + 120}; // the settings page, below it
  // A press on the banner is taken when the banner holds the pointer.
  const HWND image = pelorin->control("Image1");
  // GetCapture sees only the calling thread's windows, so the capture is asked of the thread that
  // owns the banner. The call fails unless cbSize is set first.
  const auto bannerHolds = [&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(image, nullptr), &info) && info.hwndCapture == image;
  };
  EXPECT_TRUE(PressAndRelease(in.x, in.y, elsewhere.x, elsewhere.y, bannerHolds)) << "the banner took no press";
  // No capture check here, since this press does not land on the banner.
  PressAndRelease(elsewhere.x, elsewhere.y, in.x, in.y);
  EXPECT_TRUE(PressAndRelease(in.x, in.y, in.x, in.y, bannerHolds)) << "the banner took no press";
  ASSERT_TRUE(WaitFor([&] { return openedAddresses().size() > before; }, 15s)) << "a click on it opens the page";
  // Leaves time for a late opening from either of the first two gestures, which the exact count
  // below would then catch.
  Pump(2000ms);
  EXPECT_EQ(openedAddresses().size(), before + 1) << "only the press and release on it opened the page";
}

TEST_F(LayoutTest, AboutPageWhileClickingKeepsClickingAndScreenshotsAreSaved) {
  CreateDirectoryW(SessionPath(L"screenshots").c_str(), nullptr);
  RECT wr;
  GetWindowRect(pelorin->window(), &wr);
  // The picture is copied from the screen, so a window still drawing would be saved half finished.
  EXPECT_TRUE(WaitFor([&] { return Painted(pelorin->window()); }, 10s));
  EXPECT_TRUE(SaveScreenRect(wr, SessionPath(L"screenshots/settings.bmp")));

  fixPointAt(100, 150);
  pelorin->setText("EditClickTime", "300");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 2; }, 10s));

  RECT tabs;
  GetWindowRect(pelorin->control("PageControl1"), &tabs);
  ClickAt(tabs.left + 95, tabs.top + 10); // the second tab
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(pelorin->control("TabSheet3")); }, 10s));
  EXPECT_FALSE(IsWindowVisible(pelorin->control("TabSheet1")));
  // Counted after the page has changed, so the two further presses must come while the about page
  // shows.
  const auto before = recorder.downs().size();
  EXPECT_TRUE(WaitFor([&] { return recorder.downs().size() >= before + 2; }, 10s))
      << "clicking goes on on the about page";

  // The clicking has to end before the period is emptied below, where a new start must bring up
  // the notice.
  EXPECT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A did not stop the clicking";
  EXPECT_TRUE(WaitFor([&] { return Painted(pelorin->window()); }, 10s));
  // Uses the rectangle measured at the start, so the window must not have moved since.
  EXPECT_TRUE(SaveScreenRect(wr, SessionPath(L"screenshots/about.bmp")));

  pelorin->setText("EditClickTime", "");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  RECT br;
  GetWindowRect(box.hwnd, &br);
  EXPECT_TRUE(WaitFor([&] { return Painted(box.hwnd); }, 10s));
  EXPECT_TRUE(SaveScreenRect(br, SessionPath(L"screenshots/notice.bmp")));
  Pelorin::closeBox(box);
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

TEST_F(LayoutTest, AtOneHundredFiftyPercentEverythingScales) {
  // Declared before scaled so that it is in place when that second instance starts; locals are
  // destroyed in reverse order, so it also outlasts it.
  DesktopDpi dpi(144);
  Pelorin scaled;
  // Windows can hand a thread that is not DPI aware scaled coordinates, and the sizes below would
  // then not be real pixels.
  const PerMonitorAware inScreenPixels;
  RECT client;
  GetClientRect(scaled.window(), &client);
  // 347 and 311 times 1.5 are 520.5 and 466.5; the tolerance of 1 accepts rounding either way.
  EXPECT_NEAR(client.right, 520, 1);
  EXPECT_NEAR(client.bottom, 466, 1);
  for (const char *name : {"Edit_X", "Button3", "GroupBox1"}) {
    SCOPED_TRACE(name);
    const Expected *e = nullptr;
    for (const Expected &x : kLayout) {
      if (std::string(x.name) == name) e = &x;
    }
    // Guards the uses of e below, should a name no longer be in the table.
    ASSERT_NE(e, nullptr);
    RECT r;
    GetWindowRect(scaled.control(name), &r);
    MapWindowPoints(nullptr, GetParent(scaled.control(name)), reinterpret_cast<POINT *>(&r), 2);
    EXPECT_NEAR(r.left, e->left * 3 / 2, 1);
    EXPECT_NEAR(r.top, e->top * 3 / 2, 1);
    // Integer arithmetic drops the half: 41 * 3 / 2 is 61 for Edit_X, and a real width of 61 or 62
    // passes.
    EXPECT_NEAR(r.right - r.left, e->width * 3 / 2, 1);
    EXPECT_NEAR(r.bottom - r.top, e->height * 3 / 2, 1);
  }
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// Binary mode keeps line ends and bytes as written, which the exact comparisons need. A missing
// file reads as an empty string.
std::string readFile(const std::wstring &path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counts the files named 0, 1, 2 and so on up to the first gap. The count is thus also the name of
// the next one: with 0 to 2 present it returns 3.
int openedCount() {
  int n = 0;
  while (GetFileAttributesW(SessionPath(L"opened.d/" + std::to_wstring(n)).c_str()) != INVALID_FILE_ATTRIBUTES) ++n;
  return n;
}

// The session folder as a Unix path: a command smuggled into the text
// would run in a Unix shell, whatever its working folder.
std::string unixSessionFolder() {
  char buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableA("PELORIN_SESSION", buf, static_cast<DWORD>(std::size(buf)));
  // A result as large as the buffer means the value did not fit, and is treated like an unset
  // variable.
  return n == 0 || n >= std::size(buf) ? std::string() : std::string(buf, n);
}

// Commands that would touch the marker if the text went through a shell.
std::string injection(const std::string &space, const std::string &backquote, const std::string &bar,
                      const std::string &greater) {
  // The characters that get encoded on the way are parameters, so one function builds both the
  // text typed and, with %20, %60, %7C and %3E, the text expected. It runs when the tests are
  // registered, so PELORIN_SESSION must be set by then.
  const std::string touch = "touch" + space + unixSessionFolder() + "/injected";
  return "1&" + touch + ";$(" + touch + ")" + backquote + touch + backquote + bar + "x" + greater + "y";
}

struct LinkCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char *name;
  std::string version;
  // What reaches the browser. Wine's launcher percent-encodes spaces and a
  // few other characters, drops quotes and control characters, and puts
  // http:// in front of an address it cannot parse (seen with Wine 8).
  std::string atBrowser;
  bool launcherAddsScheme = false;
};
// GoogleTest finds this by overload and prints the case's name instead of the bytes of the struct.
void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class UpdateLinkInputTest : public PelorinE2E, public ::testing::WithParamInterface<LinkCase> {};

// Pelorin hands the address to the shell as one string; what reaches the
// browser is one argument, and nothing in the text is run as a command.
TEST_P(UpdateLinkInputTest, TheTextReachesTheBrowserAsOneArgumentAndRunsNothing) {
  // With an empty folder the commands would touch a file at the root while the test watches
  // another place, and it would pass without proving anything.
  ASSERT_FALSE(unixSessionFolder().empty());
  const std::string base = pelorin->text("Label6") + "?qq=Pelorin";
  const std::wstring marker = SessionPath(L"injected");
  // A marker left by an earlier case would otherwise fail this one.
  DeleteFileW(marker.c_str());
  pelorin->setText("EditVer", GetParam().version);
  // Shows that the field holds the text unchanged, tab and control character included, so any
  // difference found later arose in the opening.
  ASSERT_EQ(pelorin->text("EditVer"), GetParam().version);
  // Serves both as the count to exceed and, below, as the name of the file this click will
  // produce.
  const int before = openedCount();
  pelorin->click("Button2");
  ASSERT_TRUE(WaitFor([&] { return openedCount() > before; }, 20s));
  Pump(500ms); // a command smuggled in would run about now
  const std::wstring n = std::to_wstring(before);
  EXPECT_EQ(readFile(SessionPath(L"opened.d/" + n + L".argc")), "1\n");
  EXPECT_EQ(readFile(SessionPath(L"opened.d/" + n)),
            (GetParam().launcherAddsScheme ? "http://" : "") + base + GetParam().atBrowser);
  EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "a command in the text ran";
  EXPECT_TRUE(pelorin->running());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UpdateLinkInputTest,
    ::testing::Values(LinkCase{"Spaces", "2.0 beta 1", "2.0%20beta%201"},
                      LinkCase{"Quotes", "2.0\"x\" 'y'", "2.0x%20'y'"},
                      LinkCase{"ShellCharacters", injection(" ", "`", "|", ">"), injection("%20", "%60", "%7C", "%3E")},
                      LinkCase{"Percent", "%20%41%%", "%20%41%%", true}, LinkCase{"NonAscii", "版本二·ß", "版本二·ß"},
                      LinkCase{"Controls",
                               "a\tb\x01"
                               "c",
                               "abc"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(LayoutTest, AVeryLongVersionTextIsRefusedWithAReportNotCut) {
  const std::string version(64 * 1024, '7');
  pelorin->setText("EditVer", version);
  // Had the field shortened the text, the address might fit and the refusal would not be tested.
  ASSERT_EQ(pelorin->text("EditVer").size(), version.size());
  const int before = openedCount();
  pelorin->click("Button2");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  // rfind from position 0 can match only at the start, so this is a prefix test; what follows the
  // bracket is left open.
  EXPECT_EQ(box.text.rfind("The update address is too long to open (", 0), 0u) << box.text;
  EXPECT_TRUE(box.hasIcon);
  Pelorin::closeBox(box);
  ASSERT_TRUE(WaitFor([&] { return pelorin->boxes().empty(); }, 10s));
  // An address opened in spite of the report could arrive late, so time passes before the count is
  // compared.
  Pump(1s);
  EXPECT_EQ(openedCount(), before) << "nothing cut short was opened";
  EXPECT_EQ(pelorin->text("EditVer").size(), version.size());
}

} // namespace
} // namespace e2e
