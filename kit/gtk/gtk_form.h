#pragma once
// A native window built from a FormDesc with GTK 3 widgets placed at fixed
// positions, scaled from 96 DPI to the desktop's resolution.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/linux/bus_commands.h"
#include "kit/platform.h"

namespace kit::linuxos {
class Desktop;
}

namespace kit::gtk {

// Where the backend finds the pictures and icons a FormDesc names.
inline constexpr const char *kResourcePath = "/kit/resources/";

class GtkForm final : public NativeForm {
public:
  GtkForm(const FormDesc &desc, FormEvents &events, linuxos::Desktop &desktop);
  ~GtkForm() override;

  std::string text(int control) const override;
  void setText(int control, std::string_view text) override;
  bool checked(int control) const override;
  void setChecked(int control, bool checked) override;
  void show() override;
  void hide() override;
  std::uintptr_t handle() const override;
  bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterHotKey(std::uint32_t id) override;
  bool takesCommands() const override { return commands_ != nullptr; }

  GtkWindow *window() const { return GTK_WINDOW(window_); }
  // The widget of a control (for a status bar, its text).
  GtkWidget *widget(int control) const { return widgets_.at(static_cast<std::size_t>(control)); }

private:
  static gboolean onDelete(GtkWidget *, GdkEvent *, gpointer self);
  static void onClicked(GtkWidget *widget, gpointer self);
  static void onChanged(GtkWidget *widget, gpointer self);
  static gboolean onPicturePress(GtkWidget *widget, GdkEventButton *event, gpointer self);
  static gboolean onPictureRelease(GtkWidget *widget, GdkEventButton *event, gpointer self);
  static gboolean deliverClicks(gpointer self);
  void postClick(int index);

  void createControl(int index);
  void place(int index, GtkWidget *outer);
  void setFocusChains();
  void describeForAssistiveTools();
  std::string fieldName(int index) const;
  void setLabelText(int index, const std::string &text);
  void placeTails();
  int indexOfWidget(GtkWidget *widget) const;
  int scale(int v) const { return static_cast<int>(v * scale_ + 0.5); }

  const FormDesc &desc_;
  FormEvents &events_;
  linuxos::Desktop &desktop_;
  double scale_ = 1.0;
  GtkWidget *window_ = nullptr;
  GtkWidget *client_ = nullptr;
  bool shown_ = false;
  GtkWidget *picturePressed_ = nullptr; // the picture the button went down on
  std::vector<int> pendingClicks_;
  guint clickSource_ = 0;
  std::vector<GtkWidget *> widgets_;                   // the control itself (what holds its text)
  std::vector<GtkWidget *> outers_;                    // what is placed in the parent
  std::vector<GtkWidget *> containers_;                // where children go (frames, pages)
  std::map<std::string, GtkWidget *> noChoice_;        // per radio group: a hidden choice meaning "none"
  std::unique_ptr<linuxos::CommandListener> commands_; // null: the window takes no commands
  // Labels laid out in two parts (see setLabelText): the whole text and
  // the part after the gap, by control index.
  struct Tail {
    std::string text;
    GtkWidget *label = nullptr;
  };
  std::map<int, Tail> tails_;
};

} // namespace kit::gtk
