#include "kit/win32/win32_form.h"

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>
#include <shlwapi.h>
#include <windowsx.h>

#include "kit/win32/utf16.h"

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
  if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                               reinterpret_cast<void **>(&picture))) &&
      picture) {
    OLE_HANDLE handle = 0;
    if (SUCCEEDED(picture->get_Handle(&handle))) {
      copy = static_cast<HBITMAP>(CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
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

void Win32Form::registerClasses(HINSTANCE instance, const std::wstring &formClass) {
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
    RegisterClassExW(&wc);
  }
  wc.hIcon = nullptr;
  wc.hIconSm = nullptr;
  for (const wchar_t *container : {kGroupBoxClass, kTabSheetClass}) {
    if (!GetClassInfoExW(instance, container, &existing)) {
      wc.lpfnWndProc = containerProc;
      wc.lpszClassName = container;
      RegisterClassExW(&wc);
    }
  }
  if (!GetClassInfoExW(instance, kPictureClass, &existing)) {
    wc.lpfnWndProc = pictureProc;
    wc.lpszClassName = kPictureClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    RegisterClassExW(&wc);
  }
}

Win32Form::Win32Form(HINSTANCE instance, int showCommand, const FormDesc &desc, FormEvents &events)
    : instance_(instance), showCommand_(showCommand), desc_(desc), events_(events) {
  static bool commonControls = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)commonControls;

  const std::wstring formClass = Widen(desc_.className);
  registerClasses(instance_, formClass);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  hwnd_ = CreateWindowExW(exStyle, formClass.c_str(), Widen(desc_.caption).c_str(), style, CW_USEDEFAULT,
                          CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance_, this);
  dpi_ = systemDpi(hwnd_);

  RECT rc{0, 0, scale(desc_.clientWidth), scale(desc_.clientHeight)};
  AdjustWindowRectEx(&rc, style, FALSE, exStyle);
  SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  face_ = pickFace(desc_.font);
  font_ = makeFont();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  buildControls();
}

Win32Form::~Win32Form() {
  if (hwnd_) {
    RemovePropW(hwnd_, kFormProp);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
  if (statusFont_) DeleteObject(statusFont_);
  if (picture_) DeleteObject(picture_);
}

void Win32Form::buildControls() {
  controls_.assign(desc_.controls.size(), nullptr);
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    controls_[i] = createControl(static_cast<int>(i));
  }
  if (!pages_.empty()) selectPage(0);
}

HWND Win32Form::createControl(int index) {
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  const int parentIndex = desc_.parentOf(index);
  HWND parent = parentIndex < 0 ? hwnd_ : controls_[static_cast<std::size_t>(parentIndex)];
  const std::wstring text = Widen(c.text);
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + index));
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
    exStyle |= WS_EX_CONTROLPARENT;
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
    if (c.flags & kBevelTile) exStyle |= WS_EX_CLIENTEDGE;
    else style |= WS_BORDER;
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
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Form::applyStatusFont() {
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    if (desc_.controls[i].kind != ControlKind::StatusBar || !controls_[i]) continue;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return;
    HFONT font = CreateFontIndirectW(&ncm.lfStatusFont);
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
  SendMessageW(controls_.at(static_cast<std::size_t>(control)), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED,
               0);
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
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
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
  switch (msg) {
  case WM_COMMAND: {
    const int index = static_cast<int>(LOWORD(wp)) - kFirstControlId;
    if (HIWORD(wp) == BN_CLICKED && index >= 0 && static_cast<std::size_t>(index) < controls_.size() &&
        reinterpret_cast<HWND>(lp) == controls_[static_cast<std::size_t>(index)]) {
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
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_HOTKEY:
    events_.hotKey(static_cast<std::uint32_t>(wp));
    return 0;
  case WM_SETTINGCHANGE:
    applyStatusFont();
    break;
  case WM_DPICHANGED: {
    // Moved to a monitor of another resolution: scale font and layout,
    // and take the size the system suggests.
    dpi_ = HIWORD(wp);
    rescale();
    const RECT *suggested = reinterpret_cast<const RECT *>(lp);
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  case WM_CLOSE:
    // Closing never destroys the window here: the loop ends first, then the
    // destroy event runs while the window still exists.
    events_.closeRequested();
    return 0;
  default:
    break;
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
  default:
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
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
      BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  // A click is a press and a release both on the picture, as for a
  // button: the capture taken at the press is the "pressed here" mark.
  case WM_LBUTTONDOWN:
    SetCapture(hwnd);
    return 0;
  case WM_LBUTTONUP: {
    if (GetCapture() != hwnd) return 0;
    ReleaseCapture();
    RECT rc;
    GetClientRect(hwnd, &rc);
    const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (form && PtInRect(&rc, at)) {
      const int index = GetDlgCtrlID(hwnd) - kFirstControlId;
      form->events_.controlClicked(index);
    }
    return 0;
  }
  default:
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

} // namespace kit::win32
