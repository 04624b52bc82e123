#include "kit/fake/fake_platform.h"

#include <stdexcept>

namespace kit::fake {

namespace {
std::uint32_t keyOf(std::uint32_t modifiers, std::uint32_t key) { return key | (modifiers << 16); }
} // namespace

std::vector<std::string> FakePlatform::take() {
  std::vector<std::string> out;
  out.swap(log);
  return out;
}

void FakePlatform::advance(std::int64_t ms) {
  const std::int64_t end = now_ + ms;
  for (;;) {
    TimerSink *next = nullptr;
    Running best{};
    for (auto &[sink, r] : timers_) {
      if (r.due <= end && (!next || r.due < best.due || (r.due == best.due && r.order < best.order))) {
        next = sink;
        best = r;
      }
    }
    if (!next) break;
    if (best.due > now_) now_ = best.due;
    // (a tick may advance the clock itself: a modal box's loop, a pause)
    // One tick, then the next full period from now (late ticks are not
    // delivered in a burst).
    timers_[next].due = now_ + timers_[next].interval;
    timers_[next].order = order_++;
    next->tick();
  }
  if (end > now_) now_ = end;
}

std::unique_ptr<NativeForm> FakePlatform::createForm(const FormDesc &desc, FormEvents &events) {
  auto form = std::make_unique<FakeForm>(*this, desc, events);
  lastForm = form.get();
  return form;
}

void FakePlatform::runLoop() { quit_ = false; }

void FakePlatform::quitLoop() { quit_ = true; }

void FakePlatform::showBox(const std::string &entry) {
  log.push_back(entry);
  ++openBoxes;
  if (openBoxes > maxOpenBoxes) maxOpenBoxes = openBoxes;
  if (whileModal) whileModal(entry);
  --openBoxes;
}

void FakePlatform::showNotice(std::string_view title, std::string_view text, NativeForm *) {
  showBox("notice " + std::string(title) + "|" + std::string(text));
}

void FakePlatform::showErrorReport(std::string_view title, std::string_view text, NativeForm *) {
  showBox("error " + std::string(title) + "|" + std::string(text));
}

bool FakePlatform::startTimer(TimerSink &sink, std::uint32_t intervalMs) {
  stopTimer(sink);
  if (timersLeft <= 0) return false;
  --timersLeft;
  timers_[&sink] = {intervalMs, now_ + static_cast<std::int64_t>(intervalMs), order_++};
  return true;
}

void FakePlatform::stopTimer(TimerSink &sink) {
  if (timers_.erase(&sink) != 0) ++timersLeft;
}

bool FakePlatform::isRunning(const TimerSink &sink) const {
  return timers_.count(const_cast<TimerSink *>(&sink)) != 0;
}

std::int64_t FakePlatform::dueAt(const TimerSink &sink) const {
  return timers_.at(const_cast<TimerSink *>(&sink)).due;
}

bool FakePlatform::cursorPos(Point &pos) {
  if (!pointerReadable) return false;
  pos = pointer;
  return true;
}

void FakePlatform::setCursorPos(Point pos) {
  pointer = pos;
  log.push_back("move " + std::to_string(pos.x) + "," + std::to_string(pos.y));
}

void FakePlatform::mouse(MouseAction action) { log.push_back(action == MouseAction::LeftDown ? "down" : "up"); }

void FakePlatform::sleep(std::uint32_t ms) {
  // The UI thread is blocked: time passes, nothing ticks.
  now_ += ms;
  log.push_back("sleep " + std::to_string(ms));
}

std::uint16_t FakePlatform::addAtom(std::string_view name) {
  const std::string key(name);
  if (failingAtoms.count(key)) return 0;
  auto it = atoms_.find(key);
  const std::uint16_t atom = it != atoms_.end() ? it->second : nextAtom_++;
  atoms_[key] = atom;
  ++atomRefs_[atom];
  log.push_back("atom+ " + key);
  return atom;
}

void FakePlatform::deleteAtom(std::uint16_t atom) {
  log.push_back("atom- " + std::to_string(atom));
  auto it = atomRefs_.find(atom);
  if (it == atomRefs_.end()) return;
  if (--it->second == 0) {
    atomRefs_.erase(it);
    for (auto a = atoms_.begin(); a != atoms_.end(); ++a) {
      if (a->second == atom) {
        atoms_.erase(a);
        break;
      }
    }
  }
}

bool FakePlatform::openUrl(NativeForm *, std::string_view url) {
  log.push_back("open " + std::string(url));
  return urlOpens;
}

FakeForm::FakeForm(FakePlatform &platform, const FormDesc &desc, FormEvents &events)
    : platform_(platform), desc_(desc), events_(events) {
  for (const ControlDesc &c : desc_.controls) {
    texts_.push_back(c.text);
    checked_.push_back((c.flags & kChecked) != 0);
  }
}

FakeForm::~FakeForm() {
  if (platform_.lastForm == this) platform_.lastForm = nullptr;
}

int FakeForm::index(std::string_view name) const {
  const int i = desc_.indexOf(name);
  if (i < 0) throw std::out_of_range("no control " + std::string(name));
  return i;
}

std::string FakeForm::text(int control) const { return texts_.at(static_cast<std::size_t>(control)); }

void FakeForm::setText(int control, std::string_view text) {
  texts_.at(static_cast<std::size_t>(control)) = std::string(text);
  ++setTextCount;
}

bool FakeForm::checked(int control) const { return checked_.at(static_cast<std::size_t>(control)); }

void FakeForm::setChecked(int control, bool checked) { checked_.at(static_cast<std::size_t>(control)) = checked; }

void FakeForm::show() { visible_ = true; }

void FakeForm::hide() { visible_ = false; }

bool FakeForm::registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  platform_.log.push_back("register " + std::to_string(id) + " " + std::to_string(modifiers) + " " +
                          std::to_string(key));
  const std::uint32_t k = keyOf(modifiers, key);
  if (platform_.heldElsewhere.count(k) || platform_.hotKeyOwners_.count(k)) return false;
  platform_.hotKeyOwners_[k] = id;
  return true;
}

void FakeForm::unregisterHotKey(std::uint32_t id) {
  platform_.log.push_back("unregister " + std::to_string(id));
  for (auto it = platform_.hotKeyOwners_.begin(); it != platform_.hotKeyOwners_.end();) {
    it = it->second == id ? platform_.hotKeyOwners_.erase(it) : std::next(it);
  }
}

void FakeForm::type(std::string_view name, std::string_view text) { setText(index(name), text); }

void FakeForm::click(std::string_view name) {
  const int i = index(name);
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(i)];
  if (c.kind == ControlKind::RadioButton) {
    for (std::size_t k = 0; k < desc_.controls.size(); ++k) {
      if (desc_.controls[k].kind == ControlKind::RadioButton && desc_.controls[k].parent == c.parent) {
        checked_[k] = false;
      }
    }
    checked_[static_cast<std::size_t>(i)] = true;
  }
  events_.controlClicked(i);
}

void FakeForm::pressKey(std::uint32_t modifiers, std::uint32_t key) {
  const auto it = platform_.hotKeyOwners_.find(keyOf(modifiers, key));
  if (it != platform_.hotKeyOwners_.end()) events_.hotKey(it->second);
}

void FakeForm::pressClose() { events_.closeRequested(); }

} // namespace kit::fake
