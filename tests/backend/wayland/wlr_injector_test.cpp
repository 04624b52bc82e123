// Clicks through wlroots' virtual pointer on their own connection, in a
// headless sway with two outputs side by side (sway-session.sh
// --second-output: 1024x768 at 0,0 and 800x600 at 1024,0) and a pointer
// device that stays (each test's injector brings its own device and takes
// it away; without another, the windows would lose their pointer between
// tests and miss the first events of the next), each output covered by a
// full-screen Wayland recorder that logs where presses land: every move
// lands on the exact pixel, the layout's edges included; far points end on
// its edge, and a point where no output is, on the nearest output. Each
// button arrives as itself, and a press and a release apart leave none down.

#include "kit/wayland/wlr_injector.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Landing {
  kit::Point asked;
  kit::Point landed;
};

std::ostream &operator<<(std::ostream &os, const Landing &c) {
  return os << "(" << c.asked.x << "," << c.asked.y << ") -> (" << c.landed.x << "," << c.landed.y << ")";
}

std::string workdir() {
  const char *dir = std::getenv("PELORIN_WL_WORKDIR");
  return dir ? dir : "/tmp";
}

bool swaymsg(const std::string &command) { return std::system(("swaymsg '" + command + "' >/dev/null").c_str()) == 0; }

std::vector<std::string> lines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

template <typename F> bool waitFor(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A full-screen recorder on one output; its log gives layout coordinates.
class Recorder {
public:
  Recorder(const std::string &output, int x, int y) : log_(workdir() + "/recorder-" + output + ".log") {
    std::ofstream{log_, std::ios::trunc};
    swaymsg("focus output " + output);
    const std::string geometry = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    const std::string appId = "recorder-" + output;
    const char *binary = std::getenv("PELORIN_WL_RECORDER");
    if (!binary) return;
    std::vector<std::string> args = {binary, "--fullscreen", "--geometry", geometry, "--log", log_, "--app-id", appId};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binary, nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Recorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const {
    return pid_ > 0 && waitFor([this] { return !lines(log_).empty() && lines(log_)[0].rfind("ready", 0) == 0; });
  }
  // The presses logged so far, as points.
  std::vector<kit::Point> presses() const {
    std::vector<kit::Point> out;
    for (const std::string &line : lines(log_)) {
      std::istringstream in(line);
      std::string kind;
      kit::Point p;
      if (in >> kind >> p.x >> p.y && kind == "down") out.push_back(p);
    }
    return out;
  }
  // The presses and releases logged so far, as "down N" and "up N" with the
  // toolkit's button number.
  std::vector<std::string> buttons() const {
    std::vector<std::string> out;
    for (const std::string &line : lines(log_)) {
      std::istringstream in(line);
      std::string kind;
      long long x = 0, y = 0, ns = 0;
      unsigned button = 0;
      if (in >> kind >> x >> y >> ns >> button && (kind == "down" || kind == "up")) {
        out.push_back(kind + " " + std::to_string(button));
      }
    }
    return out;
  }

private:
  std::string log_;
  pid_t pid_ = 0;
};

class WlrInjectorTest : public ::testing::TestWithParam<Landing> {
protected:
  static void SetUpTestSuite() {
    if (left_ || !std::getenv("WAYLAND_DISPLAY") || !std::getenv("PELORIN_WL_RECORDER")) return;
    right_ = new Recorder("HEADLESS-2", 1024, 0);
    ASSERT_TRUE(right_->ready()) << "the recorder on HEADLESS-2 did not start";
    left_ = new Recorder("HEADLESS-1", 0, 0);
    ASSERT_TRUE(left_->ready()) << "the recorder on HEADLESS-1 did not start";
    // A press that comes right after a recorder shows can be lost before the
    // compositor gives it the pointer: each takes a click before the tests.
    auto input = kit::wayland::WlrInjector::open();
    ASSERT_TRUE(input);
    for (const auto &[recorder, at] :
         {std::pair{left_, kit::Point{600, 600}}, std::pair{right_, kit::Point{1700, 500}}}) {
      ASSERT_TRUE(waitFor([&] {
        input->moveTo(at);
        input->click(kit::MouseButton::Left);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (recorder->presses().empty() && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !recorder->presses().empty();
      })) << "no click reached a recorder";
    }
  }
  void SetUp() override {
    if (!left_) GTEST_SKIP() << "not inside sway-session.sh --second-output";
    input_ = kit::wayland::WlrInjector::open();
    ASSERT_TRUE(input_);
  }

public:
  static Recorder *left_;
  static Recorder *right_;

protected:
  std::unique_ptr<kit::wayland::WlrInjector> input_;
};

Recorder *WlrInjectorTest::left_ = nullptr;
Recorder *WlrInjectorTest::right_ = nullptr;

// The recorders stay for every suite of the program; they end with it.
class StopRecorders : public ::testing::Environment {
public:
  void TearDown() override {
    delete WlrInjectorTest::left_;
    delete WlrInjectorTest::right_;
  }
};
const auto *const kStopRecorders = ::testing::AddGlobalTestEnvironment(new StopRecorders);

TEST_F(WlrInjectorTest, TheScreenIsTheUnionOfTheOutputsInLogicalPixels) {
  const kit::Rect screen = input_->screen();
  EXPECT_EQ(screen.left, 0);
  EXPECT_EQ(screen.top, 0);
  EXPECT_EQ(screen.right, 1024 + 800);
  EXPECT_EQ(screen.bottom, 768);
  EXPECT_EQ(input_->request(), kit::InputAccess::Granted);
  EXPECT_EQ(input_->access(), kit::InputAccess::Granted);
}

TEST_P(WlrInjectorTest, AClickLandsOnTheExactPixel) {
  const Landing c = GetParam();
  const std::size_t leftBefore = left_->presses().size(), rightBefore = right_->presses().size();
  ASSERT_TRUE(input_->moveTo(c.asked));
  ASSERT_TRUE(input_->click(kit::MouseButton::Left));
  ASSERT_TRUE(waitFor([&] { return left_->presses().size() + right_->presses().size() > leftBefore + rightBefore; }))
      << "no press arrived";
  const auto l = left_->presses(), r = right_->presses();
  ASSERT_EQ(l.size() + r.size(), leftBefore + rightBefore + 1) << "one click, one press";
  const kit::Point landed = l.size() > leftBefore ? l.back() : r.back();
  EXPECT_EQ(landed.x, c.landed.x) << c;
  EXPECT_EQ(landed.y, c.landed.y) << c;
}

TEST_F(WlrInjectorTest, EachButtonArrivesAsItselfAndNoneStaysDown) {
  const struct {
    kit::MouseButton button;
    const char *number; // as GTK numbers it
  } buttons[] = {{kit::MouseButton::Left, "1"}, {kit::MouseButton::Middle, "2"}, {kit::MouseButton::Right, "3"}};
  ASSERT_TRUE(input_->moveTo({300, 200}));
  std::vector<std::string> expected = left_->buttons();
  const auto step = [&](const char *what, std::vector<std::string> events) {
    SCOPED_TRACE(what);
    expected.insert(expected.end(), events.begin(), events.end());
    ASSERT_TRUE(waitFor([&] { return left_->buttons().size() >= expected.size(); })) << "nothing arrived";
    ASSERT_EQ(left_->buttons(), expected);
  };
  for (const auto &b : buttons) {
    SCOPED_TRACE(testing::Message() << "button " << b.number);
    const std::string n = b.number;
    ASSERT_TRUE(input_->click(b.button));
    ASSERT_NO_FATAL_FAILURE(step("a click", {"down " + n, "up " + n}));
    ASSERT_TRUE(input_->press(b.button));
    ASSERT_NO_FATAL_FAILURE(step("a press alone", {"down " + n}));
    ASSERT_TRUE(input_->release(b.button));
    ASSERT_NO_FATAL_FAILURE(step("the release", {"up " + n}));
  }
}

// A run of clicks that ends during a hold lets the button go and closes
// its connection at once: the release still arrives.
TEST_F(WlrInjectorTest, AReleaseRightBeforeTheEndStillArrives) {
  ASSERT_TRUE(input_->moveTo({300, 200}));
  const std::size_t before = left_->buttons().size();
  ASSERT_TRUE(input_->press(kit::MouseButton::Right));
  ASSERT_TRUE(input_->release(kit::MouseButton::Right));
  input_.reset();
  ASSERT_TRUE(waitFor([&] { return left_->buttons().size() >= before + 2; })) << "the release did not arrive";
  const std::vector<std::string> all = left_->buttons();
  const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(after, (std::vector<std::string>{"down 3", "up 3"}));
}

INSTANTIATE_TEST_SUITE_P(Layout, WlrInjectorTest,
                         ::testing::Values(Landing{{0, 0}, {0, 0}}, Landing{{1023, 767}, {1023, 767}},
                                           Landing{{517, 389}, {517, 389}}, Landing{{1024, 0}, {1024, 0}},
                                           Landing{{1823, 599}, {1823, 599}}, Landing{{1500, 333}, {1500, 333}},
                                           // Far points end on the layout's edge ...
                                           Landing{{-40, -70}, {0, 0}}, Landing{{5000, 300}, {1823, 300}},
                                           Landing{{700, 100000}, {700, 767}},
                                           // ... and below the smaller output, on its bottom row.
                                           Landing{{1600, 700}, {1600, 599}}));

} // namespace
