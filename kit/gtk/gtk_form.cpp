#include "kit/gtk/gtk_form.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "kit/linux/desktop.h"

namespace kit::gtk {
namespace {

// The desktop's resolution relative to 96 DPI (Xft.dpi); GDK_SCALE is
// applied by GTK itself on top.
double desktopScale() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

std::set<std::string> installedFamilies() {
  std::set<std::string> names;
  PangoFontMap *map = pango_cairo_font_map_get_default();
  PangoFontFamily **families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  for (int i = 0; i < count; ++i) names.insert(pango_font_family_get_name(families[i]));
  g_free(families);
  return names;
}

constexpr const char *kSongSubstitute = "AR PL UMing CN";

std::string cssString(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The preferred face when installed, else the first installed fallback;
// the rest stay listed so any missing glyph still finds a font.
void applyStyle(const FontDesc &font) {
  static bool applied = false;
  if (applied) return;
  applied = true;
  const std::set<std::string> installed = installedFamilies();
  std::vector<std::string> order;
  const auto consider = [&](const std::string &face) {
    if (installed.count(face)) order.push_back(face);
    // The Song faces of Windows have a free Ming counterpart with the same
    // metrics for the space, which the layout of some labels relies on.
    for (const char *song : {"宋体", "SimSun", "NSimSun", "新宋体"}) {
      if (face == song && installed.count(kSongSubstitute)) order.push_back(kSongSubstitute);
    }
  };
  consider(font.face);
  for (const std::string &f : font.fallbacks) consider(f);
  std::ostringstream css;
  css << "window, window * { font-family: ";
  for (const std::string &f : order) css << cssString(f) << ", ";
  // Pixels at 96 DPI as points, so the text follows Xft.dpi like the layout.
  css << "sans-serif; font-size: " << font.pixelHeight * 0.75 << "pt; }\n"
      << "entry { min-height: 0; padding: 0 3px; }\n"
      << "button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
      << "radiobutton { min-height: 0; padding: 0; }\n"
      << "notebook > header > tabs > tab { min-height: 0; padding: 2px 8px; }\n"
      << "notebook > header { padding: 0; }\n"
      << ".kit-status { padding: 0 3px; }\n"
      << "frame.kit-status > border { border-left: 0; border-right: 0; border-bottom: 0; }\n";
  GtkCssProvider *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.str().c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GdkPixbuf *loadResource(const std::string &name) {
  return gdk_pixbuf_new_from_resource((std::string(kResourcePath) + name).c_str(), nullptr);
}

void setPointerCursor(GtkWidget *widget, gpointer) {
  GdkWindow *window = gtk_widget_get_window(widget);
  GdkCursor *cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer");
  if (cursor) {
    gdk_window_set_cursor(window, cursor);
    g_object_unref(cursor);
  }
}

// Text up to the first gap of two blanks: "点击周期:      1000=1秒" names
// its field "点击周期:".
std::string firstPhrase(const std::string &text) {
  const auto gap = text.find("  ");
  std::string s = text.substr(0, gap);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Text after the first gap of two blanks, or empty.
std::string afterGap(const std::string &text) {
  const auto gap = text.find("  ");
  if (gap == std::string::npos) return {};
  const auto next = text.find_first_not_of(' ', gap);
  return next == std::string::npos ? std::string() : text.substr(next);
}

int naturalWidth(GtkWidget *widget) {
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(widget, &minimum, &natural);
  return std::max(minimum, natural);
}

void dropTabLookup(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if (message && std::strstr(message, "gtk_notebook_get_tab_label")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

} // namespace

GtkForm::GtkForm(const FormDesc &desc, FormEvents &events, linuxos::Desktop &desktop)
    : desc_(desc), events_(events), desktop_(desktop) {
  scale_ = desktopScale();
  applyStyle(desc_.font);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_widget_set_name(window_, desc_.className.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), desc_.caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // A normal window: window managers give it a minimise button and a
  // taskbar entry, which a dialog may lose.
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (GdkPixbuf *icon = loadResource(desc_.iconResource)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_default_icon(icon); // for the boxes too
    g_object_unref(icon);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);

  client_ = gtk_fixed_new();
  gtk_widget_set_size_request(client_, scale(desc_.clientWidth), scale(desc_.clientHeight));
  gtk_container_add(GTK_CONTAINER(window_), client_);

  const std::size_t n = desc_.controls.size();
  widgets_.assign(n, nullptr);
  outers_.assign(n, nullptr);
  containers_.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) createControl(static_cast<int>(i));
  setFocusChains();
  gtk_widget_show_all(client_);
  placeTails(); // now that every control has its font and size
  describeForAssistiveTools();
  desktop_.windowMade(window_);
  // The window exists (hidden) from construction on, with its X window.
  gtk_widget_realize(window_);
  commands_ = linuxos::CommandListener::listen(desc_, events_);
}

GtkForm::~GtkForm() {
  commands_.reset(); // no command reaches a window on its way out
  if (clickSource_) g_source_remove(clickSource_);
  desktop_.ungrabAll(this);
  for (auto &[parent, none] : noChoice_) {
    gtk_widget_destroy(none);
    g_object_unref(none);
  }
  // With an accessibility bridge attached, GTK 3 asks each notebook page
  // for its tab after removing it and complains; nothing is wrong.
  const guint quiet = g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, dropTabLookup, nullptr);
  gtk_widget_destroy(window_);
  g_log_remove_handler("Gtk", quiet);
  g_object_unref(window_);
}

void GtkForm::createControl(int index) {
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  const std::size_t i = static_cast<std::size_t>(index);
  GtkWidget *w = nullptr;
  GtkWidget *outer = nullptr;

  switch (c.kind) {
  case ControlKind::Picture: {
    GtkWidget *image = gtk_image_new();
    if (GdkPixbuf *pixbuf = loadResource(c.text)) {
      GdkPixbuf *shown = scale_ == 1.0
                             ? GDK_PIXBUF(g_object_ref(pixbuf))
                             : gdk_pixbuf_scale_simple(pixbuf, scale(gdk_pixbuf_get_width(pixbuf)),
                                                       scale(gdk_pixbuf_get_height(pixbuf)), GDK_INTERP_BILINEAR);
      gtk_image_set_from_pixbuf(GTK_IMAGE(image), shown);
      g_object_unref(shown);
      g_object_unref(pixbuf);
    }
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    w = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(w), image);
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(w, "button-press-event", G_CALLBACK(onPicturePress), this);
    g_signal_connect(w, "button-release-event", G_CALLBACK(onPictureRelease), this);
    g_signal_connect(w, "realize", G_CALLBACK(setPointerCursor), nullptr);
    break;
  }
  case ControlKind::StatusBar:
    w = gtk_label_new(c.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
    gtk_label_set_single_line_mode(GTK_LABEL(w), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);
    gtk_style_context_add_class(gtk_widget_get_style_context(w), "kit-status");
    outer = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(outer), GTK_SHADOW_IN);
    gtk_style_context_add_class(gtk_widget_get_style_context(outer), "kit-status");
    gtk_container_add(GTK_CONTAINER(outer), w);
    break;
  case ControlKind::PageControl:
    w = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(w), FALSE);
    containers_[i] = w;
    break;
  case ControlKind::TabSheet:
    w = gtk_fixed_new();
    containers_[i] = w;
    break;
  case ControlKind::GroupBox: {
    w = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(w), GTK_SHADOW_ETCHED_IN);
    GtkWidget *inside = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(w), inside);
    containers_[i] = inside;
    break;
  }
  case ControlKind::Label:
    w = gtk_label_new(nullptr);
    gtk_label_set_single_line_mode(GTK_LABEL(w), TRUE);
    gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
    break;
  case ControlKind::Edit:
    w = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(w), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(w), 1); // the described width decides
    gtk_entry_set_text(GTK_ENTRY(w), c.text.c_str());
    g_signal_connect(w, "changed", G_CALLBACK(onChanged), this);
    break;
  case ControlKind::RadioButton: {
    // Every group holds a hidden choice standing for "none checked".
    GtkWidget *&none = noChoice_[c.parent];
    if (!none) {
      none = gtk_radio_button_new(nullptr);
      g_object_ref_sink(none);
    }
    w = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(none), c.text.c_str());
    if (c.flags & kChecked) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    g_signal_connect(w, "toggled", G_CALLBACK(onChanged), this);
    break;
  }
  case ControlKind::Button:
    w = gtk_button_new_with_label(c.text.c_str());
    g_signal_connect(w, "clicked", G_CALLBACK(onClicked), this);
    break;
  }

  gtk_widget_set_name(w, c.name.c_str());
  if (!(c.flags & kTabStop) && c.kind != ControlKind::RadioButton) gtk_widget_set_can_focus(w, FALSE);
  widgets_[i] = w;
  outers_[i] = outer ? outer : w;
  place(index, outers_[i]);
  if (c.kind == ControlKind::Label) setLabelText(index, c.text);
}

// The design pads a label with blanks so that its last words show past the
// field on its row ("点击周期:   [field]   1000=1秒"), which holds only
// for the design's font. Here the words before the gap are the label, at
// their natural width, and those after it a label of their own, placed by
// placeTails; the whole text stays the control's text.
void GtkForm::setLabelText(int index, const std::string &text) {
  const std::size_t i = static_cast<std::size_t>(index);
  GtkWidget *head = widgets_[i];
  // Only where controls have places of their own (not straight on a page control).
  const std::string tail = GTK_IS_FIXED(gtk_widget_get_parent(head)) ? afterGap(text) : std::string();
  if (tail.empty()) {
    if (auto it = tails_.find(index); it != tails_.end()) {
      gtk_widget_destroy(it->second.label);
      tails_.erase(it);
      gtk_widget_set_size_request(head, scale(desc_.controls[i].width), scale(desc_.controls[i].height));
    }
    gtk_label_set_text(GTK_LABEL(head), text.c_str());
    return;
  }
  Tail &t = tails_[index];
  t.text = text;
  gtk_label_set_text(GTK_LABEL(head), firstPhrase(text).c_str());
  gtk_widget_set_size_request(head, -1, scale(desc_.controls[i].height));
  if (!t.label) {
    t.label = gtk_label_new(nullptr);
    gtk_label_set_single_line_mode(GTK_LABEL(t.label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(t.label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(t.label), 0.0f);
    gtk_widget_set_size_request(t.label, -1, scale(desc_.controls[i].height));
    gtk_fixed_put(GTK_FIXED(gtk_widget_get_parent(head)), t.label, 0, 0);
    if (gtk_widget_get_visible(head)) gtk_widget_show(t.label);
    const std::string id = desc_.controls[i].name + "Tail";
    atk_object_set_accessible_id(gtk_widget_get_accessible(t.label), id.c_str());
  }
  gtk_label_set_text(GTK_LABEL(t.label), tail.c_str());
  placeTails();
}

// A label's last words end where the design ends the label; when that is
// under a control of the same row (a wider font), they go past it, half a
// character of the design's font after it.
void GtkForm::placeTails() {
  for (auto &[index, t] : tails_) {
    const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
    const int parent = desc_.parentOf(index);
    int left = scale(c.left + c.width) - naturalWidth(t.label);
    for (std::size_t j = 0; j < desc_.controls.size(); ++j) {
      const ControlDesc &o = desc_.controls[j];
      if (static_cast<int>(j) == index || !outers_[j] || desc_.parentOf(static_cast<int>(j)) != parent) continue;
      if (o.kind == ControlKind::TabSheet || o.left <= c.left || o.left >= c.left + c.width) continue;
      if (o.top >= c.top + c.height || o.top + o.height <= c.top) continue;
      const int right = scale(o.left) + std::max(scale(o.width), naturalWidth(outers_[j]));
      left = std::max(left, right + scale(desc_.font.pixelHeight / 2));
    }
    gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(t.label)), t.label, left, scale(c.top));
  }
}

void GtkForm::place(int index, GtkWidget *outer) {
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(index)];
  const int parent = desc_.parentOf(index);
  if (c.kind == ControlKind::TabSheet && parent >= 0) {
    GtkWidget *tab = gtk_label_new(c.text.c_str());
    gtk_notebook_append_page(GTK_NOTEBOOK(widgets_[static_cast<std::size_t>(parent)]), outer, tab);
    return;
  }
  GtkWidget *container = parent < 0 ? client_ : containers_[static_cast<std::size_t>(parent)];
  gtk_widget_set_size_request(outer, scale(c.width), scale(c.height));
  gtk_fixed_put(GTK_FIXED(container), outer, scale(c.left), scale(c.top));
}

// Tab moves through each container's controls in their described order.
void GtkForm::setFocusChains() {
  std::map<GtkWidget *, std::vector<std::pair<int, GtkWidget *>>> chains;
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    const ControlDesc &c = desc_.controls[i];
    if (c.tabOrder < 0 || c.kind == ControlKind::TabSheet) continue;
    const int parent = desc_.parentOf(static_cast<int>(i));
    GtkWidget *container = parent < 0 ? client_ : containers_[static_cast<std::size_t>(parent)];
    chains[container].emplace_back(c.tabOrder, outers_[i]);
  }
  for (auto &[container, items] : chains) {
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    GList *list = nullptr;
    for (auto it = items.rbegin(); it != items.rend(); ++it) list = g_list_prepend(list, it->second);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(container), list);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(list);
  }
}

// Assistive tools find each control by its name as accessible id.
void GtkForm::describeForAssistiveTools() {
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    const ControlDesc &c = desc_.controls[i];
    AtkObject *a = nullptr;
    bool owned = false;
    if (c.kind == ControlKind::TabSheet) {
      // The page's tab: role "page tab", named by its caption.
      const int parent = desc_.parentOf(static_cast<int>(i));
      GtkNotebook *book = GTK_NOTEBOOK(widgets_[static_cast<std::size_t>(parent)]);
      const int page = gtk_notebook_page_num(book, widgets_[i]);
      a = atk_object_ref_accessible_child(gtk_widget_get_accessible(GTK_WIDGET(book)), page);
      owned = true;
      // A name of its own: GTK looks the tab's label up again while the
      // page is being removed, too late.
      if (a) atk_object_set_name(a, c.text.c_str());
    } else {
      a = gtk_widget_get_accessible(widgets_[i]);
    }
    if (!a) continue;
    atk_object_set_accessible_id(a, c.name.c_str());
    switch (c.kind) {
    case ControlKind::Edit: {
      std::string name(desc_.accessibleName(static_cast<int>(i)));
      if (name.empty()) name = fieldName(static_cast<int>(i));
      if (!name.empty()) atk_object_set_name(a, name.c_str());
      break;
    }
    case ControlKind::StatusBar: atk_object_set_role(a, ATK_ROLE_STATUSBAR); break;
    case ControlKind::Picture:
      atk_object_set_role(a, ATK_ROLE_IMAGE);
      atk_object_set_name(a, desc_.caption.c_str());
      break;
    default: break;
    }
    if (owned) g_object_unref(a);
  }
}

// A field is named by the label on its row, the nearest one to its left.
std::string GtkForm::fieldName(int index) const {
  const ControlDesc &field = desc_.controls[static_cast<std::size_t>(index)];
  const ControlDesc *best = nullptr;
  for (const ControlDesc &c : desc_.controls) {
    if (c.kind != ControlKind::Label || c.parent != field.parent || c.left >= field.left) continue;
    if (c.top + c.height <= field.top || c.top >= field.top + field.height) continue;
    if (!best || c.left > best->left) best = &c;
  }
  return best ? firstPhrase(best->text) : std::string();
}

int GtkForm::indexOfWidget(GtkWidget *widget) const {
  const auto it = std::find(widgets_.begin(), widgets_.end(), widget);
  return it == widgets_.end() ? -1 : static_cast<int>(it - widgets_.begin());
}

std::string GtkForm::text(int control) const {
  const std::size_t i = static_cast<std::size_t>(control);
  GtkWidget *w = widgets_.at(i);
  const char *t = nullptr;
  switch (desc_.controls[i].kind) {
  case ControlKind::Label:
    if (auto it = tails_.find(control); it != tails_.end()) return it->second.text;
    t = gtk_label_get_text(GTK_LABEL(w));
    break;
  case ControlKind::StatusBar: t = gtk_label_get_text(GTK_LABEL(w)); break;
  case ControlKind::Edit: t = gtk_entry_get_text(GTK_ENTRY(w)); break;
  case ControlKind::RadioButton:
  case ControlKind::Button: t = gtk_button_get_label(GTK_BUTTON(w)); break;
  case ControlKind::TabSheet: {
    GtkWidget *book = gtk_widget_get_parent(w);
    t = book ? gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(book), w) : nullptr;
    break;
  }
  default: // pictures, tabs and frames show no text
    break;
  }
  return t ? std::string(t) : std::string();
}

void GtkForm::setText(int control, std::string_view text) {
  const std::size_t i = static_cast<std::size_t>(control);
  GtkWidget *w = widgets_.at(i);
  const std::string s(text);
  switch (desc_.controls[i].kind) {
  case ControlKind::Label: setLabelText(control, s); break;
  case ControlKind::StatusBar: gtk_label_set_text(GTK_LABEL(w), s.c_str()); break;
  case ControlKind::Edit: gtk_entry_set_text(GTK_ENTRY(w), s.c_str()); break;
  case ControlKind::RadioButton:
  case ControlKind::Button: gtk_button_set_label(GTK_BUTTON(w), s.c_str()); break;
  case ControlKind::TabSheet: {
    GtkWidget *book = gtk_widget_get_parent(w);
    if (book) gtk_notebook_set_tab_label_text(GTK_NOTEBOOK(book), w, s.c_str());
    break;
  }
  default: break;
  }
}

bool GtkForm::checked(int control) const {
  const std::size_t i = static_cast<std::size_t>(control);
  if (desc_.controls[i].kind != ControlKind::RadioButton) return false;
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets_.at(i)));
}

void GtkForm::setChecked(int control, bool checked) {
  const std::size_t i = static_cast<std::size_t>(control);
  const ControlDesc &c = desc_.controls[i];
  if (c.kind != ControlKind::RadioButton) return;
  GtkToggleButton *button = GTK_TOGGLE_BUTTON(widgets_.at(i));
  if (checked) {
    gtk_toggle_button_set_active(button, TRUE);
  } else if (gtk_toggle_button_get_active(button)) {
    // A GTK choice cannot be cleared by itself: check the hidden one.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(noChoice_.at(c.parent)), TRUE);
  }
}

void GtkForm::show() {
  if (!shown_) {
    shown_ = true;
    for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
      if (desc_.controls[i].kind == ControlKind::PageControl) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(widgets_[i]), 0);
      }
    }
  }
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkForm::hide() {
  if (window_) gtk_widget_hide(window_);
}

std::uintptr_t GtkForm::handle() const {
  GdkWindow *w = gtk_widget_get_window(window_);
  return w && GDK_IS_X11_WINDOW(w) ? static_cast<std::uintptr_t>(GDK_WINDOW_XID(w)) : 0;
}

bool GtkForm::registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  return desktop_.grabHotKeyLater(
      this, id, modifiers, key, [this, id] { events_.hotKey(id); },
      [this, id](HotKeyOutcome outcome) { events_.hotKeySettled(id, outcome); });
}

void GtkForm::unregisterHotKey(std::uint32_t id) { desktop_.ungrabHotKey(this, id); }

gboolean GtkForm::onDelete(GtkWidget *, GdkEvent *, gpointer self) {
  // Closing never destroys the window here: the loop ends first, then the
  // destroy event runs while the window still exists.
  static_cast<GtkForm *>(self)->events_.closeRequested();
  return TRUE;
}

void GtkForm::onChanged(GtkWidget *widget, gpointer self) {
  // At once, not from the loop: what a click needs is handed over the
  // moment the window shows it.
  auto *form = static_cast<GtkForm *>(self);
  const int index = form->indexOfWidget(widget);
  if (index >= 0) form->events_.controlChanged(index);
}

void GtkForm::onClicked(GtkWidget *widget, gpointer self) {
  auto *form = static_cast<GtkForm *>(self);
  form->postClick(form->indexOfWidget(widget));
}

gboolean GtkForm::onPicturePress(GtkWidget *widget, GdkEventButton *event, gpointer self) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  static_cast<GtkForm *>(self)->picturePressed_ = widget;
  return TRUE;
}

// A click is a press and a release both on the picture, as for a button:
// the press's implicit grab sends the release here wherever it happens.
gboolean GtkForm::onPictureRelease(GtkWidget *widget, GdkEventButton *event, gpointer self) {
  if (event->button != 1) return FALSE;
  auto *form = static_cast<GtkForm *>(self);
  const bool pressedHere = form->picturePressed_ == widget;
  form->picturePressed_ = nullptr;
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < area.width && event->y < area.height;
  if (pressedHere && inside) form->postClick(form->indexOfWidget(widget));
  return TRUE;
}

// A click is handled from the main loop, not inside the signal: a handler
// that opens a modal box would otherwise hold up whoever pressed the
// button (an assistive tool's "press" waits for its reply).
void GtkForm::postClick(int index) {
  if (index < 0) return;
  pendingClicks_.push_back(index);
  if (!clickSource_) clickSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, deliverClicks, this, nullptr);
}

gboolean GtkForm::deliverClicks(gpointer self) {
  auto *form = static_cast<GtkForm *>(self);
  form->clickSource_ = 0;
  std::vector<int> clicks;
  clicks.swap(form->pendingClicks_);
  for (const int index : clicks) form->events_.controlClicked(index); // the form may be closing: it checks
  return G_SOURCE_REMOVE;
}

} // namespace kit::gtk
