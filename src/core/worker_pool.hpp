#pragma once
// The threads that run work off its caller's thread: command calls from the
// window and the browser bridge, and jobs. A worker is started when none is
// free, up to a cap; beyond it work waits in line. Idle workers leave after a
// while, so a quiet program holds no threads it does not need.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_workers = 64, std::chrono::milliseconds idle_limit = std::chrono::seconds(30));
  // Lets the waiting work finish, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands the task to a worker. When not a single worker can be started (the
  // system is out of threads) the task runs here, on the caller's thread, so
  // that it is never lost.
  void run(std::function<void()> task);

  size_t workers() const;  // started and not yet left
  size_t idle() const;     // waiting for work

 private:
  void work(std::list<std::thread>::iterator self);
  void join_finished(std::unique_lock<std::mutex>& lock);

  const size_t max_workers_;
  const std::chrono::milliseconds idle_limit_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;     // live workers
  std::vector<std::thread> finished_;  // left, waiting to be joined
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The program's pool; never destroyed, so work still running at exit meets no torn-down pool.
WorkerPool& shared_workers();

}  // namespace qv
