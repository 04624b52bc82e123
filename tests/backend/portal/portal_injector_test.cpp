// The portal injector against a portal of the test's own on a private
// session bus: what it asks, how it reads the answers, where its motion
// goes, and that nothing is sent once the session or the portal is gone;
// the restore tokens of its session and of the pointer's screen cast.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/portal/portal_desktop.h"
#include "kit/portal/portal_injector.h"
#include "kit/portal/portal_pointer.h"
#include "kit/portal/portal_request.h"
#include "tests/backend/portal/fake_display_config.h"
#include "tests/backend/portal/fake_portal.h"

namespace {

using kit::InputAccess;
using kit::Point;
using kit::portal::PortalDesktop;
using kit::portal::PortalInjector;
using kit::portal::PortalPointer;

using fake_portal::Answer;
using fake_portal::FakePortal;

constexpr const char *kAppId = "org.karvesta.Pelorin";

class PortalInjectorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The program's name, as main() sets it: its desktop file id, which it
    // tells the portal (every test here runs with it).
    g_set_prgname(kAppId);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // The grants kept between launches go to a state folder of the test's own.
    char folder[] = "/tmp/pelorin-portal-state.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    state_ = folder;
    setenv("XDG_STATE_HOME", (state_ + "/state").c_str(), 1);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    std::system(("rm -rf " + state_).c_str());
  }
  // Each test starts with no grant kept.
  void SetUp() override { unlink(tokenFile().c_str()); }
  static std::string tokenFolder() { return state_ + "/state/pelorin"; }
  static std::string tokenFile() { return tokenFolder() + "/remote-desktop.token"; }
  static GTestDBus *bus_;
  static std::string state_;
};
GTestDBus *PortalInjectorTest::bus_ = nullptr;
std::string PortalInjectorTest::state_;

TEST_F(PortalInjectorTest, MotionGoesToTheStreamThatHoldsThePointInItsOwnCoordinates) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_TRUE(input);
  ASSERT_EQ(input->request(), InputAccess::Granted);
  const kit::Rect screen = input->screen();
  EXPECT_EQ((std::vector<int>{screen.left, screen.top, screen.right, screen.bottom}),
            (std::vector<int>{0, 0, 150, 100}));

  struct Case {
    Point at;
    std::uint32_t node;
    double x, y;
  };
  // A point on no monitor (beside the smaller one, or beyond the edges)
  // goes to the nearest pixel of the nearest monitor.
  const Case cases[] = {
      {{10, 20}, 7, 10, 20},  {{99, 99}, 7, 99, 99},  {{100, 0}, 9, 0, 0},  {{149, 49}, 9, 49, 49},
      {{120, 60}, 9, 20, 49}, {{150, 10}, 9, 49, 10}, {{-1, 10}, 7, 0, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    const std::size_t before = portal.sent().size();
    EXPECT_TRUE(input->moveTo(c.at));
    const auto sent = portal.sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().what, "move");
    EXPECT_EQ(sent.back().node, c.node);
    EXPECT_EQ(sent.back().x, c.x);
    EXPECT_EQ(sent.back().y, c.y);
  }
}

// GNOME with fractional scaling: the portal gives each monitor's logical
// place and size, mutter's display configuration its scale; motion is in
// the stream's own pixels (logical times the scale), aimed at the centre of
// the desktop pixel. Two monitors of different sizes, one scaled, one to
// the left of and above the origin.
TEST_F(PortalInjectorTest, MotionOnScaledMonitorsIsInTheStreamsOwnPixels) {
  using fake_display_config::FakeDisplayConfig;
  struct Case {
    Point at;
    std::uint32_t node;
    double x, y;
  };
  const struct Layout {
    const char *what;
    std::uint32_t mode;
    std::vector<Case> cases;
  } layouts[] = {
      {"logical layout: the left monitor at 1.5",
       fake_display_config::kLogicalLayout,
       {{{-1280, -200}, 7, 0.75, 0.75},
        {{-1, 519}, 7, 1919.25, 1079.25},
        {{-640, 160}, 7, 960.75, 540.75},
        {{0, 0}, 9, 0, 0},
        {{1919, 1079}, 9, 1919, 1079},
        {{-10, 900}, 9, 0, 900},
        {{-1000, 600}, 7, 420.75, 1079.25}}},
      {"physical layout: stream pixels are desktop pixels",
       fake_display_config::kPhysicalLayout,
       {{{-1280, -200}, 7, 0, 0}, {{-1, 519}, 7, 1279, 719}, {{5, 6}, 9, 5, 6}}},
  };
  Answer answer;
  answer.streams = {{7, true, -1280, -200, 1280, 720}, {9, true, 0, 0, 1920, 1080}};
  for (const Layout &layout : layouts) {
    SCOPED_TRACE(layout.what);
    FakeDisplayConfig display({{-1280, -200, 1.5}, {0, 0, 1.0}}, layout.mode);
    FakePortal portal{answer};
    auto input = PortalInjector::open();
    ASSERT_EQ(input->request(), InputAccess::Granted);
    const kit::Rect screen = input->screen();
    EXPECT_EQ((std::vector<int>{screen.left, screen.top, screen.right, screen.bottom}),
              (std::vector<int>{-1280, -200, 1920, 1080}))
        << "the desktop in logical pixels";
    for (const Case &c : layout.cases) {
      SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
      ASSERT_TRUE(input->moveTo(c.at));
      const auto sent = portal.sent();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back().node, c.node);
      EXPECT_DOUBLE_EQ(sent.back().x, c.x);
      EXPECT_DOUBLE_EQ(sent.back().y, c.y);
    }
  }
}

TEST_F(PortalInjectorTest, AClickIsAPressThenAReleaseOfTheLeftButtonAndTheFirstAfterAJumpWaitsAndMovesAgain) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_TRUE(input->moveTo({5, 5}));
  ASSERT_TRUE(input->click(kit::MouseButton::Left));
  ASSERT_TRUE(input->moveTo({5, 5}));
  ASSERT_TRUE(input->click(kit::MouseButton::Left));
  const auto sent = portal.sent();
  ASSERT_EQ(sent.size(), 7u);
  const std::vector<std::pair<std::string, std::uint32_t>> expected{
      {"move", 0}, {"move", 0}, {"button", 1}, {"button", 0}, {"move", 0}, {"button", 1}, {"button", 0}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].what, expected[i].first) << i;
    if (sent[i].what == "button") {
      EXPECT_EQ(sent[i].button, 0x110) << i;
      EXPECT_EQ(sent[i].state, expected[i].second) << i;
    } else {
      // The jump's motion again, to the same pixel (GNOME 48 gives the
      // pointer to the window under it only at a new session's second
      // motion).
      EXPECT_EQ(sent[i].node, sent[0].node) << i;
      EXPECT_DOUBLE_EQ(sent[i].x, sent[0].x) << i;
      EXPECT_DOUBLE_EQ(sent[i].y, sent[0].y) << i;
    }
  }
  // The jump's press waits for the motion to land; the press at the same
  // point goes without that wait (bounds loose on both sides).
  EXPECT_GE(sent[2].atNs - sent[0].atNs, 50'000'000);
  EXPECT_LT(sent[2].atNs - sent[0].atNs, 2'000'000'000);
  EXPECT_LT(sent[5].atNs - sent[4].atNs, sent[2].atNs - sent[0].atNs);
}

// Each button goes out as its own evdev code; a press and a release apart
// are one button event each, so nothing is left down.
TEST_F(PortalInjectorTest, EachButtonGoesOutAsItsOwnCodeAndNoneStaysDown) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_TRUE(input->moveTo({5, 5}));
  const struct {
    kit::MouseButton button;
    std::int32_t code; // linux/input-event-codes.h
  } buttons[] = {{kit::MouseButton::Left, 0x110}, {kit::MouseButton::Right, 0x111}, {kit::MouseButton::Middle, 0x112}};
  using Step = std::pair<std::int32_t, std::uint32_t>; // code, pressed
  std::vector<Step> expected;
  for (const auto &b : buttons) {
    ASSERT_TRUE(input->click(b.button));
    ASSERT_TRUE(input->press(b.button));
    ASSERT_TRUE(input->release(b.button));
    expected.insert(expected.end(), {{b.code, 1}, {b.code, 0}, {b.code, 1}, {b.code, 0}});
  }
  std::vector<Step> sent;
  for (const auto &s : portal.sent()) {
    if (s.what == "button") sent.emplace_back(s.button, s.state);
  }
  EXPECT_EQ(sent, expected);
}

TEST_F(PortalInjectorTest, ALiveSessionIsKeptAndGrantedAtOnce) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_EQ(input->request(), InputAccess::Granted);
  EXPECT_EQ(input->access(), InputAccess::Granted);
  EXPECT_EQ(portal.created(), 1);
}

// Where the portal's version keeps grants, each session asks for it to be
// kept and hands back the token the previous one was given (good once);
// an older version is never asked. A token the portal no longer knows
// leads to the user's consent, and the session goes on all the same. The
// clicks' RemoteDesktop session (tokens from version 2) and the pointer's
// ScreenCast session on GNOME (tokens from version 4) alike.
enum class Client { Clicks, Pointer };

struct TokenCase {
  const char *name;
  Client client;
  std::uint32_t version;
  bool withdrawnAfterFirst; // the grants are revoked after the first session
  bool keptAfterFirst;      // the user lets later grants be kept
  std::vector<bool> consents;
};

template <typename F> bool waitUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class RestoreTokens : public PortalInjectorTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(RestoreTokens, TheGrantIsKeptWhereTheVersionOffersIt) {
  const TokenCase &c = GetParam();
  const bool clicks = c.client == Client::Clicks;
  Answer answer;
  answer.remoteDesktopVersion = clicks ? c.version : 1;
  answer.screenCastVersion = clicks ? 4 : c.version;
  answer.cursorModes = 4;
  FakePortal portal{answer};
  auto input = clicks ? PortalInjector::open() : nullptr;
  auto pointer = clicks ? nullptr : PortalPointer::open();
  ASSERT_TRUE(clicks ? input != nullptr : pointer != nullptr);
  if (pointer) {
    ASSERT_EQ(pointer->way(), PortalPointer::Way::ScreenCast);
  }
  for (std::size_t i = 0; i < c.consents.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "session " << i);
    // The session this start made (the pointer sets up further ones of its
    // own after a pause, as its sessions end here).
    const std::size_t first = portal.remoteSessions().size();
    if (i == 1) {
      if (c.withdrawnAfterFirst) portal.forgetGrants();
      portal.setRemember(c.keptAfterFirst);
    }
    if (clicks) {
      if (i > 0) {
        // The desktop ends the session; the next start of clicking asks again.
        portal.closeSession();
        ASSERT_TRUE(waitUntil([&] { return input->access() == InputAccess::Ended; }));
      }
      ASSERT_EQ(input->request(), InputAccess::Granted);
      ASSERT_TRUE(input->moveTo({10, 10}));
    } else {
      // The fields follow the pointer again. No PipeWire here: the session
      // ends once started, after the program read Start's answer.
      pointer->watch(false);
      pointer->watch(true);
      ASSERT_TRUE(waitUntil([&] { return pointer->loss() == kit::PointerLoss::Failed; }))
          << "the session did not run its course";
      pointer->watch(false);
    }
    const auto sessions = portal.remoteSessions();
    ASSERT_GT(sessions.size(), first);
    if (clicks) {
      ASSERT_EQ(sessions.size(), first + 1);
    }
    const auto &now = sessions[first];
    EXPECT_EQ(now.cast, !clicks);
    if (c.version >= (clicks ? 2u : 4u)) {
      EXPECT_EQ(now.persistMode, std::optional<std::uint32_t>(2)) << "the grant is not asked to be kept";
    } else {
      EXPECT_EQ(now.persistMode, std::nullopt) << "persist_mode sent to a portal without it";
    }
    EXPECT_EQ(now.sourcesPersist, std::nullopt) << "a remote desktop's screen cast cannot persist";
    const std::string previous = first > 0 ? sessions[first - 1].tokenGiven : "";
    EXPECT_EQ(now.restoreToken, previous.empty() ? std::nullopt : std::optional<std::string>(previous))
        << "not the token the previous session was given";
    EXPECT_EQ(now.consent, c.consents[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RestoreTokens,
    ::testing::Values(TokenCase{"clicks_version_1", Client::Clicks, 1, false, true, {true, true, true}},
                      TokenCase{"clicks_version_2", Client::Clicks, 2, false, true, {true, false, false}},
                      TokenCase{"clicks_grant_withdrawn", Client::Clicks, 2, true, true, {true, true, false}},
                      TokenCase{"clicks_withdrawn_and_not_kept", Client::Clicks, 2, true, false, {true, true, true}},
                      TokenCase{"pointer_version_3", Client::Pointer, 3, false, true, {true, true, true}},
                      TokenCase{"pointer_version_4", Client::Pointer, 4, false, true, {true, false, false}},
                      TokenCase{"pointer_grant_withdrawn", Client::Pointer, 4, true, true, {true, true, false}},
                      TokenCase{"pointer_withdrawn_and_not_kept", Client::Pointer, 4, true, false, {true, true, true}}),
    [](const testing::TestParamInfo<TokenCase> &c) { return std::string(c.param.name); });

// The pointer's screen cast ends on its own (here there is no PipeWire to
// read it from, so each session ends as soon as it started): it is set up
// again, after pauses that grow, and the loss is told meanwhile; a refusal
// is final until the pointer is watched again.
TEST_F(PortalInjectorTest, APointerSessionThatEndsOnItsOwnIsSetUpAgainWithGrowingPauses) {
  Answer answer;
  answer.cursorModes = 4;
  FakePortal portal{answer};
  auto pointer = PortalPointer::open();
  ASSERT_TRUE(pointer);
  const auto start = std::chrono::steady_clock::now();
  pointer->watch(true);
  ASSERT_TRUE(waitUntil([&] { return portal.created() >= 3; })) << "not set up again";
  // Half a second, then a second: never sooner (and nothing here bounds
  // how much later a busy machine makes it).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_EQ(pointer->loss(), kit::PointerLoss::Failed);
  kit::Point pos;
  EXPECT_FALSE(pointer->pointer(pos));
  pointer->watch(false);
  EXPECT_EQ(pointer->loss(), kit::PointerLoss::NotLost) << "not watched: nothing to tell";
}

TEST_F(PortalInjectorTest, ARefusedPointerSessionIsNotAskedForAgain) {
  Answer answer;
  answer.cursorModes = 4;
  answer.code = 1;
  FakePortal portal{answer};
  auto pointer = PortalPointer::open();
  ASSERT_TRUE(pointer);
  pointer->watch(true);
  ASSERT_TRUE(waitUntil([&] { return pointer->state() == PortalPointer::State::Refused; }));
  EXPECT_EQ(pointer->loss(), kit::PointerLoss::Refused);
  // Three times the first pause: a session set up again would be here.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(portal.created(), 1) << "asked again after a refusal";
  EXPECT_EQ(pointer->loss(), kit::PointerLoss::Refused);
  // Watched again (the user started tracking anew): asked again.
  pointer->watch(false);
  pointer->watch(true);
  ASSERT_TRUE(waitUntil([&] { return portal.created() == 2; }));
}

// The portal closes the pointer's screen cast as it starts: the user
// stopping the sharing is final until the pointer is watched again; the
// same close right after the portal's backend ended (GNOME's crashed) is
// the desktop failing, and the session is set up again.
struct CloseCase {
  const char *name;
  bool backendEnds;
  kit::PointerLoss loss;
};

class PointerCloses : public PortalInjectorTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(PointerCloses, AreTheUsersStopUnlessTheBackendEnded) {
  const CloseCase &c = GetParam();
  Answer answer;
  answer.cursorModes = 4;
  answer.gnomeBackend = true;
  answer.closeCastAtPipeWire = true;
  answer.backendEndsAtPipeWire = c.backendEnds;
  FakePortal portal{answer};
  auto pointer = PortalPointer::open();
  ASSERT_TRUE(pointer);
  pointer->watch(true);
  if (c.backendEnds) {
    ASSERT_TRUE(waitUntil([&] { return portal.created() >= 2; })) << "not set up again";
  } else {
    ASSERT_TRUE(waitUntil([&] { return pointer->state() == PortalPointer::State::Stopped; }));
  }
  EXPECT_EQ(pointer->loss(), c.loss);
  pointer->watch(false);
}

INSTANTIATE_TEST_SUITE_P(Closes, PointerCloses,
                         testing::Values(CloseCase{"the_users_stop", false, kit::PointerLoss::Stopped},
                                         CloseCase{"after_the_backend_ended", true, kit::PointerLoss::Failed}),
                         [](const testing::TestParamInfo<CloseCase> &c) { return std::string(c.param.name); });

struct AnswerCase {
  const char *name;
  Answer answer;
  InputAccess expected;
};

class PortalAnswers : public PortalInjectorTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PortalAnswers, StartsAnswerGivesTheAccess) {
  FakePortal portal{GetParam().answer};
  auto input = PortalInjector::open();
  EXPECT_EQ(input->request(), GetParam().expected);
  if (GetParam().expected != InputAccess::Granted) {
    EXPECT_FALSE(input->moveTo({10, 10}));
    EXPECT_FALSE(input->click(kit::MouseButton::Left));
    EXPECT_TRUE(portal.sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PortalAnswers,
    ::testing::Values(
        AnswerCase{"cancelled", Answer{1, 2, {{7, true, 0, 0, 100, 100}}}, InputAccess::Refused},
        AnswerCase{"other", Answer{2, 2, {{7, true, 0, 0, 100, 100}}}, InputAccess::Failed},
        AnswerCase{"no_pointer", Answer{0, 1, {{7, true, 0, 0, 100, 100}}}, InputAccess::Refused},
        AnswerCase{"no_stream", Answer{0, 2, {}}, InputAccess::Refused},
        AnswerCase{"one_stream_without_position", Answer{0, 2, {{7, false, 0, 0, 100, 100}}}, InputAccess::Granted},
        AnswerCase{"streams_without_positions", Answer{0, 2, {{7, false, 0, 0, 100, 100}, {9, false, 0, 0, 100, 100}}},
                   InputAccess::Refused}),
    [](const testing::TestParamInfo<AnswerCase> &c) { return std::string(c.param.name); });

TEST_F(PortalInjectorTest, NothingIsSentOnceTheSessionClosedOrThePortalWentAway) {
  for (const bool vanish : {false, true}) {
    SCOPED_TRACE(vanish ? "the portal went away" : "the session closed");
    FakePortal portal{Answer{}};
    auto input = PortalInjector::open();
    ASSERT_EQ(input->request(), InputAccess::Granted);
    ASSERT_TRUE(input->moveTo({10, 10}));
    if (vanish) {
      portal.vanish();
    } else {
      portal.closeSession();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (input->access() == InputAccess::Granted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(input->access(), InputAccess::Ended);
    const std::size_t before = portal.sent().size();
    EXPECT_FALSE(input->moveTo({10, 10}));
    EXPECT_FALSE(input->click(kit::MouseButton::Left));
    EXPECT_EQ(portal.sent().size(), before);
  }
}

// Stopping or closing while the consent is on screen: the click thread's
// wake ends the wait for the answer at once, as refused.
TEST_F(PortalInjectorTest, AnInterruptEndsTheWaitForTheUsersAnswer) {
  FakePortal portal{Answer{.silent = true}};
  auto input = PortalInjector::open();
  ASSERT_TRUE(input);
  input->interrupt();
  input->rearm(); // a new start: the wake from before it does not count
  std::promise<InputAccess> answered;
  auto answer = answered.get_future();
  std::thread asking([&] { answered.set_value(input->request()); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!portal.startAsked() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(portal.startAsked());
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "waits for the user";
  input->interrupt();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the interrupt was not heard";
  EXPECT_EQ(answer.get(), InputAccess::Refused);
  asking.join();
  EXPECT_FALSE(input->moveTo({10, 10}));
  EXPECT_TRUE(portal.sent().empty());
}

// What the desktop does wrong is asked again with a new session, a few
// times, before anything is said; then it is told in the portal's words,
// never as the user's refusal. The user's refusal is not asked again.
struct FailureCase {
  const char *name;
  Answer answer;
  InputAccess expected;
  std::size_t sessions; // RemoteDesktop sessions made
  const char *failure;  // in failure(), "" for none
  kit::InputFailure kind = kit::InputFailure::Unknown;
};

class PortalFailures : public PortalInjectorTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortalFailures, AreAskedAgainAndToldAsWhatTheyAre) {
  const FailureCase &c = GetParam();
  FakePortal portal{c.answer};
  auto input = PortalInjector::open();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->request(), c.expected);
  EXPECT_EQ(portal.remoteSessions().size(), c.sessions);
  EXPECT_EQ(input->failureKind(), c.kind);
  if (*c.failure) {
    EXPECT_NE(input->failure().find(c.failure), std::string::npos) << input->failure();
  } else {
    EXPECT_EQ(input->failure(), "");
  }
  if (c.expected == InputAccess::Granted) {
    EXPECT_TRUE(input->moveTo({10, 10}));
    EXPECT_TRUE(input->click(kit::MouseButton::Left));
  } else {
    EXPECT_FALSE(input->moveTo({10, 10}));
    EXPECT_TRUE(portal.sent().empty());
  }
}

Answer failing(void (*change)(Answer &)) {
  Answer a;
  change(a);
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PortalFailures,
    ::testing::Values(
        FailureCase{"interface_offered_late", failing([](Answer &a) { a.unknownInterfaceCalls = 1; }),
                    InputAccess::Granted, 1, ""},
        FailureCase{"start_failed_once", failing([](Answer &a) { a.startCodes = {2}; }), InputAccess::Granted, 2, ""},
        FailureCase{"backend_left_mid_request", failing([](Answer &a) { a.restartAtStart = true; }),
                    InputAccess::Granted, 2, ""},
        FailureCase{"refused", failing([](Answer &a) { a.code = 1; }), InputAccess::Refused, 1, ""},
        // The portal closed its dialog, left unanswered: said so, and the
        // dialog is not shown again.
        FailureCase{"dialog_ended_by_the_portal", failing([](Answer &a) { a.startTimesOut = true; }),
                    InputAccess::Failed, 1, "not answered in time", kit::InputFailure::ConsentTimedOut},
        FailureCase{"start_always_fails", failing([](Answer &a) { a.code = 2; }), InputAccess::Failed, 4,
                    "Start failed (the portal answered 2)"},
        FailureCase{"interface_never_offered", failing([](Answer &a) { a.unknownInterfaceCalls = 100; }),
                    InputAccess::Failed, 0, "No such interface"},
        FailureCase{"session_never_made", failing([](Answer &a) { a.createCode = 2; }), InputAccess::Failed, 4,
                    "CreateSession failed (the portal answered 2)"},
        // KDE's portal answers 2 where KWin gives it no screen cast:
        // at CreateSession (no screen-cast plugin) or at Start (no
        // OpenGL). That is what it is, and asking again changes
        // nothing. Its errors in words are asked again.
        FailureCase{"kde_without_screen_cast_plugin", failing([](Answer &a) {
                      a.kdeBackend = true;
                      a.createCode = 2;
                    }),
                    InputAccess::Failed, 1, "CreateSession failed (the portal answered 2)",
                    kit::InputFailure::NoScreenSharing},
        FailureCase{"kde_without_opengl", failing([](Answer &a) {
                      a.kdeBackend = true;
                      a.code = 2;
                    }),
                    InputAccess::Failed, 1, "Start failed (the portal answered 2)", kit::InputFailure::NoScreenSharing},
        FailureCase{"kde_interface_never_offered", failing([](Answer &a) {
                      a.kdeBackend = true;
                      a.unknownInterfaceCalls = 100;
                    }),
                    InputAccess::Failed, 0, "No such interface"}),
    [](const testing::TestParamInfo<FailureCase> &c) { return std::string(c.param.name); });

// A stop while the consent is on screen withdraws the question at once;
// the user's grant that comes after it makes nothing click.
TEST_F(PortalInjectorTest, AStopWithdrawsTheQuestionAndAGrantAfterItClicksNothing) {
  FakePortal portal{Answer{.silent = true}};
  auto input = PortalInjector::open();
  std::promise<InputAccess> answered;
  auto answer = answered.get_future();
  std::thread asking([&] { answered.set_value(input->request()); });
  ASSERT_TRUE(waitUntil([&] { return !portal.pendingRequest().empty(); }));
  input->interrupt();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop was not heard";
  asking.join();
  EXPECT_NE(answer.get(), InputAccess::Granted);
  const std::string question = portal.pendingRequest();
  EXPECT_TRUE(waitUntil([&] {
    const auto closed = portal.closedRequests();
    return std::find(closed.begin(), closed.end(), question) != closed.end();
  })) << "the question was not withdrawn";
  portal.grantPending();
  EXPECT_FALSE(input->moveTo({10, 10}));
  EXPECT_FALSE(input->click(kit::MouseButton::Left));
  EXPECT_EQ(input->access(), InputAccess::Granted) << "no session, nothing ended";
  EXPECT_TRUE(portal.sent().empty());
}

// A portal that answers nothing holds neither a stop nor the end of the
// program: the request returns once interrupted, the injector goes at once.
TEST_F(PortalInjectorTest, AHungPortalHoldsNeitherAStopNorTheClose) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "closing a live session" : "a stop while asking");
    FakePortal portal{Answer{}};
    auto input = PortalInjector::open();
    if (live) {
      ASSERT_EQ(input->request(), InputAccess::Granted);
    }
    portal.freeze();
    if (!live) {
      std::promise<InputAccess> answered;
      auto answer = answered.get_future();
      std::thread asking([&] { answered.set_value(input->request()); });
      EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "no answer came";
      input->interrupt();
      // Far below the portal's own timeouts (20 s a step).
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop was not heard";
      asking.join();
    }
    const auto before = std::chrono::steady_clock::now();
    input.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the close waited for the portal";
  }
}

// A stop that comes before the start asks anything is kept: nothing is
// asked (no dialog), nothing clicked; the next start asks.
TEST_F(PortalInjectorTest, AStopBeforeTheRequestAsksNothing) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_TRUE(input);
  input->interrupt();
  EXPECT_EQ(input->request(), InputAccess::Refused);
  EXPECT_EQ(portal.remoteCalls(), 0) << "the portal was asked after the stop";
  EXPECT_FALSE(portal.startAsked());
  EXPECT_FALSE(input->moveTo({10, 10}));
  EXPECT_TRUE(portal.sent().empty());
  input->rearm();
  EXPECT_EQ(input->request(), InputAccess::Granted);
  EXPECT_EQ(portal.created(), 1);
}

// A portal that stops answering in the middle of the clicks: the stop
// cuts the call under way (a press, the screen cast's PipeWire remote),
// and the close that follows returns at once. Bounds are loose, far below
// the calls' own time-outs (25 s and 20 s).
struct HungCase {
  const char *name;
  Answer answer;
  bool pointer; // the pointer's screen cast rather than the clicks
};

class HungCalls : public PortalInjectorTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungCalls, AreCutByAStopAndHoldNotTheClose) {
  const HungCase &c = GetParam();
  FakePortal portal{c.answer};
  if (c.pointer) {
    auto pointer = PortalPointer::open();
    ASSERT_TRUE(pointer);
    pointer->watch(true);
    ASSERT_TRUE(waitUntil([&] {
      for (const auto &[sender, calls] : portal.callsBySender()) {
        if (std::count(calls.begin(), calls.end(), "org.freedesktop.portal.ScreenCast.OpenPipeWireRemote")) return true;
      }
      return false;
    })) << "the PipeWire remote was never asked for";
    const auto before = std::chrono::steady_clock::now();
    pointer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the close waited for the portal";
    return;
  }
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_TRUE(input->moveTo({10, 10}));
  std::promise<bool> clicked;
  auto click = clicked.get_future();
  std::thread clicking([&] { clicked.set_value(input->click(kit::MouseButton::Left)); });
  ASSERT_TRUE(waitUntil([&] {
    const auto sent = portal.sent();
    return std::any_of(sent.begin(), sent.end(), [](const auto &s) { return s.what == "button" && s.state == 1; });
  })) << "no press";
  EXPECT_EQ(click.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "the press was answered";
  input->interrupt();
  ASSERT_EQ(click.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop did not cut the press";
  clicking.join();
  EXPECT_FALSE(click.get()) << "a press cut short landed";
  // Whoever presses releases: the release went out all the same.
  EXPECT_TRUE(waitUntil([&] {
    const auto sent = portal.sent();
    return std::any_of(sent.begin(), sent.end(), [](const auto &s) { return s.what == "button" && s.state == 0; });
  })) << "the button stays down";
  const auto before = std::chrono::steady_clock::now();
  input.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the close waited for the portal";
}

Answer hanging(void (*change)(Answer &)) {
  Answer a;
  change(a);
  return a;
}

INSTANTIATE_TEST_SUITE_P(Calls, HungCalls,
                         ::testing::Values(HungCase{"button", hanging([](Answer &a) { a.hangButtons = true; }), false},
                                           HungCase{"pipewire_remote", hanging([](Answer &a) {
                                                      a.cursorModes = 4;
                                                      a.hangPipeWire = true;
                                                    }),
                                                    true}),
                         [](const testing::TestParamInfo<HungCase> &c) { return std::string(c.param.name); });

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

unsigned modeOf(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A grant the portal keeps survives the program: its token is kept in the
// user's state folder (only the user may read it), used at the next
// launch, replaced by the next token, and dropped once refused.
TEST_F(PortalInjectorTest, TheKeptGrantsTokenLivesInTheUsersStateFolder) {
  Answer keeps;
  keeps.remoteDesktopVersion = 2;
  {
    FakePortal portal{keeps};
    for (const char *launch : {"first", "second"}) {
      SCOPED_TRACE(launch);
      auto input = PortalInjector::open();
      ASSERT_EQ(input->request(), InputAccess::Granted);
      const auto sessions = portal.remoteSessions();
      EXPECT_EQ(readFile(tokenFile()), sessions.back().tokenGiven + "\n");
      EXPECT_EQ(modeOf(tokenFile()), 0600u);
      EXPECT_EQ(modeOf(tokenFolder()), 0700u);
      if (sessions.size() == 2) {
        EXPECT_EQ(sessions[1].restoreToken, std::optional<std::string>(sessions[0].tokenGiven));
        EXPECT_FALSE(sessions[1].consent) << "asked again though the grant was kept";
      }
    }
  }
  {
    SCOPED_TRACE("refused");
    Answer refuses = keeps;
    refuses.code = 1;
    FakePortal portal{refuses};
    auto input = PortalInjector::open();
    EXPECT_EQ(input->request(), InputAccess::Refused);
    EXPECT_TRUE(portal.remoteSessions().back().restoreToken.has_value());
    EXPECT_EQ(modeOf(tokenFile()), 0u) << "a refused grant's token is kept";
  }
  {
    SCOPED_TRACE("a portal without tokens");
    FakePortal portal{Answer{}};
    auto input = PortalInjector::open();
    ASSERT_EQ(input->request(), InputAccess::Granted);
    EXPECT_EQ(portal.remoteSessions().back().persistMode, std::nullopt);
    EXPECT_EQ(modeOf(tokenFile()), 0u);
  }
  {
    SCOPED_TRACE("a portal without tokens, a grant kept under a newer one");
    std::ofstream(tokenFile()) << "grant-elsewhere\n";
    FakePortal portal{Answer{}};
    auto input = PortalInjector::open();
    ASSERT_EQ(input->request(), InputAccess::Granted);
    EXPECT_EQ(portal.remoteSessions().back().restoreToken, std::nullopt);
    EXPECT_EQ(readFile(tokenFile()), "grant-elsewhere\n") << "left as it was";
  }
}

// A stop while the desktop asks says nothing of the kept grant: its token
// stays (one the portal no longer knows costs nothing, a dropped one a
// dialog).
TEST_F(PortalInjectorTest, AStopWhileAskedKeepsTheGrantsToken) {
  Answer keeps;
  keeps.remoteDesktopVersion = 2;
  keeps.silent = true;
  FakePortal portal{keeps};
  const auto ask = [&](bool stop) {
    auto input = PortalInjector::open();
    std::promise<InputAccess> answered;
    auto answer = answered.get_future();
    const std::size_t before = portal.parents().size(); // one a Start
    std::thread asking([&] { answered.set_value(input->request()); });
    const bool asked = waitUntil([&] { return portal.parents().size() > before; });
    EXPECT_TRUE(asked) << "Start was not asked";
    if (stop || !asked) {
      input->interrupt();
    } else {
      portal.grantPending();
    }
    asking.join();
    return answer.get();
  };
  ASSERT_EQ(ask(false), InputAccess::Granted);
  const std::string kept = portal.remoteSessions().back().tokenGiven;
  ASSERT_EQ(readFile(tokenFile()), kept + "\n");
  portal.forgetGrants(); // the desktop asks the user again
  EXPECT_EQ(ask(true), InputAccess::Refused);
  EXPECT_EQ(portal.remoteSessions().back().restoreToken, std::optional<std::string>(kept));
  EXPECT_EQ(readFile(tokenFile()), kept + "\n") << "a stop dropped the grant's token";
}

// A kept grant that brings no session is dropped, whether the user refused
// it (it was revoked, so the desktop asked) or the desktop failed; the
// first session after it asks the user, with no token, and keeps what the
// user grants. A failure is asked again at once, a refusal only at the
// next start.
struct LostGrantCase {
  const char *name;
  bool revoked;            // the grant was withdrawn before the second launch
  std::uint32_t startCode; // the answer to the Start that carried the token
  InputAccess expected;    // what that start of clicking got
};

class LostGrants : public PortalInjectorTest, public ::testing::WithParamInterface<LostGrantCase> {};

TEST_P(LostGrants, AreDroppedAndTheNextSessionAsks) {
  const LostGrantCase &c = GetParam();
  Answer keeps;
  keeps.remoteDesktopVersion = 2;
  FakePortal portal{keeps};
  ASSERT_EQ(PortalInjector::open()->request(), InputAccess::Granted);
  const std::string kept = portal.remoteSessions().back().tokenGiven;
  ASSERT_EQ(readFile(tokenFile()), kept + "\n");

  if (c.revoked) portal.forgetGrants();
  portal.setStartCodes({c.startCode});
  EXPECT_EQ(PortalInjector::open()->request(), c.expected);
  const bool refused = c.expected == InputAccess::Refused;
  ASSERT_EQ(portal.remoteSessions().size(), refused ? 2u : 3u)
      << (refused ? "a refusal asked again on its own" : "a failure not asked again");
  EXPECT_EQ(portal.remoteSessions()[1].restoreToken, std::optional<std::string>(kept));
  if (refused) {
    EXPECT_EQ(modeOf(tokenFile()), 0u) << "the refused grant's token is kept";
    // The user starts clicking again.
    ASSERT_EQ(PortalInjector::open()->request(), InputAccess::Granted);
  }

  const auto sessions = portal.remoteSessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[2].restoreToken, std::nullopt) << "the lost grant's token offered again";
  EXPECT_TRUE(sessions[2].consent) << "the user was not asked";
  EXPECT_EQ(readFile(tokenFile()), sessions[2].tokenGiven + "\n") << "the new grant is not kept";
  EXPECT_EQ(modeOf(tokenFile()), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LostGrants,
                         ::testing::Values(LostGrantCase{"refused", true, 1, InputAccess::Refused},
                                           LostGrantCase{"failed", false, 2, InputAccess::Granted},
                                           LostGrantCase{"revoked_then_failed", true, 2, InputAccess::Granted}),
                         [](const testing::TestParamInfo<LostGrantCase> &c) { return std::string(c.param.name); });

// The consent dialog belongs to the program's window, as named by the UI
// thread; none is named before the window is.
TEST_F(PortalInjectorTest, TheConsentDialogNamesTheProgramsWindow) {
  FakePortal portal{Answer{}};
  auto parent = std::make_shared<kit::portal::ParentWindow>();
  auto input = PortalInjector::open(parent);
  ASSERT_EQ(input->request(), InputAccess::Granted);
  parent->set("wayland:exported-1");
  portal.closeSession();
  ASSERT_TRUE(waitUntil([&] { return input->access() == InputAccess::Ended; }));
  ASSERT_EQ(input->request(), InputAccess::Granted);
  EXPECT_EQ(portal.parents(), (std::vector<std::string>{"", "wayland:exported-1"}));
}

struct RegistryCase {
  const char *name;
  bool registry; // the portal has org.freedesktop.host.portal.Registry (1.19.4 and later)
  bool refuses;  // and refuses every name (as for a program without a desktop file)
};

class PortalRegistry : public PortalInjectorTest, public ::testing::WithParamInterface<RegistryCase> {};

// Every connection the program asks the portal on names the program before
// anything else: the start-up question on the UI thread's shared
// connection, the keys' own connection, the pointer's probe and its screen
// cast, the clicks' connection. A portal without the Registry, or one that
// refuses the name, serves the program as before.
TEST_P(PortalRegistry, EveryConnectionNamesTheProgramBeforeItAsksAnything) {
  const RegistryCase &c = GetParam();
  Answer answer;
  answer.registry = c.registry;
  answer.registryRefuses = c.refuses;
  answer.cursorModes = 4;
  answer.globalShortcutsVersion = 1;
  FakePortal portal{answer};
  EXPECT_TRUE(PortalDesktop::offersClicks());
  auto desktop = PortalDesktop::open();
  ASSERT_TRUE(desktop);
  desktop->watchPointer(true);
  // The keys' probe is answered from this thread's loop; once the pointer's
  // probe (a thread of its own) has answered, the pointer is followed.
  kit::Point pos;
  ASSERT_TRUE(waitUntil([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    desktop->pointer(pos);
    const auto sessions = portal.remoteSessions();
    return !portal.shortcutSessions().empty() &&
           std::any_of(sessions.begin(), sessions.end(), [](const auto &s) { return s.cast; });
  })) << "the keys were not probed or the pointer not followed";
  auto input = desktop->openInjector();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_TRUE(input->moveTo({10, 10}));

  const auto calls = portal.callsBySender();
  const auto ids = portal.appIds();
  int asking = 0; // connections that asked the portal something besides their name
  for (const auto &[sender, list] : calls) {
    SCOPED_TRACE(sender);
    const auto registers = std::count_if(list.begin(), list.end(),
                                         [](const std::string &call) { return call.rfind("Register ", 0) == 0; });
    if (c.registry) {
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(list.front(), std::string("Register ") + kAppId) << "the first call";
      EXPECT_EQ(registers, 1) << "named more than once";
    } else {
      EXPECT_EQ(registers, 0);
    }
    asking += list.size() > static_cast<std::size_t>(registers);
    if (ids.count(sender)) {
      EXPECT_EQ(ids.at(sender), c.registry && !c.refuses ? kAppId : "") << "the portal's name for the program";
    }
  }
  // The shared connection, the keys', the pointer's probe and its session,
  // the clicks'.
  EXPECT_GE(asking, 5);
}

INSTANTIATE_TEST_SUITE_P(Portals, PortalRegistry,
                         ::testing::Values(RegistryCase{"registry", true, false},
                                           RegistryCase{"registry_refusing", true, true},
                                           RegistryCase{"no_registry", false, false}),
                         [](const testing::TestParamInfo<RegistryCase> &c) { return std::string(c.param.name); });

} // namespace
