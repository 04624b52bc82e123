// The window as a keyboard user, a screen reader and a high-resolution
// screen meet it: the described tab order, Ctrl+Tab between pages, the
// focus kept across activations, the names MSAA reads, the icon sizes in
// the exe, the period field's frame left whole by its label, and an update
// address no program can open reported instead of lost.

#include <oleacc.h>

#include <fstream>
#include <map>
#include <set>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The control of Pelorin's window that has the keyboard focus, by name.
std::string focusedControl(const Pelorin &p) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(p.window(), nullptr), &info) || !info.hwndFocus) return "(none)";
  if (info.hwndFocus == p.window()) return "(window)";
  for (const char *name : {"PageControl1", "Edit_X", "Edit_Y", "EditClickTime", "RadioButton_C1", "RadioButton_C2",
                           "EditVer", "Button2", "Button3", "Button4"}) {
    if (p.control(name) == info.hwndFocus) return name;
  }
  return "(other: " + ClassName(info.hwndFocus) + ")";
}

void bringToFront(const Pelorin &p) {
  SetForegroundWindow(p.window());
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == p.window(); }, 10s));
}

// Waits until the named control has the keyboard focus.
bool focusReaches(const Pelorin &p, const std::string &name) {
  return WaitFor([&] { return focusedControl(p) == name; }, 10s);
}

std::vector<std::string> openedAddresses() {
  std::ifstream in(SessionPath(L"opened.log").c_str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Shift+Tab, as a user presses it.
void PressShiftTab() {
  INPUT in[4]{};
  const WORD keys[4] = {VK_SHIFT, VK_TAB, VK_TAB, VK_SHIFT};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  SendInput(4, in, sizeof(INPUT));
}

class AccessTest : public PelorinE2E {};

TEST_F(AccessTest, TheKeyboardAloneReachesEveryControlInTheDescribedOrder) {
  bringToFront(*pelorin);
  EXPECT_TRUE(focusReaches(*pelorin, "PageControl1"))
      << "a control has the focus at start: " << focusedControl(*pelorin);

  const char *const settingsOrder[] = {"Edit_X",  "Edit_Y",  "EditClickTime", "RadioButton_C1",
                                       "Button2", "Button3", "Button4",       "PageControl1"};
  for (const char *expected : settingsOrder) {
    PressKey(VK_TAB);
    EXPECT_TRUE(focusReaches(*pelorin, expected)) << expected << ", not " << focusedControl(*pelorin);
  }
  PressShiftTab();
  EXPECT_TRUE(focusReaches(*pelorin, "Button4")) << "Shift+Tab walks back, not to " << focusedControl(*pelorin);
  PressKey(VK_TAB);
  ASSERT_TRUE(focusReaches(*pelorin, "PageControl1")) << focusedControl(*pelorin);

  // Ctrl+Tab from the tabs: the about page, the focus stays on the tabs.
  PressKey(VK_TAB, true);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(pelorin->control("TabSheet3")); }, 10s));
  EXPECT_FALSE(IsWindowVisible(pelorin->control("TabSheet1")));
  EXPECT_EQ(focusedControl(*pelorin), "PageControl1");

  // Into the version field, which Tab selects whole: typing replaces it.
  PressKey(VK_TAB);
  ASSERT_TRUE(focusReaches(*pelorin, "EditVer")) << focusedControl(*pelorin);
  for (WORD key : {WORD('2'), WORD(VK_OEM_PERIOD), WORD('5')}) PressKey(key);
  EXPECT_TRUE(WaitFor([&] { return pelorin->text("EditVer") == "2.5"; }, 10s)) << pelorin->text("EditVer");

  // Away with Alt+Tab and back: the focus is where it was.
  ASSERT_TRUE(recorder.focus());
  bringToFront(*pelorin);
  EXPECT_TRUE(focusReaches(*pelorin, "EditVer")) << focusedControl(*pelorin);

  // On to the update button; Space opens the page.
  PressKey(VK_TAB);
  ASSERT_TRUE(focusReaches(*pelorin, "Button2")) << focusedControl(*pelorin);
  const std::size_t before = openedAddresses().size();
  PressKey(VK_SPACE);
  ASSERT_TRUE(WaitFor([&] { return openedAddresses().size() == before + 1; }, 15s));
  EXPECT_EQ(openedAddresses().back(), pelorin->text("Label6") + "?qq=Pelorin2.5");

  // Ctrl+Tab from inside a page takes the focus along to the other page.
  PressKey(VK_TAB);
  PressKey(VK_TAB);
  PressKey(VK_TAB);
  PressKey(VK_TAB);
  ASSERT_TRUE(focusReaches(*pelorin, "EditVer")) << focusedControl(*pelorin);
  PressKey(VK_TAB, true);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(pelorin->control("TabSheet1")); }, 10s));
  EXPECT_TRUE(focusReaches(*pelorin, "Edit_X")) << focusedControl(*pelorin);
}

// Points the system's https handler at a program that does not exist, and
// puts the real one back afterwards.
class BrokenBrowser {
public:
  BrokenBrowser() {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) {
      saved_ = buf;
    }
    set(L"\"C:\\windows\\system32\\no-such-browser.exe\" \"%1\"");
  }
  ~BrokenBrowser() {
    if (saved_.empty())
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, nullptr);
    else
      set(saved_);
  }

private:
  static constexpr const wchar_t *kKey = L"Software\\Classes\\https\\shell\\open\\command";
  static void set(const std::wstring &command) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring saved_;
};

TEST_F(AccessTest, AnUpdateAddressNoProgramCanOpenIsReported) {
  const std::string address = pelorin->text("Label6") + "?qq=Pelorin" + pelorin->text("EditVer");
  const std::size_t before = openedAddresses().size();
  BrokenBrowser broken;
  pelorin->click("Button2");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 15s));
  EXPECT_EQ(box.text, "The system could not open the update page " + address +
                          " (no web browser is set up, or it would not start)");
  EXPECT_TRUE(box.hasIcon);
  Pelorin::closeBox(box);
  EXPECT_EQ(openedAddresses().size(), before);
  EXPECT_TRUE(pelorin->running());
}

std::string accessibleName(HWND hwnd) {
  IAccessible *acc = nullptr;
  const HRESULT got = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                 reinterpret_cast<void **>(&acc));
  if (FAILED(got) || !acc) return "(no object: " + std::to_string(static_cast<long>(got)) + ")";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT hr = acc->get_accName(self, &name);
  std::string result = hr == S_OK && name ? U(std::wstring(name, SysStringLen(name))) : "(no name)";
  if (name) SysFreeString(name);
  acc->Release();
  return result;
}

TEST_F(AccessTest, ScreenReadersReadEveryFieldButtonAndChoiceByItsOwnName) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const std::pair<const char *, const char *> names[] = {
      {"Edit_X", "鼠标坐标 X"}, {"Edit_Y", "鼠标坐标 Y"},   {"EditClickTime", "点击周期(毫秒)"},
      {"EditVer", "软件版本"},  {"RadioButton_C1", "单击"}, {"RadioButton_C2", "双击"},
      {"Button2", "检测更新"},  {"Button3", "开始点击"},    {"Button4", "退出程序"},
  };
  for (const auto &[control, name] : names) {
    EXPECT_EQ(accessibleName(pelorin->control(control)), name) << control;
  }
  CoUninitialize();
}

std::wstring exeFile() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"PELORIN_EXE", buf, static_cast<DWORD>(std::size(buf)));
  return std::wstring(buf, n);
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(AccessTest, TheExeCarriesTheIconAtEverySizeWindowsAsksFor) {
  HMODULE exe = LoadLibraryExW(exeFile().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  HRSRC group = FindResourceW(exe, L"MAINICON", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_NE(group, nullptr);
  const auto *dir = static_cast<const BYTE *>(LockResource(LoadResource(exe, group)));
  const WORD count = *reinterpret_cast<const WORD *>(dir + 4);
  ASSERT_EQ(count, 9) << "eight true-colour sizes and the 256-colour one";
  std::set<int> trueColour;
  bool paletted16 = false;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry e;
    memcpy(&e, dir + 6 + i * sizeof(GroupIconEntry), sizeof e);
    const int size = e.width ? e.width : 256;
    if (e.bits == 8 && size == 16) paletted16 = true;
    if (e.bits != 32) continue;
    // Each image: a 32-bit DIB with alpha, or PNG at 256.
    HRSRC image = FindResourceW(exe, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    ASSERT_NE(image, nullptr) << size;
    const auto *bytes = static_cast<const BYTE *>(LockResource(LoadResource(exe, image)));
    if (size == 256) {
      EXPECT_EQ(memcmp(bytes, "\x89PNG", 4), 0);
    } else {
      const auto *header = reinterpret_cast<const BITMAPINFOHEADER *>(bytes);
      EXPECT_EQ(header->biWidth, size);
      EXPECT_EQ(header->biBitCount, 32) << size;
    }
    trueColour.insert(size);
  }
  FreeLibrary(exe);
  EXPECT_EQ(trueColour, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
  EXPECT_TRUE(paletted16) << "the 16 x 16, 256-colour image stays";
}

// The field's left and right borders run unbroken from top to bottom,
// also along the row where its label's text runs under it.
TEST_F(AccessTest, ThePeriodFieldsFrameIsWholeAcrossItsLabel) {
  bringToFront(*pelorin);
  RECT field, label;
  GetWindowRect(pelorin->control("EditClickTime"), &field);
  GetWindowRect(pelorin->control("Label7"), &label);
  ASSERT_LT(label.left, field.left);
  ASSERT_GT(label.right, field.right) << "the label runs under the field";
  // Once all is painted and the field's frame is on screen.
  std::vector<std::vector<COLORREF>> pixels;
  WaitFor(
      [&] {
        if (!Painted(pelorin->window())) return false;
        pixels = ScreenPixels(field);
        return pixels[2].front() != GetSysColor(COLOR_BTNFACE) && pixels[2].back() != GetSysColor(COLOR_BTNFACE);
      },
      10s);
  ASSERT_FALSE(pixels.empty()) << "the window did not paint";
  const std::size_t h = pixels.size(), w = pixels[0].size();
  for (std::size_t x : {std::size_t{0}, w - 1}) {
    SCOPED_TRACE(x == 0 ? "left border" : "right border");
    const COLORREF border = pixels[2][x];
    EXPECT_NE(border, GetSysColor(COLOR_BTNFACE)) << "a border, not the face around it";
    for (std::size_t y = 2; y + 2 < h; ++y) EXPECT_EQ(pixels[y][x], border) << "row " << y;
  }
}

// Right and bottom edge of the dark strokes in a picture, from its top left.
POINT darkExtent(const std::vector<std::vector<COLORREF>> &pixels) {
  POINT extent{0, 0};
  for (std::size_t y = 0; y < pixels.size(); ++y) {
    for (std::size_t x = 0; x < pixels[y].size(); ++x) {
      const COLORREF c = pixels[y][x];
      if (GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96) {
        extent.x = std::max(extent.x, static_cast<LONG>(x) + 1);
        extent.y = std::max(extent.y, static_cast<LONG>(y) + 1);
      }
    }
  }
  return extent;
}

// At 150 % the banner is stretched over its whole place (no white bands),
// and screenshots of both pages are saved for the README.
TEST_F(AccessTest, AtOneHundredFiftyPercentTheBannerFillsItsPlace) {
  bringToFront(*pelorin);
  RECT banner;
  GetWindowRect(pelorin->control("Image1"), &banner);
  // Once all is painted and the banner is on screen.
  const auto drawn = [&](const Pelorin &p, POINT &extent) {
    return WaitFor(
        [&] {
          if (!Painted(p.window())) return false;
          extent = darkExtent(ScreenPixels(banner));
          return extent.x > 100;
        },
        10s);
  };
  POINT at96{};
  ASSERT_TRUE(drawn(*pelorin, at96)) << "the banner is drawn";
  pelorin.reset();

  DesktopDpi dpi(144);
  Pelorin scaled;
  bringToFront(scaled);
  GetWindowRect(scaled.control("Image1"), &banner);
  POINT at144{};
  ASSERT_TRUE(drawn(scaled, at144)) << "the banner is drawn";
  EXPECT_NEAR(at144.x, at96.x * 3 / 2, 3);
  EXPECT_NEAR(at144.y, at96.y * 3 / 2, 3);

  CreateDirectoryW(SessionPath(L"screenshots").c_str(), nullptr);
  RECT wr;
  GetClientRect(scaled.window(), &wr);
  MapWindowPoints(scaled.window(), nullptr, reinterpret_cast<POINT *>(&wr), 2);
  EXPECT_TRUE(SaveScreenRect(wr, SessionPath(L"screenshots/settings-144dpi.bmp")));
  PressKey(VK_TAB, true);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(scaled.control("TabSheet3")); }, 10s));
  EXPECT_TRUE(WaitFor([&] { return Painted(scaled.window()); }, 10s));
  EXPECT_TRUE(SaveScreenRect(wr, SessionPath(L"screenshots/about-144dpi.bmp")));
}

} // namespace
} // namespace e2e
