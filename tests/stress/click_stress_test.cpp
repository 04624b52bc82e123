// The real window on the real GTK platform, clicking at 1 ms on its own
// thread, while the UI thread changes everything that thread reads: starts
// and stops (the stop handler, Ctrl+A, the start button), periods, single
// and double clicks, the point, coordinates that are not integers (their
// reports closed from inside their own modal loop), and at last the window
// closed while a report is open. Built with ThreadSanitizer it shows any
// hand-over between the two threads that is not guarded; in any build it
// checks that the clicks land, every report closes and the program ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/application.h"
#include "kit/gtk/gtk_form.h"
#include "kit/gtk/gtk_platform.h"
#include "kit/int_text.h"
#include "kit/linux/worker_thread.h"
#include "kit/x11/x11_desktop.h"
#include "tests/stress/click_target.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace {

using pelorin::stress::ClickTarget;

void collectText(GtkWidget *widget, gpointer data) {
  auto *text = static_cast<std::string *>(data);
  if (GTK_IS_LABEL(widget))
    *text += gtk_label_get_text(GTK_LABEL(widget));
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), collectText, data);
}

// Drives the window from a GLib timeout on the UI thread: it runs in the
// main loop and in the loop of every open box alike, and never opens a box
// itself (the start button's click is delivered from the loop), so it can
// always close one.
class Stress {
public:
  struct Step {
    std::string name;
    std::function<void()> start;
    std::function<bool()> done;
  };

  Stress(kit::Application &app, pelorin::TForm1 &form, ClickTarget &target)
      : app_(app), form_(form), target_(target), native_(dynamic_cast<kit::gtk::GtkForm &>(form.native())) {
    buildSteps();
  }

  void run() {
    deadline_ = kit::linuxos::MonotonicNs() + 120'000'000'000; // loose: minutes under a sanitizer
    const guint source = g_timeout_add(2, onTick, this);
    app_.Run();
    g_source_remove(source);
    app_.DestroyForms(); // joins the click thread
    target_.readPresses();
  }

  bool finished = false; // the last step closed the window under a report
  std::string stuckAt;
  int reportsOpened = 0;
  int reportsClosed = 0;
  int mostOpenAtOnce = 0;
  std::vector<std::string> reportTexts;

private:
  void setPoint(int which) {
    form_.Edit_X.SetText(kit::IntToStr(target_.point(which).x));
    form_.Edit_Y.SetText(kit::IntToStr(target_.point(which).y));
  }
  void pressStart() { gtk_button_clicked(GTK_BUTTON(native_.widget(form_.Button3.index()))); }
  void stop() {
    app_.dispatch([&] { form_.StopClicking(); });
  }
  void single(bool yes) { (yes ? form_.RadioButton_C1 : form_.RadioButton_C2).SetChecked(true); }
  std::function<bool()> pressesAtLeast(int n) {
    return [this, n, from = std::make_shared<int>(-1)] {
      if (*from < 0) *from = target_.presses;
      return target_.presses - *from >= n;
    };
  }
  std::function<bool()> reportsClosedAtLeast(int n) {
    return [this, n, from = std::make_shared<int>(-1)] {
      if (*from < 0) *from = reportsClosed;
      return reportsClosed - *from >= n;
    };
  }

  void buildSteps() {
    steps_.push_back({"start at 1 ms",
                      [this] {
                        form_.FixPoint(); // as Enter does: tracking no longer moves the point
                        setPoint(0);
                        form_.EditClickTime.SetText("1");
                        single(true);
                        pressStart();
                      },
                      pressesAtLeast(200)});
    steps_.push_back({"double clicks", [this] { single(false); }, pressesAtLeast(6)});
    steps_.push_back({"single at 3 ms, restarted while clicking",
                      [this] {
                        single(true);
                        form_.EditClickTime.SetText("3");
                        pressStart();
                      },
                      pressesAtLeast(30)});
    steps_.push_back({"Ctrl+A", [this] { target_.pressCtrlA(); }, [this] { return !form_.Timer_Click.Enabled(); }});
    steps_.push_back({"start again at 1 ms",
                      [this] {
                        form_.EditClickTime.SetText("1");
                        pressStart();
                      },
                      pressesAtLeast(30)});
    for (int round = 0; round < 40; ++round) {
      const bool dbl = round % 10 == 9;
      steps_.push_back({"round " + std::to_string(round),
                        [this, round, dbl] {
                          setPoint(round % 2);
                          single(!dbl);
                          if (round % 4 == 3) {
                            stop();
                            pressStart();
                          }
                          if (round % 7 == 6) {
                            form_.EditClickTime.SetText(round % 2 ? "2" : "1");
                            pressStart();
                          }
                        },
                        pressesAtLeast(dbl ? 2 : 10)});
    }
    steps_.push_back({"X not an integer", [this] { form_.Edit_X.SetText("1x"); }, reportsClosedAtLeast(3)});
    steps_.push_back({"Y not an integer",
                      [this] {
                        form_.Edit_X.SetText(kit::IntToStr(target_.point(0).x));
                        form_.Edit_Y.SetText("y");
                      },
                      reportsClosedAtLeast(2)});
    steps_.push_back({"mended", [this] { setPoint(1); }, pressesAtLeast(20)});
    steps_.push_back({"closed while a report is open",
                      [this] {
                        closeAtNextReport_ = true;
                        form_.Edit_X.SetText("2x");
                      },
                      [] { return false; }});
  }

  static gboolean onTick(gpointer self) {
    static_cast<Stress *>(self)->tick();
    return G_SOURCE_CONTINUE;
  }

  void tick() {
    target_.readPresses();
    const std::int64_t now = kit::linuxos::MonotonicNs();
    if (closing_) {
      // The loops should end at once; if they do not, the reports still
      // open are closed here, so that the failure shows instead of a hang.
      if (now > deadline_) {
        if (stuckAt.empty()) stuckAt = "closing";
        closeOpenReports();
      }
      return;
    }
    watchReports();
    if (closing_) return;
    if (now > deadline_) {
      stuckAt = steps_[step_].name;
      close();
      return;
    }
    if (!started_) {
      started_ = true;
      steps_[step_].start();
    } else if (steps_[step_].done()) {
      ++step_;
      started_ = false;
    }
  }

  void close() {
    closing_ = true;
    deadline_ = kit::linuxos::MonotonicNs() + 30'000'000'000;
    form_.Close();
  }

  void closeOpenReports() {
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
      if (GTK_IS_MESSAGE_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
    g_list_free(all);
  }

  // Each report, once on screen: the Y field changes under it, then it is
  // closed with its own button, or the window is closed while it shows.
  void watchReports() {
    int open = 0;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
      ++open;
      auto *box = GTK_WIDGET(l->data);
      if (!openReports_.insert(l->data).second) continue;
      ++reportsOpened;
      g_object_weak_ref(G_OBJECT(box), onReportGone, this);
      std::string text;
      collectText(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)), &text);
      reportTexts.push_back(text);
      if (closeAtNextReport_) {
        finished = true;
        close();
        break;
      }
      // Under a report on X, Y changes to the other good value.
      if (form_.Edit_X.Text() == "1x") form_.Edit_Y.SetText(kit::IntToStr(target_.point(reportsOpened % 2).y));
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }
    g_list_free(all);
    mostOpenAtOnce = std::max(mostOpenAtOnce, open);
  }

  static void onReportGone(gpointer self, GObject *box) {
    auto *stress = static_cast<Stress *>(self);
    ++stress->reportsClosed;
    stress->openReports_.erase(box);
  }

  kit::Application &app_;
  pelorin::TForm1 &form_;
  ClickTarget &target_;
  kit::gtk::GtkForm &native_;
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  bool started_ = false;
  bool closeAtNextReport_ = false;
  bool closing_ = false;
  std::int64_t deadline_ = 0;
  std::set<gpointer> openReports_;
};

TEST(ClickStressTest, ClicksAtOneMillisecondWhileEverythingChangesAndTheWindowClosesUnderAReport) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto session = kit::x11::X11Desktop::open();
  ASSERT_TRUE(session);
  kit::gtk::GtkPlatform platform(std::move(session));
  ASSERT_TRUE(dynamic_cast<kit::x11::X11Desktop &>(platform.desktop()).session().hasXTest());
  ClickTarget target;
  ASSERT_TRUE(target.open());

  kit::Application app(platform);
  app.Initialize();
  app.SetTitle(pelorin::texts::kTitle);
  auto &form = app.CreateForm<pelorin::TForm1>();
  Stress stress(app, form, target);
  stress.run();
  std::cout << "presses: " << target.presses << ", reports opened: " << stress.reportsOpened
            << ", closed: " << stress.reportsClosed << "\n";

  EXPECT_EQ(stress.stuckAt, "") << "the run did not get past this step in time";
  EXPECT_TRUE(stress.finished) << "the window was closed while a report was open";
  EXPECT_TRUE(app.terminated());
  EXPECT_GE(target.presses, 200 + 6 + 30 + 30 + 36 * 10 + 4 * 2 + 20);
  EXPECT_EQ(target.elsewhere, 0) << "every click lands on a point the window showed";
  EXPECT_GE(stress.reportsOpened, 3 + 2 + 1);
  EXPECT_EQ(stress.reportsClosed, stress.reportsOpened) << "every report was closed";
  EXPECT_EQ(stress.mostOpenAtOnce, 1) << "one report from the clicks at a time";
  for (const std::string &text : stress.reportTexts) {
    EXPECT_TRUE(text == "'1x' is not a valid integer value." || text == "'y' is not a valid integer value." ||
                text == "'2x' is not a valid integer value.")
        << text;
  }
}

} // namespace
