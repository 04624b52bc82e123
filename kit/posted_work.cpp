/*
 * Gathers closures under one lock and runs them as a batch with the lock released.
 */
#include "kit/posted_work.h"

#include <utility>

namespace kit {

bool PostedWork::post(std::function<void()> work) {
  const std::lock_guard lock(lock_);
  if (work) work_.push_back(std::move(work));
  if (work_.empty()) return true;
  if (!announced_) announced_ = announce_();
  return announced_;
}

void PostedWork::runAll() {
  std::deque<std::function<void()>> work;
  {
    const std::lock_guard lock(lock_);
    // Reset together with the swap, so a post() made while the batch runs announces again.
    announced_ = false;
    work.swap(work_);
  }
  for (auto &w : work) w();
}

void PostedWork::clear() {
  const std::lock_guard lock(lock_);
  work_.clear();
  announced_ = false;
}

} // namespace kit
