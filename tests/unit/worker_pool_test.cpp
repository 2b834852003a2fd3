#include "core/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace qv;
using namespace std::chrono_literals;

namespace {

// A gate tasks wait at until the test opens it. Tasks hold the gate itself, so
// it lives for as long as the last of them, whatever the test has left.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    changed.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return opened; });
  }
};

// Polls `done` for up to five seconds (waiting, not a time measurement).
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

}  // namespace

TEST(WorkerPool, ReusesAFreeWorkerAndStartsAnotherOnlyWhenAllAreBusy) {
  WorkerPool pool(8);
  auto ran = std::make_shared<std::atomic<int>>(0);
  for (int i = 1; i <= 5; ++i) {
    pool.run([ran] { ++*ran; });
    ASSERT_TRUE(eventually([&] { return *ran == i && pool.idle() == 1; }));
  }
  EXPECT_EQ(pool.workers(), 1u);

  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i)
    pool.run([gate, started] {
      ++*started;
      gate->pass();
    });
  EXPECT_TRUE(eventually([&] { return *started == 3; }));  // none waited behind another
  EXPECT_EQ(pool.workers(), 3u);
  gate->open();
}

TEST(WorkerPool, BeyondTheCapWorkWaitsInLineAndStillRuns) {
  WorkerPool pool(2);
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 5; ++i)
    pool.run([gate, started, finished] {
      ++*started;
      gate->pass();
      ++*finished;
    });
  ASSERT_TRUE(eventually([&] { return *started == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*started, 2);
  EXPECT_EQ(pool.workers(), 2u);
  gate->open();
  EXPECT_TRUE(eventually([&] { return *finished == 5; }));
}

TEST(WorkerPool, IdleWorkersLeaveAndTheEndWaitsForQueuedWork) {
  std::atomic<int> finished = 0;
  {
    WorkerPool pool(1, 30ms);
    pool.run([&] { ++finished; });
    EXPECT_TRUE(eventually([&] { return pool.workers() == 0; }));
    pool.run([&] { ++finished; });  // a new worker comes for new work
    EXPECT_TRUE(eventually([&] { return finished == 2; }));

    auto gate = std::make_shared<Gate>();
    pool.run([gate] { gate->pass(); });
    for (int i = 0; i < 3; ++i) pool.run([&] { ++finished; });
    gate->open();
  }  // the pool ends only after the work it was given
  EXPECT_EQ(finished, 5);
}
