// The GTK window against a real X server: text and choice semantics the
// portable form relies on, clicks, closing, accessible ids and layout.

#include "kit/gtk/gtk_form.h"

#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/linux/worker_thread.h"
#include "kit/x11/x11_desktop.h"
#include "ui/form1_desc.h"

namespace {

// Keeps the events in order of arrival, one list for each kind, so tests can check the order and
// number of reports as well as the control.
struct Recorder : kit::FormEvents {
  std::vector<int> clicks;
  std::vector<std::uint32_t> hotKeys;
  std::vector<int> changes;
  std::vector<int> commands;
  int closes = 0;
  void controlClicked(int control) override { clicks.push_back(control); }
  void controlChanged(int control) override { changes.push_back(control); }
  void hotKey(std::uint32_t id) override { hotKeys.push_back(id); }
  void commandReceived(int command) override { commands.push_back(command); }
  void closeRequested() override { ++closes; }
};

// Runs the main loop for at least `ms` milliseconds. The inner loop drains whatever is ready
// without blocking, and the short sleep lets replies from the X server arrive between rounds. It
// does not stop early, so a test that expects nothing to happen really waits.
void pump(int ms = 100) {
  const std::int64_t end = kit::linuxos::MonotonicNs() + std::int64_t{ms} * 1'000'000;
  while (kit::linuxos::MonotonicNs() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    g_usleep(1000);
  }
}

class GtkFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // Takes effect only before GTK opens its display in gtk_init_check.
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    session_ = kit::x11::X11Desktop::open();
    ASSERT_TRUE(session_);
    form_ = std::make_unique<kit::gtk::GtkForm>(desc_, events_, *session_);
  }
  int index(const char *name) const { return desc_.indexOf(name); }

  const kit::FormDesc &desc_ = pelorin::Form1Description();
  // Members are destroyed in reverse order: the form first, then the session and the recorder it
  // was built with. Keep `form_` last.
  Recorder events_;
  std::unique_ptr<kit::x11::X11Desktop> session_;
  std::unique_ptr<kit::gtk::GtkForm> form_;
};

TEST_F(GtkFormTest, TextsReadBackAsDescribedAndAsSet) {
  const struct {
    const char *control;
    const char *text; // as described
  } cases[] = {
      {"Edit_X", "0"},         {"EditClickTime", "1000"}, {"Label4", "鼠标坐标:"}, {"RadioButton_C2", "双击"},
      {"Button3", "开始点击"}, {"TabSheet3", "关于我们"}, {"GroupBox1", ""},       {"Image1", ""},
  };
  // Controls without a text, such as the group box and the image, must read back as empty strings.
  for (const auto &c : cases) EXPECT_EQ(form_->text(index(c.control)), c.text) << c.control;
  // One control of each of several kinds, since a field, a status bar, a label and a button keep
  // their text in different widgets. The text mixes digits, blanks and a character outside ASCII.
  for (const char *control : {"Edit_X", "StatusBar1", "Label9", "Button2"}) {
    form_->setText(index(control), "12 ab 中");
    EXPECT_EQ(form_->text(index(control)), "12 ab 中") << control;
  }
  form_->setText(index("Edit_Y"), "");
  EXPECT_EQ(form_->text(index("Edit_Y")), "");
}

// A label padded with blanks up to its last words is shown in two parts,
// and still reads back whole.
TEST_F(GtkFormTest, ALabelWithAGapReadsBackWhole) {
  for (const char *control : {"Label7", "Label8"}) {
    const std::string &described = desc_.controls[static_cast<std::size_t>(index(control))].text;
    // Guards the test itself: without two blanks in a row in the description, the label would not
    // exercise the two-part display.
    ASSERT_NE(described.find("  "), std::string::npos) << control << " has a gap";
    EXPECT_EQ(form_->text(index(control)), described) << control;
  }
  // Set one after the other on the same label, so it goes from two parts to one, back to two and
  // then to empty. A part left over from the text before would show up in the next read.
  for (const char *text : {"ab    12 中", "no gap", "a  b", ""}) {
    form_->setText(index("Label7"), text);
    EXPECT_EQ(form_->text(index("Label7")), text);
  }
}

TEST_F(GtkFormTest, ChoicesCanAllBeCleared) {
  const int c1 = index("RadioButton_C1"), c2 = index("RadioButton_C2");
  EXPECT_TRUE(form_->checked(c1));
  EXPECT_FALSE(form_->checked(c2));
  // A GTK radio group by itself keeps one member active and ignores a request to clear it. The
  // form must therefore allow a state with none chosen, which both checks below confirm.
  form_->setChecked(c1, false);
  EXPECT_FALSE(form_->checked(c1));
  EXPECT_FALSE(form_->checked(c2));
  form_->setChecked(c2, true);
  EXPECT_TRUE(form_->checked(c2));
  // Setting one choice still clears the other, although both could be off a moment ago.
  EXPECT_FALSE(form_->checked(c1));
  EXPECT_FALSE(form_->checked(index("Button3"))) << "only choices are checked";
}

TEST_F(GtkFormTest, ButtonsReportClicksFromTheLoop) {
  gtk_button_clicked(GTK_BUTTON(form_->widget(index("Button4"))));
  // gtk_button_clicked emits its signal before it returns, so an empty list here shows that the
  // report was put off. It comes when pump runs the loop, and both clicks keep their order.
  EXPECT_TRUE(events_.clicks.empty()) << "not from inside the signal";
  gtk_button_clicked(GTK_BUTTON(form_->widget(index("Button2"))));
  pump(50);
  EXPECT_EQ(events_.clicks, (std::vector<int>{index("Button4"), index("Button2")}));
}

TEST_F(GtkFormTest, ChangedFieldsAndChoicesAreReportedAtOnce) {
  // What a click needs is handed over the moment it changes, not later
  // from the loop.
  gtk_entry_set_text(GTK_ENTRY(form_->widget(index("Edit_X"))), "17");
  // Nothing has run the loop since the text was set, so the report came from inside the change.
  // There is exactly one, although the old text `0` was replaced by a new one.
  EXPECT_EQ(events_.changes, (std::vector<int>{index("Edit_X")}));
  events_.changes.clear();
  gtk_button_clicked(GTK_BUTTON(form_->widget(index("RadioButton_C2"))));
  // The first choice starts out checked, so one click changes two controls: C1 goes off, then C2
  // goes on. Both are reported, in that order.
  EXPECT_EQ(events_.changes, (std::vector<int>{index("RadioButton_C1"), index("RadioButton_C2")}));
}

TEST_F(GtkFormTest, CloseBoxAsksAndKeepsTheWindow) {
  form_->show();
  pump(200);
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  // Without the extra reference the form's window would lose one it still needs.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(form_->window()))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(events_.closes, 1);
  // GTK destroys a window on a delete event unless a handler stops it. The window must survive the
  // request, because closing is decided by whoever receives closeRequested.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(form_->window())));
  EXPECT_NE(form_->handle(), 0u);
}

TEST_F(GtkFormTest, EveryControlHasItsNameAsAccessibleId) {
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    const auto &c = desc_.controls[i];
    if (c.kind == kit::ControlKind::TabSheet) continue; // its tab carries it (see the e2e tests)
    // A control's position in the description is also its number in the form, so `i` finds the
    // widget for `c`.
    AtkObject *a = gtk_widget_get_accessible(form_->widget(static_cast<int>(i)));
    EXPECT_STREQ(atk_object_get_accessible_id(a), c.name.c_str());
  }
  // Fields are read by the names the description gives them.
  for (const auto &[field, name] : {std::pair{"Edit_X", "鼠标坐标 X"}, std::pair{"Edit_Y", "鼠标坐标 Y"},
                                    std::pair{"EditClickTime", "点击周期(毫秒)"}, std::pair{"EditVer", "软件版本"}}) {
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(form_->widget(index(field)))), name) << field;
  }
}

TEST_F(GtkFormTest, ClientAreaHasTheDescribedSizeAtThisResolution) {
  form_->show();
  pump(300);
  // The description counts pixels at 96 dots per inch. At 144 the scale is 1.5, so a width of 347
  // becomes 520.5, and the tolerance of 1 accepts 520 as well as 521.
  const double scale = gdk_screen_get_resolution(gdk_screen_get_default()) / 96.0;
  GtkWidget *client = gtk_bin_get_child(GTK_BIN(form_->window()));
  EXPECT_NEAR(gtk_widget_get_allocated_width(client), 347 * scale, 1);
  EXPECT_NEAR(gtk_widget_get_allocated_height(client), 311 * scale, 1);
  int x = 0, y = 0;
  // The position is taken relative to the client area, so the window manager's frame and the
  // window's place on the screen do not matter.
  ASSERT_TRUE(gtk_widget_translate_coordinates(form_->widget(index("Button4")), client, 0, 0, &x, &y));
  EXPECT_NEAR(x, 264 * scale, 1);
  EXPECT_NEAR(y, 264 * scale, 1);
}

// Window managers give a normal window its minimise button and taskbar
// entry; a dialog may lose them.
TEST_F(GtkFormTest, IsANormalWindow) {
  EXPECT_EQ(gtk_window_get_type_hint(form_->window()), GDK_WINDOW_TYPE_HINT_NORMAL);
}

// The banner is clicked as a button is: press and release both on it.
struct BannerCase {
  const char *name;
  std::vector<const char *> path; // "in" / "out": where the pointer is at each step
  // X's button number: 1 is the left button and 3 the right one.
  unsigned button;
  int clicks;
};

void PrintTo(const BannerCase &c, std::ostream *os) { *os << c.name; }

class BannerTest : public GtkFormTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerTest, ClicksOnlyWhenPressedAndReleasedOnIt) {
  const BannerCase &c = GetParam();
  form_->show();
  pump(300);
  GtkWidget *banner = form_->widget(index("Image1"));
  int ox = 0, oy = 0;
  // The origin is that of the banner's GDK window, and no allocation offset is added as would be
  // needed for a widget drawn in its parent's window. The centre below is right as long as the
  // banner has a window of its own.
  gdk_window_get_origin(gtk_widget_get_window(banner), &ox, &oy);
  const kit::Point in{ox + gtk_widget_get_allocated_width(banner) / 2,
                      oy + gtk_widget_get_allocated_height(banner) / 2};
  const kit::Point out{5, 5}; // the bare screen, outside the window
  ASSERT_GT(ox, 50) << "the window is centred, away from the corner";
  // A connection apart from GTK's, so the input reaches the form through the server, as from a
  // real mouse.
  Display *mouse = XOpenDisplay(nullptr);
  ASSERT_TRUE(mouse);
  const auto moveTo = [&](const char *where) {
    const kit::Point p = std::string(where) == "in" ? in : out;
    XTestFakeMotionEvent(mouse, -1, p.x, p.y, CurrentTime);
    XSync(mouse, False);
    // Lets the form handle each move before the next step. Otherwise leaving and coming back could
    // reach it in one go with the release.
    pump(60);
  };
  const auto buttonAt = [&](const char *where, bool down) {
    moveTo(where);
    XTestFakeButtonEvent(mouse, c.button, down ? True : False, CurrentTime);
    XSync(mouse, False);
    pump(60);
  };
  // The first place gets the press, the last the release, and those between are only moved
  // through. For in, out, in: press on the banner, move off it, then move back and release. The
  // path must not be empty.
  buttonAt(c.path.front(), true);
  for (std::size_t i = 1; i + 1 < c.path.size(); ++i) moveTo(c.path[i]);
  buttonAt(c.path.back(), false);
  pump(150);
  XCloseDisplay(mouse);
  // Counts the banner's clicks alone, so a report from another control would not change the
  // result.
  EXPECT_EQ(std::count(events_.clicks.begin(), events_.clicks.end(), index("Image1")), c.clicks);
}

INSTANTIATE_TEST_SUITE_P(Presses, BannerTest,
                         ::testing::Values(BannerCase{"PressAndReleaseOnIt", {"in", "in"}, 1, 1},
                                           BannerCase{"PressOnItReleaseElsewhere", {"in", "out"}, 1, 0},
                                           BannerCase{"PressElsewhereReleaseOnIt", {"out", "in"}, 1, 0},
                                           BannerCase{"LeaveAndComeBackBeforeRelease", {"in", "out", "in"}, 1, 1},
                                           BannerCase{"RightButton", {"in", "in"}, 3, 0}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
