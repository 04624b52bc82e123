#include "kit/gtk/gtk_platform.h"

#include <cstring>
#include <string>

#include "kit/gtk/gtk_form.h"

namespace kit::gtk {
namespace {
GtkWindow *ownerOf(NativeForm *owner) {
  auto *form = dynamic_cast<GtkForm *>(owner);
  return form ? form->window() : nullptr;
}

// A box's text wraps anywhere, even inside a long word, and scrolls when
// taller than the screen allows: the box and its button stay on screen.
void fitTextToScreen(GtkWidget *box) {
  GdkDisplay *display = gtk_widget_get_display(box);
  GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 640, 480};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  GtkWidget *messages = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GList *children = gtk_container_get_children(GTK_CONTAINER(messages));
  int position = 0;
  for (GList *l = children; l; l = l->next, ++position) {
    GtkWidget *label = GTK_WIDGET(l->data);
    if (!GTK_IS_LABEL(label) || !gtk_widget_get_visible(label)) continue;
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Breaking between words first takes Pango time quadratic in a long
    // word's (or blank's) length: a long text breaks between characters.
    const bool longText = std::strlen(gtk_label_get_text(GTK_LABEL(label))) > 1000;
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), longText ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller), area.width * 3 / 4);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), area.height * 2 / 3);
    g_object_ref(label);
    gtk_container_remove(GTK_CONTAINER(messages), label);
    gtk_container_add(GTK_CONTAINER(scroller), label);
    g_object_unref(label);
    gtk_box_pack_start(GTK_BOX(messages), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(messages), scroller, position);
    gtk_widget_show(scroller);
  }
  g_list_free(children);
}
} // namespace

std::unique_ptr<NativeForm> GtkPlatform::createForm(const FormDesc &desc, FormEvents &events) {
  auto form = std::make_unique<GtkForm>(desc, events, desktop());
  if (firstWindowMade(events)) {
    // Gone with its window: a signal after that only ends the loop.
    g_signal_connect_swapped(form->window(), "destroy", G_CALLBACK(+[](GtkPlatform *self) { self->firstWindowGone(); }),
                             this);
  }
  return form;
}

void GtkPlatform::quitLoop() {
  // Asked from inside a modal box: the boxes close too, then the loop ends.
  for (GtkWidget *box : boxes_) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
  GlibPlatform::quitLoop();
}

void GtkPlatform::runBox(std::string_view title, std::string_view text, NativeForm *owner, bool error) {
  const std::string message(text);
  GtkWidget *box = gtk_message_dialog_new(
      ownerOf(owner), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message.c_str());
  const std::string caption(title);
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // GTK names an error box "Error" for assistive tools; it is the title.
  atk_object_set_name(gtk_widget_get_accessible(box), caption.c_str());
  // Centred on the screen, whatever the owner, as Windows places its boxes.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  fitTextToScreen(box);
  gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (error) {
    // GTK 3 no longer shows the type's icon by itself.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget *icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
    gtk_widget_show(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (ok) gtk_widget_grab_focus(ok);
  if (hasDesktop()) desktop().windowMade(box);
  boxes_.push_back(box);
  // Its nested loop keeps timers and hot keys flowing; Esc closes it.
  gtk_dialog_run(GTK_DIALOG(box));
  boxes_.pop_back();
  gtk_widget_destroy(box);
}

void GtkPlatform::showNotice(std::string_view title, std::string_view text, NativeForm *owner) {
  runBox(title, text, owner, false);
}

void GtkPlatform::showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) {
  runBox(title, text, owner, true);
}

bool GtkPlatform::openUrl(NativeForm *, std::string_view url) {
  // GTK's launcher: the OpenURI portal where GLib uses one (a sandbox),
  // otherwise the desktop's handler of the address's scheme, started with
  // the address as one argument, never through a shell; nothing waits for
  // the browser. No handler, or one that cannot start, is a refusal. No
  // owner window: given one, GTK 3 launches later and drops the failure.
  const std::string address(url);
  GError *error = nullptr;
  const bool opened = gtk_show_uri_on_window(nullptr, address.c_str(), GDK_CURRENT_TIME, &error) != FALSE;
  if (error) g_error_free(error);
  return opened;
}

} // namespace kit::gtk
