/*
 * Drives timers, worker threads and windows from one fake clock, so that a test sees their effects
 * in a repeatable order. advance() goes from event to event: it runs a timer's tick on the calling
 * thread, or sets a blocked worker running and waits in settle() until no worker runs. Worker
 * states change under mutex_ and are announced through changed_, while the pointer, the log and
 * the input settings are used without the lock and rely on the UI thread waiting meanwhile.
 * Windows keep their hot keys in the platform's maps and hand user actions to their FormEvents.
 */
#include "kit/fake/fake_platform.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace kit::fake {

namespace {
// Puts the modifiers above the low 16 bits, so modifiers 2 with key 13 give 0x2000D. The key
// itself must fit in 16 bits, or it would mix with the modifiers.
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
    // Runs before the lock is taken, because posted work may start, wake or destroy workers, and
    // each of these locks mutex_ itself.
    if (!holdPosted) runPosted();
    std::unique_lock lock(mutex_);
    settle(lock);
    // The earliest event due by `end`: a worker's deadline or a UI timer's
    // tick; at equal times the UI timer goes first.
    FakeWorker *worker = nullptr;
    for (FakeWorker *w : workers_) {
      if (w->state_ == FakeWorker::State::Blocked && w->deadlineMs_ <= end &&
          (!worker || w->deadlineMs_ < worker->deadlineMs_)) {
        worker = w;
      }
    }
    TimerSink *next = nullptr;
    std::int64_t nextDue = 0;
    for (auto &[sink, r] : timers_) {
      const std::int64_t due = r.schedule.deadline();
      // Of timers due at the same time, the one started first ticks first; a restart takes a new
      // order and so goes behind.
      if (due <= end && (!next || due < nextDue || (due == nextDue && r.order < timers_.at(next).order))) {
        next = sink;
        nextDue = due;
      }
    }
    if (worker && (!next || worker->deadlineMs_ < nextDue)) {
      // A deadline that the clock has already passed is served late; the clock is never turned
      // back.
      if (worker->deadlineMs_ > now_) now_ = worker->deadlineMs_;
      // The state is set here and not by the worker, since settle() could otherwise still find it
      // Blocked and return before the thread has woken.
      worker->state_ = FakeWorker::State::Running;
      changed_.notify_all();
      settle(lock);
      continue;
    }
    lock.unlock();
    if (!next) break;
    if (nextDue > now_) now_ = nextDue;
    // The next tick is the first deadline ahead; a tick may stop or restart
    // its own timer, or advance the clock itself (a modal box's loop).
    timers_.at(next).schedule.passed(now_);
    next->tick();
    // Looked up afresh, because the tick may have removed its own timer. The deadline can lie
    // behind the clock if the tick destroyed a worker, which moves the clock without delivering
    // ticks.
    const auto again = timers_.find(next);
    if (again != timers_.end() && again->second.schedule.deadline() <= now_) again->second.schedule.passed(now_);
  }
  if (!holdPosted) runPosted();
  if (end > now_) now_ = end;
}

// The flag is cleared before the work runs, so work announced during the run sets it again and
// brings another round.
void FakePlatform::runPosted() {
  while (announcement_.exchange(false)) posted_.runAll();
}

bool FakePlatform::post(std::function<void()> work) { return posted_.post(std::move(work)); }

// Returns at once when no worker is Running. The wait gives up the lock, which the workers need in
// order to block or finish.
void FakePlatform::settle(std::unique_lock<std::mutex> &lock) {
  changed_.wait(lock, [&] {
    for (const FakeWorker *w : workers_) {
      if (w->state_ == FakeWorker::State::Running) return false;
    }
    return true;
  });
}

std::size_t FakePlatform::workers() {
  const std::lock_guard lock(mutex_);
  return workers_.size();
}

// A worker takes its place from timersLeft just as a UI timer does, and its destructor gives it
// back. The caller gets the worker only after its body has first blocked or returned.
std::unique_ptr<Worker> FakePlatform::startWorker(std::function<void(WorkerContext &)> body) {
  if (timersLeft <= 0) return nullptr;
  --timersLeft;
  auto worker = std::make_unique<FakeWorker>(*this);
  worker->start(std::move(body));
  return worker;
}

FakeWorker::FakeWorker(FakePlatform &platform) : platform_(platform) {
  // The worker is listed as Running before it has a thread, so start() must follow before anything
  // calls settle(), which would wait for it without end.
  const std::lock_guard lock(platform_.mutex_);
  platform_.workers_.push_back(this);
}

void FakeWorker::start(std::function<void(WorkerContext &)> body) {
  thread_ = std::thread([this, body = std::move(body)] {
    body(*this);
    const std::lock_guard lock(platform_.mutex_);
    state_ = State::Done;
    platform_.changed_.notify_all();
  });
  std::unique_lock lock(platform_.mutex_);
  platform_.settle(lock);
}

FakeWorker::~FakeWorker() {
  {
    // Joining: the UI thread waits while time passes for this thread (to
    // the end of a pause under way, say) until its body returns.
    std::unique_lock lock(platform_.mutex_);
    // Each round ends one wait of the body, moving the clock to its deadline if it has one. The
    // body must come to return by itself, or the loop goes on.
    while (thread_.joinable() && state_ != State::Done) {
      if (state_ == State::Blocked) {
        if (deadlineMs_ != kForever && deadlineMs_ > platform_.now_) platform_.now_ = deadlineMs_;
        state_ = State::Running;
        platform_.changed_.notify_all();
      }
      platform_.changed_.wait(lock, [&] { return state_ != State::Running; });
    }
  }
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(platform_.mutex_);
  std::erase(platform_.workers_, this);
  ++platform_.timersLeft;
}

// The wake is remembered even if the worker is in a pause, which it does not cut short; the next
// waitUntil() then returns at once. A worker must not call this, as settle() would wait for the
// caller itself.
void FakeWorker::wake() {
  std::unique_lock lock(platform_.mutex_);
  woken_ = true;
  if (state_ == State::Blocked && wakeable_) {
    state_ = State::Running;
    platform_.changed_.notify_all();
  }
  platform_.settle(lock);
}

std::int64_t FakeWorker::nowNs() { return platform_.nowNs(); }

void FakeWorker::waitUntil(std::int64_t deadlineNs) {
  // Rounds up, so that the clock has reached the deadline when the wait ends: 1'500'001 ns becomes
  // 2 ms, where 1 ms would be too early. kForever is passed on as it is, because the destructor
  // compares with it.
  const std::int64_t ms = deadlineNs == kForever ? kForever : (deadlineNs + 999'999) / 1'000'000;
  block(ms, true);
}

void FakeWorker::block(std::int64_t deadlineMs, bool wakeable) {
  std::unique_lock lock(platform_.mutex_);
  // A wake that came earlier is used up here in place of a wait, even if the deadline has passed
  // too.
  if (wakeable && woken_) {
    woken_ = false;
    return;
  }
  if (deadlineMs <= platform_.now_) return;
  state_ = State::Blocked;
  deadlineMs_ = deadlineMs;
  wakeable_ = wakeable;
  platform_.changed_.notify_all();
  // advance(), wake() or the destructor sets Running; testing the state keeps a notification meant
  // for another thread from ending the wait.
  platform_.changed_.wait(lock, [&] { return state_ == State::Running; });
  // One wake ends one wait. After a pause the flag stays, so that a wake during the pause still
  // ends the next wait.
  if (wakeable) woken_ = false;
}

Rect FakeWorker::screen() { return platform_.screen; }

std::vector<Rect> FakeWorker::monitors() {
  return platform_.monitors.empty() ? std::vector<Rect>{platform_.screen} : platform_.monitors;
}

// Asks only when consent is needed and no session lives. An answer other than Granted is returned
// but leaves inputAccess as it was.
InputAccess FakeWorker::request() {
  if (!platform_.consentNeeded || platform_.inputSession) return platform_.inputAccess;
  ++platform_.consentRequests;
  if (platform_.consentAnswer == InputAccess::Granted) {
    platform_.inputSession = true;
    platform_.inputAccess = InputAccess::Granted;
  }
  return platform_.consentAnswer;
}

bool FakeWorker::injects() const {
  // inputAccess starts as Granted, so where consent is needed the live session must be tested as
  // well.
  return platform_.inputAccess == InputAccess::Granted && (!platform_.consentNeeded || platform_.inputSession);
}

bool FakeWorker::moveTo(Point pos) {
  if (!injects()) return false;
  // The right and bottom edges lie outside: a monitor from 0 to 100 holds 99 but not 100. A
  // refused move changes neither the pointer nor the log.
  const auto holds = [&](const Rect &m) {
    return pos.x >= m.left && pos.x < m.right && pos.y >= m.top && pos.y < m.bottom;
  };
  if (!platform_.monitors.empty() && std::none_of(platform_.monitors.begin(), platform_.monitors.end(), holds)) {
    return false;
  }
  platform_.pointer = pos;
  platform_.log.push_back("move " + std::to_string(pos.x) + "," + std::to_string(pos.y));
  return true;
}

namespace {
// The log names the left button as "down" and "up" alone.
std::string ButtonEvent(const char *what, MouseButton button) {
  switch (button) {
  case MouseButton::Left: return what;
  case MouseButton::Right: return std::string(what) + " right";
  case MouseButton::Middle: return std::string(what) + " middle";
  }
  return what;
}
} // namespace

bool FakeWorker::click(MouseButton button) {
  if (!injects()) return false;
  platform_.log.push_back(ButtonEvent("down", button));
  platform_.log.push_back(ButtonEvent("up", button));
  // The events are logged even when clicksLand is false; only the result tells that they did not
  // land.
  return platform_.clicksLand;
}

bool FakeWorker::press(MouseButton button) {
  if (!injects()) return false;
  platform_.log.push_back(ButtonEvent("down", button));
  return platform_.clicksLand;
}

bool FakeWorker::release(MouseButton button) {
  if (!injects()) return false;
  platform_.log.push_back(ButtonEvent("up", button));
  return platform_.clicksLand;
}

void FakeWorker::sleep(std::uint32_t ms) {
  // Only this thread waits; the UI thread and the clock go on.
  platform_.log.push_back("sleep " + std::to_string(ms));
  // Not wakeable, so only the clock or the destructor ends the pause. A pause of 0 ms returns at
  // once.
  block(platform_.now_ + static_cast<std::int64_t>(ms), false);
}

std::unique_ptr<NativeForm> FakePlatform::createForm(const FormDesc &desc, FormEvents &events) {
  if (formsLeft <= 0) return nullptr;
  // Unlike timersLeft, this is not given back when the form is destroyed: it limits the forms
  // created, not those alive.
  --formsLeft;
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
  // The callback may open another box before this one closes, which is how maxOpenBoxes can rise
  // above 1.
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
  // Stopping first gives back the place of a running timer, so a restart works even when
  // timersLeft is 0.
  stopTimer(sink);
  if (timersLeft <= 0) return false;
  --timersLeft;
  timers_.insert_or_assign(&sink, Running{TickSchedule(now_, intervalMs), order_++});
  return true;
}

void FakePlatform::stopTimer(TimerSink &sink) {
  if (timers_.erase(&sink) != 0) ++timersLeft;
}

bool FakePlatform::cursorPos(Point &pos) {
  if (!pointerReadable || !desktopReach.pointerVisible) return false;
  pos = pointer;
  return true;
}

std::uint16_t FakePlatform::addAtom(std::string_view name) {
  const std::string key(name);
  if (failingAtoms.count(key)) return 0;
  auto it = atoms_.find(key);
  // A known name gets its old number and one more reference: added twice, the first name has 49152
  // with two references and needs two deletions. A failure gives 0 and is not logged.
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

int FakePlatform::sendCommand(const FormDesc &desc, std::string_view command) {
  log.push_back("send " + desc.commandChannel + " " + std::string(command));
  if (!commandChannel) return kNoCommandChannel;
  int reached = 0;
  // A window may close while it handles the command: take the list first.
  const std::vector<FakeForm *> forms = forms_;
  for (FakeForm *form : forms) {
    // Only the pointer is compared here, as a form that closed during an earlier command must not
    // be touched.
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) continue;
    if (form->takesCommands_ && form->desc_.commandChannel == desc.commandChannel && form->receiveCommand(command)) {
      ++reached;
    }
  }
  return reached;
}

// The description and the events are kept as references and must outlive the form. Whether it
// takes commands is settled here, so changing windowsTakeCommands later affects new forms only.
FakeForm::FakeForm(FakePlatform &platform, const FormDesc &desc, FormEvents &events)
    : platform_(platform), desc_(desc), events_(events),
      takesCommands_(platform.windowsTakeCommands && !desc.commandChannel.empty() && !desc.commands.empty()) {
  platform_.forms_.push_back(this);
  for (const ControlDesc &c : desc_.controls) {
    texts_.push_back(c.text);
    checked_.push_back((c.flags & kChecked) != 0);
  }
}

FakeForm::~FakeForm() {
  std::erase(platform_.forms_, this);
  if (platform_.lastForm == this) platform_.lastForm = nullptr;
}

int FakeForm::index(std::string_view name) const {
  const int i = desc_.indexOf(name);
  if (i < 0) throw std::out_of_range("no control " + std::string(name));
  return i;
}

std::string FakeForm::text(int control) const {
  ++textReadCount;
  return texts_.at(static_cast<std::size_t>(control));
}

void FakeForm::setText(int control, std::string_view text) {
  // Stored before the notification, so that a handler reading the field gets the new text. Writing
  // an equal text notifies as well.
  texts_.at(static_cast<std::size_t>(control)) = std::string(text);
  ++setTextCount;
  events_.controlChanged(control); // as a field's change notification does
}

bool FakeForm::checked(int control) const { return checked_.at(static_cast<std::size_t>(control)); }

void FakeForm::setChecked(int control, bool checked) {
  checked_.at(static_cast<std::size_t>(control)) = checked;
  events_.controlChanged(control);
}

void FakeForm::show() { visible_ = true; }

void FakeForm::hide() { visible_ = false; }

bool FakeForm::registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  platform_.log.push_back("register " + std::to_string(id) + " " + std::to_string(modifiers) + " " +
                          std::to_string(key));
  const std::uint32_t k = keyOf(modifiers, key);
  // Here true means only that the key was asked for; heldElsewhere is not consulted, as
  // settleHotKey() brings the answer.
  if (platform_.keysAnswerLater) {
    if (platform_.hotKeyOwners_.count(k) || platform_.hotKeysAsked_.count(k)) return false;
    platform_.hotKeysAsked_[k] = id;
    return true;
  }
  if (platform_.heldElsewhere.count(k) || platform_.hotKeyOwners_.count(k)) return false;
  platform_.hotKeyOwners_[k] = id;
  return true;
}

bool FakeForm::settleHotKey(std::uint32_t modifiers, std::uint32_t key, HotKeyOutcome outcome) {
  const auto it = platform_.hotKeysAsked_.find(keyOf(modifiers, key));
  if (it == platform_.hotKeysAsked_.end()) return false;
  const std::uint32_t id = it->second;
  if (outcome == HotKeyOutcome::Taken) platform_.hotKeyOwners_[it->first] = id;
  // The entry is removed and the id copied before the event goes out, because its handler may
  // register or unregister keys.
  platform_.hotKeysAsked_.erase(it);
  events_.hotKeySettled(id, outcome);
  return true;
}

void FakeForm::unregisterHotKey(std::uint32_t id) {
  platform_.log.push_back("unregister " + std::to_string(id));
  for (auto it = platform_.hotKeyOwners_.begin(); it != platform_.hotKeyOwners_.end();) {
    it = it->second == id ? platform_.hotKeyOwners_.erase(it) : std::next(it);
  }
  // Requests still open are dropped too, so a later settleHotKey() for them returns false.
  for (auto it = platform_.hotKeysAsked_.begin(); it != platform_.hotKeysAsked_.end();) {
    it = it->second == id ? platform_.hotKeysAsked_.erase(it) : std::next(it);
  }
}

void FakeForm::type(std::string_view name, std::string_view text) { setText(index(name), text); }

void FakeForm::click(std::string_view name) {
  const int i = index(name);
  const ControlDesc &c = desc_.controls[static_cast<std::size_t>(i)];
  if (c.kind == ControlKind::RadioButton) {
    for (std::size_t k = 0; k < desc_.controls.size(); ++k) {
      if (desc_.controls[k].kind == ControlKind::RadioButton && desc_.controls[k].parent == c.parent) {
        const bool now = static_cast<int>(k) == i;
        // Only buttons that change are reported. With button 0 checked, a click on 1 reports
        // changes of 0 and 1 and then the click; a second click on 1 reports the click alone.
        if (checked_[k] == now) continue;
        checked_[k] = now;
        events_.controlChanged(static_cast<int>(k));
      }
    }
  }
  events_.controlClicked(i);
}

void FakeForm::pressKey(std::uint32_t modifiers, std::uint32_t key) {
  // A key that is asked for but not yet answered has no owner, so pressing it does nothing.
  const auto it = platform_.hotKeyOwners_.find(keyOf(modifiers, key));
  if (it != platform_.hotKeyOwners_.end()) events_.hotKey(it->second);
}

void FakeForm::pressClose() { events_.closeRequested(); }

bool FakeForm::receiveCommand(std::string_view name) {
  const int command = desc_.commandIndex(name);
  if (command < 0) return false;
  events_.commandReceived(command);
  return true;
}

} // namespace kit::fake
