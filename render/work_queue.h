// Pieces of work done on a few threads of their own, at most a few waiting at a time, so that
// a picture is coded while the next is decoded. With one thread (or none) the work is done
// where it is handed over, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quelmo {

class WorkQueue {
 public:
  explicit WorkQueue(int threads);
  // Waits for the work handed over.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Hands `work` over; waits first while as many pieces as there are threads wait already.
  void Run(std::function<void()> work);
  // Returns once every piece handed over is done.
  void Wait();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quelmo
