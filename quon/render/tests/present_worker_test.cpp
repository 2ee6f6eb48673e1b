// The present worker: jobs on "quon present" one at a time, failures carried back to the next
// wait and later jobs run inline, and the drop that waits for the job in flight. Also built on
// its own under ThreadSanitizer (see quon/render/tests/tsan_present_worker).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "quon/render/present_worker.h"

namespace quon::render {
namespace {

TEST(PresentWorker, RunsJobsOnItsThreadOneAtATimeInOrder) {
  auto worker = PresentWorker::spawn();
  ASSERT_TRUE(worker);
  std::vector<int> order;  // touched only by jobs, which never overlap
  std::atomic<int> running{0}, overlaps{0};
  std::string name;
  for (int i = 0; i < 50; ++i) {
    worker->submit([&, i] {
      if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
      if (i == 0) name = base::current_thread_name();
      order.push_back(i);
      running.fetch_sub(1);
    });
    EXPECT_TRUE(worker->pending());
  }
  worker->wait();
  EXPECT_FALSE(worker->pending());
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(order[size_t(i)], i);
  EXPECT_EQ(name, "quon present");
}

TEST(PresentWorker, SubmitWaitsForTheJobInFlight) {
  auto worker = PresentWorker::spawn();
  ASSERT_TRUE(worker);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> first_done{false}, second_saw_first{false};
  worker->submit([&, gate] {
    gate.wait();
    first_done = true;
  });
  std::thread releaser([&] { release.set_value(); });
  worker->submit([&] { second_saw_first = first_done.load(); });
  worker->wait();
  releaser.join();
  EXPECT_TRUE(second_saw_first.load());
}

TEST(PresentWorker, AFailedJobIsRethrownByTheNextWaitAndLaterJobsRunInline) {
  auto worker = PresentWorker::spawn();
  ASSERT_TRUE(worker);
  worker->wait();  // nothing pending: returns at once
  worker->submit([] { throw std::runtime_error("present failed"); });
  EXPECT_THROW(
      {
        try {
          worker->wait();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "present failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(worker->inline_jobs());
  std::thread::id ran_on;
  worker->submit([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_FALSE(worker->pending());
}

TEST(PresentWorker, DroppingTheWorkerWaitsForThePendingJob) {
  std::atomic<bool> done{false};
  {
    auto worker = PresentWorker::spawn();
    ASSERT_TRUE(worker);
    worker->submit([&] {
      std::this_thread::yield();
      done = true;
    });
  }
  EXPECT_TRUE(done.load());
  {
    // A failure nobody waited for ends with the worker instead of escaping its drop.
    auto worker = PresentWorker::spawn();
    ASSERT_TRUE(worker);
    worker->submit([] { throw std::runtime_error("late"); });
  }
}

}  // namespace
}  // namespace quon::render
