#include "kit/win32/win32_form.h"

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "kit/win32/accessible_name.h"
#include "kit/win32/utf16.h"
#include "kit/win32/win32_commands.h"
#include "kit/win32/win32_worker_thread.h"

namespace kit::win32 {
namespace {

constexpr wchar_t kGroupBoxClass[] = L"TGroupBox";
constexpr wchar_t kTabSheetClass[] = L"TTabSheet";
constexpr wchar_t kPictureClass[] = L"TImage";
constexpr wchar_t kFormProp[] = L"KitForm";

UINT systemDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI *)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && hwnd) {
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Per-monitor calls of Windows 10 1607 and later, looked up at run time so
// that older systems fall back to the system-wide values.
template <typename Fn> Fn user32Call(const char *name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The frame around a client rectangle, at the window's own resolution.
void adjustForDpi(RECT &rc, DWORD style, DWORD exStyle, UINT dpi) {
  using Fn = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto forDpi = user32Call<Fn>("AdjustWindowRectExForDpi");
  if (forDpi && forDpi(&rc, style, FALSE, exStyle, dpi)) return;
  AdjustWindowRectEx(&rc, style, FALSE, exStyle);
}

int metricForDpi(int index, UINT dpi) {
  using Fn = int(WINAPI *)(int, UINT);
  static const auto forDpi = user32Call<Fn>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(systemDpi(nullptr)));
}

bool statusFontForDpi(LOGFONTW &font, UINT dpi) {
  using Fn = BOOL(WINAPI *)(UINT, UINT, PVOID, UINT, UINT);
  static const auto forDpi = user32Call<Fn>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi)) {
    font = ncm.lfStatusFont;
    return true;
  }
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return false;
  font = ncm.lfStatusFont;
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi(nullptr)));
  return true;
}

int CALLBACK fontExists(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
  *reinterpret_cast<bool *>(found) = true;
  return 0;
}

bool hasFace(const std::wstring &face) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, fontExists, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

// The first installed face among the preferred one and its fallbacks.
std::wstring pickFace(const FontDesc &font) {
  if (hasFace(Widen(font.face))) return Widen(font.face);
  for (const std::string &f : font.fallbacks) {
    if (hasFace(Widen(f))) return Widen(f);
  }
  return Widen(font.face);
}

HBITMAP loadPicture(HINSTANCE instance, const std::string &name) {
  HRSRC res = FindResourceW(instance, Widen(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(instance, res);
  const DWORD size = SizeofResource(instance, res);
  const void *bytes = data ? LockResource(data) : nullptr;
  if (!bytes || size == 0) return nullptr;
  IStream *stream = SHCreateMemStream(static_cast<const BYTE *>(bytes), size);
  if (!stream) return nullptr;
  IPicture *picture = nullptr;
  HBITMAP copy = nullptr;
  if (SUCCEEDED(
          OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void **>(&picture))) &&
      picture) {
    OLE_HANDLE handle = 0;
    if (SUCCEEDED(picture->get_Handle(&handle))) {
      copy = static_cast<HBITMAP>(
          CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    picture->Release();
  }
  stream->Release();
  return copy;
}

// The area a tab control leaves for its pages.
RECT pageRect(HWND tabs) {
  RECT rc;
  GetClientRect(tabs, &rc);
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
  return rc;
}

Win32Form *formOf(HWND hwnd) { return static_cast<Win32Form *>(GetPropW(GetAncestor(hwnd, GA_ROOT), kFormProp)); }

} // namespace

bool Win32Form::registerClasses(HINSTANCE instance, const std::wstring &formClass) {
  bool ok = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);

  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExW(instance, formClass.c_str(), &existing)) {
    wc.lpfnWndProc = formProc;
    wc.lpszClassName = formClass.c_str();
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, 16, 16, 0));
    ok = RegisterClassExW(&wc) != 0 && ok;
  }
  wc.hIcon = nullptr;
  wc.hIconSm = nullptr;
  for (const wchar_t *container : {kGroupBoxClass, kTabSheetClass}) {
    if (!GetClassInfoExW(instance, container, &existing)) {
      wc.lpfnWndProc = containerProc;
      wc.lpszClassName = container;
      ok = RegisterClassExW(&wc) != 0 && ok;
    }
  }
  if (!GetClassInfoExW(instance, kPictureClass, &existing)) {
    wc.lpfnWndProc = pictureProc;
    wc.lpszClassName = kPictureClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    ok = RegisterClassExW(&wc) != 0 && ok;
  }
  return ok;
}

Win32Form::Win32Form(HINSTANCE instance, int showCommand, const FormDesc &desc, FormEvents &events)
    : instance_(instance), showCommand_(showCommand), desc_(desc), events_(events) {
  static bool commonControls = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)commonControls;

  const std::wstring formClass = Widen(desc_.className);
  // Without a class or a window there is nothing to build: the platform
  // reports the form as not made.
  if (!registerClasses(instance_, formClass)) return;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  hwnd_ = CreateWindowExW(exStyle, formClass.c_str(), Widen(desc_.caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          0, 0, nullptr, nullptr, instance_, this);
  if (!hwnd_) return;
  dpi_ = systemDpi(hwnd_);
  // Commands come from other processes, which may run with lower rights
  // (an elevated copy, a command line from a normal prompt): the system
  // drops their messages unless the window lets one through. Only the open
  // message is let through; the other stays kept from lower rights.
  commandMessages_ = RegisterCommandMessages(desc_);
  if (commandMessages_.open != 0) ChangeWindowMessageFilterEx(hwnd_, commandMessages_.open, MSGFLT_ALLOW, nullptr);

  RECT rc{0, 0, scale(desc_.clientWidth), scale(desc_.clientHeight)};
  adjustForDpi(rc, style, exStyle, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  face_ = pickFace(desc_.font);
  font_ = makeFont();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  buildControls();
  applyIcons();
}

Win32Form::~Win32Form() {
  if (hwnd_) {
    RemovePropW(hwnd_, kFormProp);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
  if (statusFont_) DeleteObject(statusFont_);
  if (picture_) DeleteObject(picture_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

void Win32Form::buildControls() {
  controls_.assign(desc_.controls.size(), nullptr);
  complete_ = true;
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    controls_[i] = createControl(static_cast<int>(i));
    if (!controls_[i]) complete_ = false;
  }
  if (!pages_.empty()) selectPage(0);
  collectTabStops(-1);
}

// The described tab order, depth first: each container's children by their
// tab order; a tab control is a stop itself, before its pages.
void Win32Form::collectTabStops(int parent) {
  std::vector<int> children;
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    if (desc_.parentOf(static_cast<int>(i)) == parent && desc_.controls[i].tabOrder >= 0) {
      children.push_back(static_cast<int>(i));
    }
  }
  std::stable_sort(children.begin(), children.end(), [this](int a, int b) {
    return desc_.controls[static_cast<std::size_t>(a)].tabOrder < desc_.controls[static_cast<std::size_t>(b)].tabOrder;
  });
  for (int child : children) {
    const ControlDesc &c = desc_.controls[static_cast<std::size_t>(child)];
    if ((c.flags & kTabStop) || c.kind == ControlKind::RadioButton) tabStops_.push_back(child);
    if (c.kind == ControlKind::PageControl || c.kind == ControlKind::TabSheet || c.kind == ControlKind::GroupBox) {
      collectTabStops(child);
    }
  }
}

// Shown (its page too), enabled, and for a choice the checked one of its
// group (the first when none is checked), as the dialog manager does.
bool Win32Form::canFocus(int index) const {
  HWND hwnd = controls_[static_cast<std::size_t>(index)];
  if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return false;
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  if (c.kind != ControlKind::RadioButton || checked(index)) return true;
  int first = -1;
  for (std::size_t k = 0; k < desc_.controls.size(); ++k) {
    const ControlDesc &o = desc_.controls[k];
    if (o.kind != ControlKind::RadioButton || o.parent != c.parent) continue;
    if (checked(static_cast<int>(k))) return false;
    if (first < 0) first = static_cast<int>(k);
  }
  return first == index;
}

void Win32Form::focusControl(int index) {
  HWND hwnd = controls_[static_cast<std::size_t>(index)];
  SetFocus(hwnd);
  if (desc_.controls[static_cast<std::size_t>(index)].kind == ControlKind::Edit) {
    SendMessageW(hwnd, EM_SETSEL, 0, -1); // as the dialog manager does
  }
}

void Win32Form::moveFocus(bool back) {
  const int n = static_cast<int>(tabStops_.size());
  if (n == 0) return;
  HWND focus = GetFocus();
  int at = back ? n : -1;
  for (int k = 0; k < n; ++k) {
    if (controls_[static_cast<std::size_t>(tabStops_[static_cast<std::size_t>(k)])] == focus) at = k;
  }
  for (int step = 1; step <= n; ++step) {
    const int k = ((at + (back ? -step : step)) % n + n) % n;
    if (canFocus(tabStops_[static_cast<std::size_t>(k)])) {
      focusControl(tabStops_[static_cast<std::size_t>(k)]);
      return;
    }
  }
}

// Ctrl+Tab: the next page; a focus inside the page left behind moves to the
// first stop of the new one.
void Win32Form::switchPage(bool back) {
  if (pages_.empty()) return;
  HWND tabs = GetParent(controls_[static_cast<std::size_t>(pages_[0])]);
  const int n = static_cast<int>(pages_.size());
  const int current = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
  const int next = ((current + (back ? -1 : 1)) % n + n) % n;
  HWND focus = GetFocus();
  const bool inPage =
      current >= 0 && IsChild(controls_[static_cast<std::size_t>(pages_[static_cast<std::size_t>(current)])], focus);
  selectPage(next);
  if (!inPage) return;
  HWND page = controls_[static_cast<std::size_t>(pages_[static_cast<std::size_t>(next)])];
  for (int stop : tabStops_) {
    if (IsChild(page, controls_[static_cast<std::size_t>(stop)]) && canFocus(stop)) {
      focusControl(stop);
      return;
    }
  }
  SetFocus(tabs);
}

bool Win32Form::isTabKey(const MSG *msg) {
  return msg &&
         ((msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) || (msg->message == WM_CHAR && msg->wParam == L'\t'));
}

// Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab, handled here rather than by
// the dialog manager, which walks the windows' stacking order and cannot
// stop on a tab control whose pages it walks into.
bool Win32Form::tabKey() {
  const bool back = GetKeyState(VK_SHIFT) < 0;
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  if (GetKeyState(VK_CONTROL) < 0)
    switchPage(back);
  else
    moveFocus(back);
  return true;
}

// A label lying across another control (the period's label runs under its
// field) never paints over it. Statics draw with their parent's clipping
// (CS_PARENTDC), so a window region would not hold them: the label paints
// itself through WM_PRINTCLIENT into a DC that leaves those controls out.
void Win32Form::paintLabel(HWND label, int index) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT own;
  GetWindowRect(label, &own);
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  for (std::size_t k = 0; k < desc_.controls.size(); ++k) {
    if (desc_.controls[k].kind == ControlKind::Label || desc_.controls[k].parent != c.parent) continue;
    RECT other, overlap;
    GetWindowRect(controls_[k], &other);
    if (!IntersectRect(&overlap, &own, &other)) continue;
    ExcludeClipRect(dc, overlap.left - own.left, overlap.top - own.top, overlap.right - own.left,
                    overlap.bottom - own.top);
  }
  DefSubclassProc(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  EndPaint(label, &ps);
}

// Icons of the size the window's resolution asks for, from the multi-size
// icon resource, instead of the class icons scaled by the system.
void Win32Form::applyIcons() {
  const HICON big = static_cast<HICON>(LoadImageW(instance_, Widen(desc_.iconResource).c_str(), IMAGE_ICON,
                                                  metricForDpi(SM_CXICON, dpi_), metricForDpi(SM_CYICON, dpi_), 0));
  const HICON small =
      static_cast<HICON>(LoadImageW(instance_, Widen(desc_.iconResource).c_str(), IMAGE_ICON,
                                    metricForDpi(SM_CXSMICON, dpi_), metricForDpi(SM_CYSMICON, dpi_), 0));
  if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (big) {
    if (bigIcon_) DestroyIcon(bigIcon_);
    bigIcon_ = big;
  }
  if (small) {
    if (smallIcon_) DestroyIcon(smallIcon_);
    smallIcon_ = small;
  }
}

HWND Win32Form::createControl(int index) {
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  const int parentIndex = desc_.parentOf(index);
  HWND parent = parentIndex < 0 ? hwnd_ : controls_[static_cast<std::size_t>(parentIndex)];
  const std::wstring text = Widen(c.text);
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(index)));
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  if (c.flags & kTabStop) style |= WS_TABSTOP;
  int x = scale(c.left), y = scale(c.top), w = scale(c.width), h = scale(c.height);
  const wchar_t *cls = nullptr;
  std::wstring windowText = text;

  switch (c.kind) {
  case ControlKind::Picture:
    cls = kPictureClass;
    windowText.clear();
    picture_ = loadPicture(instance_, c.text);
    break;
  case ControlKind::StatusBar:
    cls = STATUSCLASSNAMEW;
    style |= CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER;
    windowText.clear();
    break;
  case ControlKind::PageControl:
    cls = WC_TABCONTROLW;
    style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    exStyle |= WS_EX_CONTROLPARENT; // arrow keys among the choices inside
    break;
  case ControlKind::TabSheet: {
    cls = kTabSheetClass;
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    style |= WS_CLIPCHILDREN;
    exStyle |= WS_EX_CONTROLPARENT;
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t *>(text.c_str());
    const int tab = static_cast<int>(pages_.size());
    SendMessageW(parent, TCM_INSERTITEMW, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    pages_.push_back(index);
    const RECT rc = pageRect(parent);
    x = rc.left;
    y = rc.top;
    w = rc.right - rc.left;
    h = rc.bottom - rc.top;
    break;
  }
  case ControlKind::GroupBox:
    cls = kGroupBoxClass;
    style |= WS_CLIPCHILDREN;
    exStyle |= WS_EX_CONTROLPARENT;
    windowText.clear();
    break;
  case ControlKind::Label:
    cls = L"STATIC";
    style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    break;
  case ControlKind::Edit:
    cls = L"EDIT";
    style |= ES_AUTOHSCROLL;
    if (c.flags & kBevelTile)
      exStyle |= WS_EX_CLIENTEDGE;
    else
      style |= WS_BORDER;
    break;
  case ControlKind::RadioButton: {
    cls = L"BUTTON";
    style |= BS_AUTORADIOBUTTON;
    style &= ~static_cast<DWORD>(WS_TABSTOP);
    bool first = true;
    for (int k = 0; k < index; ++k) {
      const ControlDesc &o = desc_.controls[static_cast<std::size_t>(k)];
      if (o.kind == ControlKind::RadioButton && o.parent == c.parent) first = false;
    }
    if (first) style |= WS_GROUP;
    if (c.flags & kChecked) style |= WS_TABSTOP;
    break;
  }
  case ControlKind::Button:
    cls = L"BUTTON";
    style |= BS_PUSHBUTTON;
    break;
  }

  HWND hwnd = CreateWindowExW(exStyle, cls, windowText.c_str(), style, x, y, w, h, parent, id, instance_, nullptr);
  if (!hwnd) return nullptr;
  if (c.kind == ControlKind::StatusBar) {
    int right = -1;
    SendMessageW(hwnd, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&right));
    SendMessageW(hwnd, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    controls_[static_cast<std::size_t>(index)] = hwnd;
    applyStatusFont();
  } else {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  if (c.kind == ControlKind::TabSheet) SetWindowTextW(hwnd, text.c_str());
  // A classic tab control: themed, its body is drawn white or in a gradient
  // that the button-face pages, frames and labels inside it would not match.
  if (c.kind == ControlKind::PageControl) SetWindowTheme(hwnd, L"", L"");
  if (c.kind == ControlKind::Edit || c.kind == ControlKind::Button || c.kind == ControlKind::RadioButton ||
      c.kind == ControlKind::PageControl || c.kind == ControlKind::Label) {
    SetWindowSubclass(hwnd, controlProc, 0, static_cast<DWORD_PTR>(index));
  }
  if (c.kind == ControlKind::Label) growToText(hwnd, w, h);
  if (c.kind == ControlKind::RadioButton && (c.flags & kChecked)) SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
  return hwnd;
}

// A label grows to show its whole text on one line; it never shrinks below
// its described size.
void Win32Form::growToText(HWND label, int width, int height) const {
  const int len = GetWindowTextLengthW(label);
  std::wstring text(static_cast<std::size_t>(len) + 1, L'\0');
  GetWindowTextW(label, text.data(), len + 1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), len, &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  if (size.cx > width) SetWindowPos(label, nullptr, 0, 0, size.cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT Win32Form::makeFont() const {
  return CreateFontW(-scale(desc_.font.pixelHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     face_.c_str());
}

void Win32Form::rescale() {
  HFONT old = font_;
  font_ = makeFont();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const ControlDesc &c = desc_.controls[i];
    if (c.kind != ControlKind::StatusBar) {
      SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    if (c.kind == ControlKind::TabSheet) {
      const RECT rc = pageRect(GetParent(controls_[i]));
      SetWindowPos(controls_[i], nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(controls_[i], nullptr, scale(c.left), scale(c.top), scale(c.width), scale(c.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (c.kind == ControlKind::Label) growToText(controls_[i], scale(c.width), scale(c.height));
    }
  }
  if (old) DeleteObject(old);
  applyStatusFont();
  applyIcons();
  // Children keep their old pixels unless told to repaint too.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Win32Form::applyStatusFont() {
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    if (desc_.controls[i].kind != ControlKind::StatusBar || !controls_[i]) continue;
    LOGFONTW lf{};
    if (!statusFontForDpi(lf, dpi_)) return;
    HFONT font = CreateFontIndirectW(&lf);
    SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (statusFont_) DeleteObject(statusFont_);
    statusFont_ = font;
  }
}

void Win32Form::selectPage(int tabIndex) {
  for (std::size_t k = 0; k < pages_.size(); ++k) {
    HWND page = controls_[static_cast<std::size_t>(pages_[k])];
    ShowWindow(page, static_cast<int>(k) == tabIndex ? SW_SHOW : SW_HIDE);
  }
  if (!pages_.empty()) {
    HWND tabs = GetParent(controls_[static_cast<std::size_t>(pages_[0])]);
    if (SendMessageW(tabs, TCM_GETCURSEL, 0, 0) != tabIndex) SendMessageW(tabs, TCM_SETCURSEL, tabIndex, 0);
  }
}

std::string Win32Form::text(int control) const {
  HWND hwnd = controls_.at(static_cast<std::size_t>(control));
  if (desc_.controls[static_cast<std::size_t>(control)].kind == ControlKind::StatusBar) {
    const auto len = LOWORD(SendMessageW(hwnd, SB_GETTEXTLENGTHW, 0, 0));
    std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
    SendMessageW(hwnd, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(len);
    return Narrow(buf);
  }
  const int len = GetWindowTextLengthW(hwnd);
  std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, buf.data(), len + 1);
  buf.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return Narrow(buf);
}

void Win32Form::setText(int control, std::string_view text) {
  HWND hwnd = controls_.at(static_cast<std::size_t>(control));
  const std::wstring wide = Widen(text);
  if (desc_.controls[static_cast<std::size_t>(control)].kind == ControlKind::StatusBar) {
    SendMessageW(hwnd, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    return;
  }
  SetWindowTextW(hwnd, wide.c_str());
}

bool Win32Form::checked(int control) const {
  return SendMessageW(controls_.at(static_cast<std::size_t>(control)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form::setChecked(int control, bool checked) {
  SendMessageW(controls_.at(static_cast<std::size_t>(control)), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  // BM_SETCHECK notifies nobody (SetWindowText on a field sends EN_CHANGE).
  events_.controlChanged(control);
}

void Win32Form::show() {
  if (shown_) {
    ShowWindow(hwnd_, SW_SHOW);
    return;
  }
  shown_ = true;
  RECT wr;
  GetWindowRect(hwnd_, &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // The middle of the monitor's work area (without the taskbar).
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcWork;
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The first show honours the start-up show command (maximised, minimised).
  ShowWindow(hwnd_, showCommand_);
  UpdateWindow(hwnd_);
}

void Win32Form::hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

bool Win32Form::registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  return RegisterHotKey(hwnd_, static_cast<int>(id), modifiers, key) != FALSE;
}

void Win32Form::unregisterHotKey(std::uint32_t id) { UnregisterHotKey(hwnd_, static_cast<int>(id)); }

LRESULT CALLBACK Win32Form::formProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto *cs = reinterpret_cast<CREATESTRUCTW *>(lp);
    SetPropW(hwnd, kFormProp, cs->lpCreateParams);
  }
  auto *self = static_cast<Win32Form *>(GetPropW(hwnd, kFormProp));
  if (self) return self->handle(hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Form::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const bool open = msg == commandMessages_.open && commandMessages_.open != 0;
  if (open || (msg == commandMessages_.sameRights && commandMessages_.sameRights != 0)) {
    if (wp >= desc_.commands.size()) return 0;
    const int command = static_cast<int>(wp);
    // The open message may come from a process of lower rights: a command
    // that must not is refused there, unanswered.
    if (open && !desc_.takesFromLowerRights(command)) return 0;
    events_.commandReceived(command);
    return kCommandTaken;
  }
  switch (msg) {
  case WM_COMMAND: {
    const int index = ControlIndex(static_cast<int>(LOWORD(wp)));
    if (index < 0 || static_cast<std::size_t>(index) >= controls_.size() ||
        reinterpret_cast<HWND>(lp) != controls_[static_cast<std::size_t>(index)]) {
      return 0;
    }
    // A changed field or choice is told at once (EN_CHANGE comes for
    // WM_SETTEXT too); a choice reports its click after its change.
    if (HIWORD(wp) == EN_CHANGE) events_.controlChanged(index);
    if (HIWORD(wp) == BN_CLICKED) {
      events_.controlChanged(index);
      events_.controlClicked(index);
    }
    return 0;
  }
  case WM_NOTIFY: {
    const auto *hdr = reinterpret_cast<NMHDR *>(lp);
    if (hdr->code == static_cast<UINT>(TCN_SELCHANGE)) {
      selectPage(static_cast<int>(SendMessageW(hdr->hwndFrom, TCM_GETCURSEL, 0, 0)));
    }
    return 0;
  }
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN: {
    HDC dc = reinterpret_cast<HDC>(wp);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_HOTKEY: events_.hotKey(static_cast<std::uint32_t>(wp)); return 0;
  case WM_SETTINGCHANGE: applyStatusFont(); break;
  case WM_DISPLAYCHANGE: NoteDisplayChange(); break;
  case WM_DPICHANGED: {
    // Moved to a monitor of another resolution: scale font and layout; the
    // system suggests the place, the frame at the new resolution gives the
    // size, so the client area is exactly the scaled one.
    dpi_ = HIWORD(wp);
    const RECT *suggested = reinterpret_cast<const RECT *>(lp);
    RECT rc{0, 0, scale(desc_.clientWidth), scale(desc_.clientHeight)};
    adjustForDpi(rc, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
                 static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), dpi_);
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    rescale();
    return 0;
  }
  case WM_ACTIVATE:
    // Give the focus back to the control that had it (Alt+Tab), or to the
    // first stop; never leave it on the window itself.
    if (LOWORD(wp) == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus && IsChild(hwnd, focus)) lastFocus_ = focus;
      return 0;
    }
    if (HIWORD(wp)) break; // minimised
    if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)) {
      SetFocus(lastFocus_);
    } else {
      moveFocus(false);
    }
    return 0;
  case WM_GETDLGCODE:
    // The window itself holds the focus only when no control can.
    if (isTabKey(reinterpret_cast<const MSG *>(lp))) return DLGC_WANTTAB;
    break;
  case WM_KEYDOWN:
    if (wp == VK_TAB) {
      tabKey();
      return 0;
    }
    break;
  case WM_CLOSE:
    // Closing never destroys the window here: the loop ends first, then the
    // destroy event runs while the window still exists.
    events_.closeRequested();
    return 0;
  default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Form::containerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_COMMAND:
  case WM_NOTIFY:
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLOREDIT:
    // Notifications of nested controls go to the window's own procedure.
    return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    wchar_t cls[32];
    GetClassNameW(hwnd, cls, 32);
    if (lstrcmpW(cls, kGroupBoxClass) == 0) { // a frame, not a page
      RECT rc;
      GetClientRect(hwnd, &rc);
      const Win32Form *form = formOf(hwnd);
      rc.top += form ? form->scale(5) : 5;
      DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK Win32Form::controlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR index) {
  Win32Form *form = formOf(hwnd);
  switch (msg) {
  case WM_PAINT:
    if (form && form->desc_.controls[index].kind == ControlKind::Label) {
      form->paintLabel(hwnd, static_cast<int>(index));
      return 0;
    }
    break;
  case WM_GETDLGCODE:
    if (isTabKey(reinterpret_cast<const MSG *>(lp))) return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTTAB;
    break;
  case WM_KEYDOWN:
    if (wp == VK_TAB && form) {
      form->tabKey();
      return 0;
    }
    break;
  case WM_CHAR:
    if (wp == L'\t') return 0; // no beep from a field
    break;
  case WM_GETOBJECT:
    if (form) {
      const std::string_view name = form->desc_.accessibleName(static_cast<int>(index));
      if (!name.empty()) {
        if (const LRESULT answer = AnswerWithName(hwnd, wp, lp, Widen(name))) return answer;
      }
    }
    break;
  case WM_NCDESTROY: RemoveWindowSubclass(hwnd, controlProc, 0); break;
  default: break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Form::pictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Form *form = formOf(hwnd);
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (form && form->picture_) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, form->picture_);
      BITMAP bm;
      GetObjectW(form->picture_, sizeof bm, &bm);
      // Stretched to the control, which is scaled with the resolution.
      SetStretchBltMode(dc, HALFTONE);
      SetBrushOrgEx(dc, 0, 0, nullptr);
      StretchBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  // A click is a press and a release both on the picture, as for a
  // button: the capture taken at the press is the "pressed here" mark.
  case WM_LBUTTONDOWN: SetCapture(hwnd); return 0;
  case WM_LBUTTONUP: {
    if (GetCapture() != hwnd) return 0;
    ReleaseCapture();
    RECT rc;
    GetClientRect(hwnd, &rc);
    const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (form && PtInRect(&rc, at)) {
      const int index = ControlIndex(GetDlgCtrlID(hwnd));
      form->events_.controlClicked(index);
    }
    return 0;
  }
  default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

} // namespace kit::win32
