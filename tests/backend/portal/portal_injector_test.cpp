// The portal injector against a portal of the test's own on a private
// session bus: what it asks, how it reads the answers, where its motion
// goes, and that nothing is sent once the session or the portal is gone.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/portal/portal_injector.h"
#include "kit/portal/portal_request.h"

namespace {

using kit::InputAccess;
using kit::Point;
using kit::portal::PortalInjector;

constexpr const char *kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
  </interface>
</node>)";

struct StreamSpec {
  std::uint32_t node;
  bool positioned;
  int x, y, w, h;
};

// What the fake portal answers Start with.
struct Answer {
  std::uint32_t code = 0;
  std::uint32_t devices = 2; // the pointer
  std::vector<StreamSpec> streams{{7, true, 0, 0, 100, 100}, {9, true, 100, 0, 50, 50}};
  bool silent = false; // Start is never answered: the user has not decided yet
};

struct Sent {
  std::string what; // "move" or "button"
  std::uint32_t node = 0;
  double x = 0, y = 0;
  std::int32_t button = 0;
  std::uint32_t state = 0;
  std::int64_t atNs = 0;
};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The portal: its own connection, served by a thread of its own.
class FakePortal {
public:
  explicit FakePortal(Answer answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return owned_; });
  }
  ~FakePortal() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool startAsked() {
    std::lock_guard lock(mutex_);
    return startAsked_;
  }
  int created() {
    std::lock_guard lock(mutex_);
    return created_;
  }
  // The desktop ends the session.
  void closeSession() {
    invoke([this] {
      g_dbus_connection_emit_signal(connection_, client_.c_str(), session_.c_str(), "org.freedesktop.portal.Session",
                                    "Closed", g_variant_new("(a{sv})", nullptr), nullptr);
    });
  }
  // The portal leaves the bus.
  void vanish() {
    invoke([this] {
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    });
  }

private:
  template <typename F> void invoke(F f) {
    struct Call {
      explicit Call(F fn) : f(std::move(fn)) {}
      F f;
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    } call(std::move(f));
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto *c = static_cast<Call *>(data);
          c->f();
          std::lock_guard lock(c->m);
          c->done = true;
          c->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.m);
    call.cv.wait(lock, [&] { return call.done; });
  }

  void respond(const std::string &sender, const std::string &path, std::uint32_t code, GVariant *results) {
    g_dbus_connection_emit_signal(connection_, sender.c_str(), path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static std::string requestPath(const std::string &sender, GVariant *options) {
    const gchar *token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string s;
    for (const char *c = sender.c_str() + 1; *c; ++c) s += *c == '.' ? '_' : *c;
    return std::string("/org/freedesktop/portal/desktop/request/") + s + "/" + token;
  }

  static void onCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *method,
                     GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self) {
    static_cast<FakePortal *>(self)->call(sender, method, parameters, invocation);
  }

  void call(const std::string &sender, const std::string &method, GVariant *parameters,
            GDBusMethodInvocation *invocation) {
    client_ = sender;
    if (method == "NotifyPointerMotionAbsolute" || method == "NotifyPointerButton") {
      Sent s;
      if (method == "NotifyPointerMotionAbsolute") {
        s.what = "move";
        g_variant_get(parameters, "(&o@a{sv}udd)", nullptr, nullptr, &s.node, &s.x, &s.y);
      } else {
        s.what = "button";
        g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &s.button, &s.state);
      }
      s.atNs = nowNs();
      {
        std::lock_guard lock(mutex_);
        sent_.push_back(s);
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariant *options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string path = requestPath(sender, options);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    std::uint32_t code = 0;
    if (method == "CreateSession") {
      const gchar *token = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &token);
      std::string s;
      for (const char *c = sender.c_str() + 1; *c; ++c) s += *c == '.' ? '_' : *c;
      session_ = std::string("/org/freedesktop/portal/desktop/session/") + s + "/" + token;
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session_.c_str()));
      std::lock_guard lock(mutex_);
      ++created_;
    } else if (method == "Start") {
      {
        std::lock_guard lock(mutex_);
        startAsked_ = true;
      }
      if (answer_.silent) {
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        return;
      }
      code = answer_.code;
      g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(answer_.devices));
      GVariantBuilder streams;
      g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
      for (const StreamSpec &st : answer_.streams) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (st.positioned) g_variant_builder_add(&props, "{sv}", "position", g_variant_new("(ii)", st.x, st.y));
        g_variant_builder_add(&props, "{sv}", "size", g_variant_new("(ii)", st.w, st.h));
        g_variant_builder_add(&streams, "(u@a{sv})", st.node, g_variant_builder_end(&props));
      }
      g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
    }
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    respond(sender, path, code, g_variant_builder_end(&results));
  }

  static GVariant *onGetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                 GError **, gpointer) {
    return g_variant_new_uint32(1);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, &FakePortal::onGetProperty, nullptr, {}};
    for (GDBusInterfaceInfo **i = info->interfaces; *i; ++i) {
      g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", *i, &vtable, this, nullptr,
                                        nullptr);
    }
    GVariant *reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kit::portal::kPortalBusName, 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(mutex_);
      owned_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  Answer answer_;
  std::thread thread_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  std::string session_, client_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  std::vector<Sent> sent_;
  int created_ = 0;
  bool startAsked_ = false;
};

class PortalInjectorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  static GTestDBus *bus_;
};
GTestDBus *PortalInjectorTest::bus_ = nullptr;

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
    bool lands;
    std::uint32_t node;
    double x, y;
  };
  const Case cases[] = {
      {{10, 20}, true, 7, 10, 20},  {{99, 99}, true, 7, 99, 99}, {{100, 0}, true, 9, 0, 0},
      {{149, 49}, true, 9, 49, 49}, {{120, 60}, false, 0, 0, 0}, {{150, 10}, false, 0, 0, 0},
      {{-1, 10}, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    const std::size_t before = portal.sent().size();
    EXPECT_EQ(input->moveTo(c.at), c.lands);
    const auto sent = portal.sent();
    if (!c.lands) {
      EXPECT_EQ(sent.size(), before) << "something was sent for a point on no monitor";
      EXPECT_FALSE(input->leftClick()) << "a click after a move that did not land";
      EXPECT_EQ(portal.sent().size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().what, "move");
    EXPECT_EQ(sent.back().node, c.node);
    EXPECT_EQ(sent.back().x, c.x);
    EXPECT_EQ(sent.back().y, c.y);
  }
}

TEST_F(PortalInjectorTest, AClickIsAPressThenAReleaseOfTheLeftButtonAndTheFirstAfterAJumpWaits) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_TRUE(input->moveTo({5, 5}));
  ASSERT_TRUE(input->leftClick());
  ASSERT_TRUE(input->moveTo({5, 5}));
  ASSERT_TRUE(input->leftClick());
  const auto sent = portal.sent();
  ASSERT_EQ(sent.size(), 6u);
  const std::vector<std::pair<std::string, std::uint32_t>> expected{{"move", 0}, {"button", 1}, {"button", 0},
                                                                    {"move", 0}, {"button", 1}, {"button", 0}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].what, expected[i].first) << i;
    if (sent[i].what == "button") {
      EXPECT_EQ(sent[i].button, 0x110) << i;
      EXPECT_EQ(sent[i].state, expected[i].second) << i;
    }
  }
  // The jump's press waits for the motion to land; the press at the same
  // point goes without that wait (bounds loose on both sides).
  EXPECT_GE(sent[1].atNs - sent[0].atNs, 50'000'000);
  EXPECT_LT(sent[1].atNs - sent[0].atNs, 2'000'000'000);
  EXPECT_LT(sent[4].atNs - sent[3].atNs, sent[1].atNs - sent[0].atNs);
}

TEST_F(PortalInjectorTest, ALiveSessionIsKeptAndGrantedAtOnce) {
  FakePortal portal{Answer{}};
  auto input = PortalInjector::open();
  ASSERT_EQ(input->request(), InputAccess::Granted);
  ASSERT_EQ(input->request(), InputAccess::Granted);
  EXPECT_EQ(input->access(), InputAccess::Granted);
  EXPECT_EQ(portal.created(), 1);
}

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
    EXPECT_FALSE(input->leftClick());
    EXPECT_TRUE(portal.sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PortalAnswers,
    ::testing::Values(
        AnswerCase{"cancelled", Answer{1, 2, {{7, true, 0, 0, 100, 100}}}, InputAccess::Refused},
        AnswerCase{"other", Answer{2, 2, {{7, true, 0, 0, 100, 100}}}, InputAccess::Refused},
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
    EXPECT_FALSE(input->leftClick());
    EXPECT_EQ(portal.sent().size(), before);
  }
}

// Stopping or closing while the consent is on screen: the click thread's
// wake ends the wait for the answer at once, as refused.
TEST_F(PortalInjectorTest, AnInterruptEndsTheWaitForTheUsersAnswer) {
  FakePortal portal{Answer{.silent = true}};
  auto input = PortalInjector::open();
  ASSERT_TRUE(input);
  input->interrupt(); // a wake from before the asking does not count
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

} // namespace
