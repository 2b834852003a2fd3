#include "core/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace qv;
using namespace std::chrono_literals;

namespace {

// A gate tasks wait at until the test opens it.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> wait = opened.get_future().share();
  void open() { opened.set_value(); }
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
  for (int i = 0; i < 5; ++i) {
    std::promise<void> ran;
    pool.run([&] { ran.set_value(); });
    ran.get_future().wait();
    ASSERT_TRUE(eventually([&] { return pool.idle() == 1; }));
  }
  EXPECT_EQ(pool.workers(), 1u);

  Gate gate;
  std::atomic<int> started = 0;
  for (int i = 0; i < 3; ++i)
    pool.run([&] {
      ++started;
      gate.wait.wait();
    });
  EXPECT_TRUE(eventually([&] { return started == 3; }));  // none waited behind another
  EXPECT_EQ(pool.workers(), 3u);
  gate.open();
}

TEST(WorkerPool, BeyondTheCapWorkWaitsInLineAndStillRuns) {
  WorkerPool pool(2);
  Gate gate;
  std::atomic<int> started = 0, finished = 0;
  for (int i = 0; i < 5; ++i)
    pool.run([&] {
      ++started;
      gate.wait.wait();
      ++finished;
    });
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(pool.workers(), 2u);
  gate.open();
  EXPECT_TRUE(eventually([&] { return finished == 5; }));
}

TEST(WorkerPool, IdleWorkersLeaveAndTheEndWaitsForQueuedWork) {
  std::atomic<int> finished = 0;
  {
    WorkerPool pool(1, 30ms);
    pool.run([&] { ++finished; });
    EXPECT_TRUE(eventually([&] { return pool.workers() == 0; }));
    pool.run([&] { ++finished; });  // a new worker comes for new work
    EXPECT_TRUE(eventually([&] { return finished == 2; }));

    Gate gate;
    pool.run([&] { gate.wait.wait(); });
    for (int i = 0; i < 3; ++i) pool.run([&] { ++finished; });
    gate.open();
  }  // the pool ends only after the work it was given
  EXPECT_EQ(finished, 5);
}
