#include "render/work_queue.h"

#include <system_error>

namespace quelmo {

WorkQueue::WorkQueue(int threads) {
  if (threads <= 1) return;
  threads_.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No room for more threads (a tight address space): those there are do the work, or the
    // caller does it when there are none.
  }
}

WorkQueue::~WorkQueue() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkQueue::Run(std::function<void()> work) {
  if (threads_.empty()) {
    work();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < threads_.size(); });
  waiting_.push_back(std::move(work));
  lock.unlock();
  changed_.notify_all();
}

void WorkQueue::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
}

void WorkQueue::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // What was handed over is done before the queue goes.
    if (waiting_.empty()) return;
    std::function<void()> work = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    lock.unlock();
    changed_.notify_all();
    work();
    lock.lock();
    --busy_;
    changed_.notify_all();
  }
}

}  // namespace quelmo
