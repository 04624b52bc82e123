#pragma once
// Work posted to the UI thread from any thread, run there in order. Each
// platform announces waiting work with one message of its own at a time
// (modal loops deliver it too) and runs it all when that message arrives.
// An announcement the system refused (a full queue) leaves the work waiting
// and unannounced: the next post, or post(nullptr), announces it again.

#include <deque>
#include <functional>
#include <mutex>

namespace kit {

class PostedWork {
public:
  // `announce` asks the UI thread to call runAll() soon; false when the
  // system refused. It is called with this queue's lock held: it must only
  // post a message.
  explicit PostedWork(std::function<bool()> announce) : announce_(std::move(announce)) {}
  PostedWork(const PostedWork &) = delete;
  PostedWork &operator=(const PostedWork &) = delete;

  // Queues `work` (none for nullptr) and announces what waits, unless that
  // was done already. True when the waiting work is announced.
  bool post(std::function<void()> work);
  // UI thread, on the announcement: runs everything that waits. The work
  // may open a modal box, whose loop runs later announcements.
  void runAll();
  // Drops what waits (the platform is going away).
  void clear();

private:
  std::function<bool()> announce_;
  std::mutex lock_;
  std::deque<std::function<void()>> work_;
  bool announced_ = false;
};

} // namespace kit
