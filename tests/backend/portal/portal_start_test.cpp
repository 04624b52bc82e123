// The pointer's probe where the portal does not run yet, as after a login:
// the bus starts it at the program's first question (here the bus runs a
// stand-in that only tells it was started; the test's own portal then
// takes the name, late, and gets the questions the bus kept for it). An
// empty answer from a portal that was just started is "not yet"; only an
// answer that plainly lacks the cursor is "no".

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kit/portal/portal_pointer.h"
#include "tests/backend/portal/fake_portal.h"

namespace {

using fake_portal::Answer;
using fake_portal::FakePortal;
using kit::portal::PortalPointer;

constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";

template <typename F> bool waitUntil(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class PortalStart : public ::testing::Test {
protected:
  // A session bus on which the portal is activatable: the bus runs a
  // script that writes its pid and waits, so that the test's portal can
  // take the name once the program asked.
  static void SetUpTestSuite() {
    g_set_prgname("org.karvesta.Pelorin");
    char folder[] = "/tmp/pelorin-portal-start.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    folder_ = folder;
    const std::string services = folder_ + "/services";
    ASSERT_EQ(mkdir(services.c_str(), 0700), 0);
    const std::string script = folder_ + "/portal.sh";
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << startedFile() << ".new'\nmv '" << startedFile() << ".new' '"
                          << startedFile() << "'\nexec sleep 120\n";
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    std::ofstream(services + "/org.freedesktop.portal.Desktop.service")
        << "[D-BUS Service]\nName=" << kit::portal::kPortalBusName << "\nExec=" << script << "\n";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_add_service_dir(bus_, services.c_str());
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    std::system(("rm -rf " + folder_).c_str());
  }
  void SetUp() override { unlink(startedFile().c_str()); }
  // The stand-in the bus started ends with the test.
  void TearDown() override {
    if (const std::optional<pid_t> pid = started()) kill(*pid, SIGTERM);
  }
  static std::string startedFile() { return folder_ + "/started"; }
  // The pid of the stand-in, once the bus started it.
  static std::optional<pid_t> started() {
    std::ifstream in(startedFile());
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    return std::nullopt;
  }

  static GTestDBus *bus_;
  static std::string folder_;
};
GTestDBus *PortalStart::bus_ = nullptr;
std::string PortalStart::folder_;

struct StartCase {
  const char *name;
  bool running;   // the portal runs before the program asks
  int emptyReads; // its first answers are empty (the backend was not up when it read it)
  std::uint32_t cursorModes;
  bool seen; // the pointer is seen through the screen cast
};

class PointerProbe : public PortalStart, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PointerProbe, AskedOfAPortalThatJustStartedWaitsForItsRealAnswer) {
  const StartCase &c = GetParam();
  Answer answer;
  answer.registry = true;
  answer.cursorModes = c.cursorModes;
  answer.emptyScreenCastReads = c.emptyReads;
  std::unique_ptr<FakePortal> portal;
  if (c.running) portal = std::make_unique<FakePortal>(answer);
  auto probe = std::async(std::launch::async, [] { return PortalPointer::open(); });
  if (!c.running) {
    // The probe's question is what starts the portal; it takes its name
    // only later.
    ASSERT_TRUE(waitUntil([] { return started().has_value(); })) << "the probe did not start the portal";
    portal = std::make_unique<FakePortal>(answer);
  }
  std::unique_ptr<PortalPointer> pointer = probe.get();
  ASSERT_EQ(pointer != nullptr, c.seen);
  const int reads = portal->reads(kScreenCast, "AvailableCursorModes");
  if (c.emptyReads > 0 && c.seen) {
    EXPECT_GT(reads, c.emptyReads) << "asked again until the portal answered for real";
  } else {
    EXPECT_EQ(reads, 1) << "a plain answer is asked once";
  }
  for (const auto &[sender, calls] : portal->callsBySender()) {
    EXPECT_EQ(calls.front(), "Register org.karvesta.Pelorin") << sender << ": the first call, kept by the bus";
  }
  if (!pointer) return;
  ASSERT_EQ(pointer->way(), PortalPointer::Way::ScreenCast);
  // Followed: the screen cast of the pointer is asked for and started.
  pointer->watch(true);
  EXPECT_TRUE(waitUntil([&] {
    const auto sessions = portal->remoteSessions();
    return std::any_of(sessions.begin(), sessions.end(), [](const auto &s) { return s.cast && s.started; });
  })) << "the pointer's screen cast was not started";
  pointer->watch(false);
}

INSTANTIATE_TEST_SUITE_P(Portals, PointerProbe,
                         ::testing::Values(StartCase{"started_by_the_probe", false, 0, 4, true},
                                           StartCase{"started_before_its_backend", false, 3, 4, true},
                                           StartCase{"started_without_the_cursor", false, 0, 3, false},
                                           StartCase{"running_with_an_empty_answer", true, 3, 4, false},
                                           StartCase{"running", true, 0, 4, true}),
                         [](const testing::TestParamInfo<StartCase> &c) { return std::string(c.param.name); });

} // namespace
