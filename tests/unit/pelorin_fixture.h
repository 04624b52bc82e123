#pragma once
// The real main window and its handlers on the fake platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/application.h"
#include "kit/fake/fake_platform.h"
#include "ui/form1.h"
#include "ui/texts.h"

class PelorinTest : public ::testing::Test {
protected:
  void SetUp() override { start(); }

  void start() {
    app = std::make_unique<kit::Application>(platform);
    app->Initialize();
    app->SetTitle(pelorin::texts::kTitle);
    form = &app->CreateForm<pelorin::TForm1>();
    window = platform.lastForm;
    app->Run();
  }

  // Sets the point and the period, fixes the point, and clears the log.
  void prepare(const std::string &x, const std::string &y, const std::string &period) {
    window->pressKey(kit::kModNone, kit::kKeyReturn);
    window->type("Edit_X", x);
    window->type("Edit_Y", y);
    window->type("EditClickTime", period);
    platform.take();
  }

  // The log without the stop key's registrations, which come and go with
  // every start and stop.
  std::vector<std::string> takeClicksAndBoxes() {
    std::vector<std::string> log = platform.take();
    std::erase_if(log,
                  [](const std::string &e) { return e.rfind("register ", 0) == 0 || e.rfind("unregister ", 0) == 0; });
    return log;
  }

  bool clickingIdle() const { return !form->Timer_Click.Enabled() && form->Timer_Click.Interval() == 0; }

  int count(const std::vector<std::string> &log, const std::string &entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }

  kit::fake::FakePlatform platform;
  std::unique_ptr<kit::Application> app;
  pelorin::TForm1 *form = nullptr;
  kit::fake::FakeForm *window = nullptr;
};

using Log = std::vector<std::string>;
