// The notices and error reports of the GTK backend on a real X server:
// centred on the screen whatever their owner, and within the screen
// however long their text, which stays whole.

#include "kit/gtk/gtk_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kit/application.h"
#include "kit/error_report.h"
#include "kit/form.h"
#include "kit/gtk/gtk_form.h"
#include "kit/int_text.h"
#include "kit/linux/worker_thread.h"
#include "kit/x11/x11_desktop.h"
#include "ui/form1_desc.h"

namespace {

// The owner form needs a receiver for its events, but the tests here look at the box alone, so
// each handler does nothing.
struct NoEvents : kit::FormEvents {
  void controlClicked(int) override {}
  void controlChanged(int) override {}
  void hotKey(std::uint32_t) override {}
  void commandReceived(int) override {}
  void closeRequested() override {}
};

// What the box looked like once shown, measured from inside its own loop.
struct Seen {
  // Stays false when no box was measured. Tests assert it first, since the zeroed rectangles would
  // pass many of the bounds checks.
  bool shown = false;
  GdkRectangle frame{};
  GdkRectangle ok{}; // the OK button, in root coordinates
  std::string text;  // every label's text, joined
};

// Has the shape of a GtkCallback so that it can hand itself to gtk_container_foreach and walk the
// tree. Texts are appended in child order with nothing between them, so an equal result means that
// no label adds text of its own.
void collectText(GtkWidget *widget, gpointer data) {
  auto *text = static_cast<std::string *>(data);
  if (GTK_IS_LABEL(widget))
    *text += gtk_label_get_text(GTK_LABEL(widget));
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), collectText, data);
}

// Finds a message dialog that is already mapped, or null while there is none. If several were
// open, the last in the list would win. The list is freed, but the widgets in it still belong to
// GTK.
GtkWidget *openBox() {
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

class BoxesFixture : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // Must come before gtk_init_check, which opens the display: afterwards the choice of backend
    // is already made.
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto session = kit::x11::X11Desktop::open();
    ASSERT_TRUE(session);
    platform_ = std::make_unique<kit::gtk::GtkPlatform>(std::move(session));
    GdkMonitor *monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    gdk_monitor_get_geometry(monitor, &screen_);
  }

  // Opens the box, lets it settle, measures it and closes it.
  Seen show(const std::string &text, kit::NativeForm *owner) {
    // showErrorReport does not return until the box is closed, so the box is measured by a timer
    // that fires inside its loop. The timer writes through `probe` into `seen`, both on this stack
    // frame, so it must not outlive this call.
    Seen seen;
    struct Probe {
      Seen *seen;
      // Zero means that no tick has found the box yet.
      std::int64_t since = 0;
    } probe{&seen};
    const guint timer = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto *p = static_cast<Probe *>(data);
          GtkWidget *box = openBox();
          if (!box) return G_SOURCE_CONTINUE;
          const std::int64_t now = kit::linuxos::MonotonicNs();
          if (!p->since) p->since = now;
          // Counted from the first tick that saw the box, not from the call. With ticks 50 ms
          // apart, a box first seen at 1000 ms is measured at the first tick from 1400 ms on.
          if (now - p->since < 400'000'000) return G_SOURCE_CONTINUE; // placed and drawn
          p->seen->shown = true;
          gdk_window_get_frame_extents(gtk_widget_get_window(box), &p->seen->frame);
          GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
          GtkAllocation a;
          gtk_widget_get_allocation(ok, &a);
          int x = 0, y = 0;
          // A GtkButton has no window of its own for drawing, so this is the origin of the window
          // around it, and the allocation is the offset inside that. An origin of 300,200 and an
          // allocation at 40,90 put the button at 340,290 on the screen.
          gdk_window_get_origin(gtk_widget_get_window(ok), &x, &y);
          p->seen->ok = {x + a.x, y + a.y, a.width, a.height};
          collectText(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)), &p->seen->text);
          // Answers the dialog as a press of OK would, which ends its loop and lets
          // showErrorReport return. It comes last, after the widgets have been read.
          gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
          return G_SOURCE_REMOVE;
        },
        &probe);
    platform_->showErrorReport("Pelorin", text, owner);
    // A timer that measured the box has removed itself, and removing it again would make GLib
    // complain. One that never did is still active and points at `probe`, so it must go before
    // this frame does.
    if (!seen.shown) g_source_remove(timer);
    return seen;
  }

  std::unique_ptr<kit::gtk::GtkPlatform> platform_;
  GdkRectangle screen_{};
};

struct BoxText {
  const char *name;
  std::string text;
};

// Keeps a failure readable: the name is printed instead of a text that can be 30000 characters
// long.
void PrintTo(const BoxText &c, std::ostream *os) { *os << c.name; }

class GtkBoxesTest : public BoxesFixture, public ::testing::WithParamInterface<BoxText> {};

// Builds a report from a real conversion error: 3 digits would make the field `777x`, whose last
// letter makes the conversion throw. Without an exception the result is an empty string.
std::string BadFieldReport(std::size_t digits) {
  try {
    kit::StrToInt(std::string(digits, '7') + "x");
  } catch (const std::exception &e) {
    return kit::ErrorReportText(e.what());
  }
  return {};
}

TEST_P(GtkBoxesTest, StaysOnTheScreenWithTheWholeText) {
  const std::string &text = GetParam().text;
  // No owner here; the test further down compares a box with an owner to one without.
  const Seen seen = show(text, nullptr);
  ASSERT_TRUE(seen.shown);
  EXPECT_GT(seen.frame.width, 0);
  EXPECT_LE(seen.frame.width, screen_.width);
  EXPECT_GE(seen.frame.x, 0);
  EXPECT_LE(seen.frame.x + seen.frame.width, screen_.width);
  EXPECT_GE(seen.frame.y, 0);
  EXPECT_LE(seen.frame.y + seen.frame.height, screen_.height);
  EXPECT_GE(seen.ok.x, 0);
  EXPECT_LE(seen.ok.x + seen.ok.width, screen_.width) << "the OK button is on the screen";
  EXPECT_GE(seen.ok.y, 0);
  EXPECT_LE(seen.ok.y + seen.ok.height, screen_.height) << "the OK button is on the screen";
  EXPECT_EQ(seen.text, text) << "the whole text, unchanged";
}

// The long texts strain the layout in different ways: a single word with no place to break, a run
// of blanks before the last word, and 3000 short words that can wrap but need height. Each name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, GtkBoxesTest,
                         ::testing::Values(BoxText{"Notice", "请设置鼠标自动点击所在坐标."},
                                           BoxText{"BadField30000Digits", BadFieldReport(30000)},
                                           BoxText{"OneLongWord", std::string(30000, 'W')},
                                           BoxText{"LongBlank", std::string(20000, ' ') + "end"},
                                           BoxText{"ManyShortWords",
                                                   [] {
                                                     std::string s;
                                                     for (int i = 0; i < 3000; ++i) s += "请设置坐标 ";
                                                     return s;
                                                   }()}),
                         [](const auto &param) { return std::string(param.param.name); });

// Windows centres its boxes on the screen; so does this backend, also
// when the owner window is elsewhere.
TEST_F(BoxesFixture, CentredOnTheScreenWhateverTheOwner) {
  // `events` and `session` are declared before the form that is given them, so they are destroyed
  // after it.
  NoEvents events;
  auto session = kit::x11::X11Desktop::open();
  ASSERT_TRUE(session);
  kit::gtk::GtkForm owner(pelorin::Form1Description(), events, *session);
  owner.show();
  // Puts the owner in the corner, so a box centred on its owner would land away from the middle of
  // the screen.
  gtk_window_move(owner.window(), 0, 0);
  for (kit::NativeForm *o : {static_cast<kit::NativeForm *>(&owner), static_cast<kit::NativeForm *>(nullptr)}) {
    const Seen seen = show("请设置鼠标自动点击时间周期.", o);
    ASSERT_TRUE(seen.shown);
    // The tolerance covers whole-pixel rounding. On a screen 1280 wide, a box 301 wide at x 489
    // has its centre at 639.5 against 640.
    EXPECT_NEAR(seen.frame.x + seen.frame.width / 2.0, screen_.x + screen_.width / 2.0, 2) << (o ? "owned" : "alone");
    EXPECT_NEAR(seen.frame.y + seen.frame.height / 2.0, screen_.y + screen_.height / 2.0, 2) << (o ? "owned" : "alone");
  }
}

} // namespace

namespace {

struct ClosesWhileMade : kit::Form {
  explicit ClosesWhileMade(kit::Application &app) : kit::Form(app, pelorin::Form1Description()) {}
  // Asks to close from within CreateForm, before Run has been called.
  void OnCreate() override { Close(); }
};

// A window closed while it is made ends its program before the loop runs;
// that quit must not be left pending for a later loop of the platform.
TEST_F(BoxesFixture, AQuitAskedBeforeTheLoopRanIsTakenByThatRun) {
  {
    // The inner scope destroys the application before the second loop, so that loop has only the
    // platform in common with the first.
    kit::Application app(*platform_);
    app.CreateForm<ClosesWhileMade>();
    app.Run();
  }
  bool ran = false;
  // Queued before the loop starts and run by it. If a quit were left over from the application,
  // runLoop could return before this call and `ran` would stay false.
  platform_->post([&] {
    ran = true;
    platform_->quitLoop();
  });
  platform_->runLoop();
  EXPECT_TRUE(ran) << "a later loop runs until its own quit";
}

} // namespace
