#pragma once
// A native window built from a FormDesc with standard Win32 controls.

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/win32/control_id.h"
#include "kit/win32/win32_commands.h"

namespace kit::win32 {

class Win32Form final : public NativeForm {
public:
  Win32Form(HINSTANCE instance, int showCommand, const FormDesc &desc, FormEvents &events);
  ~Win32Form() override;

  std::string text(int control) const override;
  void setText(int control, std::string_view text) override;
  bool checked(int control) const override;
  void setChecked(int control, bool checked) override;
  void show() override;
  void hide() override;
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(hwnd_); }
  bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterHotKey(std::uint32_t id) override;
  bool takesCommands() const override { return commandMessages_.open != 0; }

  HWND hwnd() const { return hwnd_; }
  // The window and every control exist: false when the system had no room
  // for one of them.
  bool complete() const { return complete_; }

private:
  static LRESULT CALLBACK formProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK containerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK pictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK controlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR index);
  static bool registerClasses(HINSTANCE instance, const std::wstring &formClass);

  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void buildControls();
  HWND createControl(int index);
  void selectPage(int tabIndex);
  void applyStatusFont();
  HFONT makeFont() const;
  void growToText(HWND label, int width, int height) const;
  void rescale();
  void paintLabel(HWND label, int index);
  void applyIcons();
  void collectTabStops(int parent);
  bool canFocus(int index) const;
  void focusControl(int index);
  void moveFocus(bool back);
  void switchPage(bool back);
  static bool isTabKey(const MSG *msg);
  bool tabKey();
  int scale(int v) const { return MulDiv(v, static_cast<int>(dpi_), 96); }

  HINSTANCE instance_;
  int showCommand_;
  bool complete_ = false;
  const FormDesc &desc_;
  FormEvents &events_;
  HWND hwnd_ = nullptr;
  CommandMessages commandMessages_; // the registered messages other processes send commands with
  UINT dpi_ = 96;
  std::wstring face_;
  HFONT font_ = nullptr;
  HFONT statusFont_ = nullptr;
  HBITMAP picture_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HWND lastFocus_ = nullptr; // restored when the window is activated again
  bool shown_ = false;
  std::vector<HWND> controls_;
  std::vector<std::wstring> pageTexts_;
  std::vector<int> pages_;    // control indices of the TabSheets, in tab order
  std::vector<int> tabStops_; // every control Tab may reach, in the described order
};

} // namespace kit::win32
