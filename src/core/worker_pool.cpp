#include "core/worker_pool.hpp"

#include <system_error>

namespace qv {

WorkerPool::WorkerPool(size_t max_workers, std::chrono::milliseconds idle_limit)
    : max_workers_(max_workers == 0 ? 1 : max_workers), idle_limit_(idle_limit) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  std::list<std::thread> live;
  live.swap(threads_);  // a worker that leaves now parks itself in finished_
  lock.unlock();
  for (auto& thread : live) thread.join();
  lock.lock();
  for (auto& thread : finished_) thread.join();
}

void WorkerPool::run(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || threads_.size() >= max_workers_) {
    work_ready_.notify_one();
    return;
  }
  try {
    threads_.emplace_front();
    threads_.front() = std::thread(&WorkerPool::work, this, threads_.begin());
  } catch (const std::system_error&) {
    threads_.pop_front();
    if (!threads_.empty()) return;  // a live worker will take it in turn
    std::function<void()> own = std::move(queue_.back());
    queue_.pop_back();
    lock.unlock();
    own();
  }
}

void WorkerPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    bool woke = work_ready_.wait_for(lock, idle_limit_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (queue_.empty()) {
      if (stopping_ || !woke) break;
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task held goes now, not when the next one arrives
    lock.lock();
  }
  // The destructor joins the live list itself once stopping; otherwise the
  // next caller joins this thread.
  if (!stopping_) {
    finished_.push_back(std::move(*self));
    threads_.erase(self);
  }
}

void WorkerPool::join_finished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::thread> done;
  done.swap(finished_);
  lock.unlock();
  for (auto& thread : done) thread.join();
  lock.lock();
}

size_t WorkerPool::workers() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

size_t WorkerPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

WorkerPool& shared_workers() {
  static auto* pool = new WorkerPool();
  return *pool;
}

}  // namespace qv
