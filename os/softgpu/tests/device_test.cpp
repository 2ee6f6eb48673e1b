// The timeline, stepped by tests, and failure injection.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "os/softgpu/device.h"

namespace os::softgpu {
namespace {

std::vector<Command> fill(std::shared_ptr<Buffer> b, uint8_t value) {
  return {WriteBuffer{std::vector<std::byte>(b->size(), std::byte{value}), b, 0}};
}

TEST(Timeline, RunsSubmissionsAtOnceByDefault) {
  Device d(1);
  auto b = *d.create_buffer(4);
  bool done = false;
  d.submit(fill(b, 7), [&](const Completion& c) { done = c.ok(); });
  EXPECT_TRUE(done);
  EXPECT_EQ(b->bytes()[0], std::byte{7});
  EXPECT_EQ(d.completed(), 1u);
}

TEST(Timeline, ASubmissionHasRunWhenSubmitReturnsWhileAnotherThreadPolls) {
  // A poller runs whatever is pending when it polls, so it may be running the timeline when
  // the submitting thread submits; submit still returns only once its work has run.
  Device d(1);
  auto b = *d.create_buffer(1 << 16);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load())
      d.poll();
  });
  int unfinished = 0;
  for (int i = 1; i <= 300; ++i) {
    const uint64_t index = d.submit(fill(b, uint8_t(i)));
    if (d.completed() < index || b->bytes()[b->size() - 1] != std::byte(uint8_t(i))) ++unfinished;
  }
  stop = true;
  poller.join();
  EXPECT_EQ(unfinished, 0);
}

TEST(Timeline, WaitingForCallbacksWaitsForThoseAnotherThreadTook) {
  Device d(1);
  std::atomic<bool> stop{false};
  // The poller yields between polls: a thread that takes the device's lock again at once can
  // keep the waiting thread out of it for seconds on a slow (sanitized, loaded) machine.
  std::thread poller([&] {
    while (!stop.load()) {
      d.poll();
      std::this_thread::yield();
    }
  });
  int late = 0;
  for (int i = 1; i <= 200; ++i) {
    std::atomic<int> seen{0};
    d.on_submitted_work_done([&seen, i](const Completion&) {
      for (int k = 0; k < 200; ++k)
        std::this_thread::yield();
      seen = i;
    });
    d.wait_for_callbacks();
    if (seen.load() != i) ++late;
  }
  stop = true;
  poller.join();
  EXPECT_EQ(late, 0);
}

TEST(Timeline, SteppedWorkStaysInFlightUntilStepped) {
  Device d(1);
  d.set_stepped(true);
  auto b = *d.create_buffer(4);
  std::vector<int> order;
  d.submit(fill(b, 1), [&](const Completion&) { order.push_back(1); });
  d.submit(fill(b, 2), [&](const Completion&) { order.push_back(2); });
  bool all = false;
  d.on_submitted_work_done([&](const Completion&) { all = true; });
  EXPECT_EQ(b->bytes()[0], std::byte{0}) << "nothing ran yet";
  EXPECT_EQ(d.completed(), 0u);
  ASSERT_TRUE(d.step());
  EXPECT_EQ(b->bytes()[0], std::byte{1});
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_FALSE(all);
  ASSERT_TRUE(d.step());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(all);
  EXPECT_FALSE(d.step());
}

TEST(Timeline, CallbacksForFinishedWorkWaitForAPoll) {
  Device d(1);
  bool called = false;
  d.on_submitted_work_done([&](const Completion&) { called = true; });
  EXPECT_FALSE(called) << "never inside the registering call";
  d.poll();
  EXPECT_TRUE(called);
}

TEST(Timeline, TimestampsComeFromTheGpuClock) {
  Device d(1);
  uint64_t now = 1000;
  d.set_clock([&] { return now; });
  auto q = std::make_shared<QuerySet>(2);
  auto out = *d.create_buffer(16);
  d.set_stepped(true);
  d.submit({WriteTimestamp{q, 0}});
  d.step();
  now = 1500;
  d.submit({WriteTimestamp{q, 1}, ResolveQuerySet{q, 0, 2, out, 0}});
  d.step();
  uint64_t values[2];
  std::memcpy(values, out->bytes().data(), 16);
  EXPECT_EQ(values[0], 1000u);
  EXPECT_EQ(values[1], 1500u);
}

TEST(Faults, AFailedSubmissionRunsNothingAndReportsItsError) {
  Device d(1);
  auto b = *d.create_buffer(4);
  d.fail_next_submission("the command buffer faulted");
  std::optional<std::string> error;
  d.submit(fill(b, 9), [&](const Completion& c) { error = c.error; });
  EXPECT_EQ(error, "the command buffer faulted");
  EXPECT_EQ(b->bytes()[0], std::byte{0});
  d.submit(fill(b, 9), [&](const Completion& c) { error = c.error; });
  EXPECT_EQ(error, std::nullopt) << "only the next one fails";
}

TEST(Faults, DeviceLossFailsWorkInFlightAndLater) {
  Device d(1);
  d.set_stepped(true);
  std::string lost;
  d.set_lost_callback([&](const std::string& reason) { lost = reason; });
  auto b = *d.create_buffer(4);
  std::vector<std::string> errors;
  d.submit(fill(b, 1), [&](const Completion& c) { errors.push_back(c.error.value_or("ok")); });
  d.lose("the GPU went away");
  EXPECT_EQ(lost, "the GPU went away");
  d.submit(fill(b, 2), [&](const Completion& c) { errors.push_back(c.error.value_or("ok")); });
  EXPECT_EQ(errors, (std::vector<std::string>{"device lost: the GPU went away",
                                              "device lost: the GPU went away"}));
  EXPECT_EQ(b->bytes()[0], std::byte{0});
}

TEST(Faults, AllocationsFailWhenTold) {
  Device d(1);
  d.fail_next_allocations(2);
  EXPECT_EQ(d.create_buffer(16).error(), "out of memory");
  EXPECT_EQ(d.create_texture(Format::Rgba8Unorm, {4, 4, 1}, 1).error(), "out of memory");
  EXPECT_TRUE(d.create_buffer(16));
  EXPECT_EQ(d.create_buffer(uint64_t{1} << 40).error(), "out of memory");
}

TEST(Compute, RunsEveryWorkgroupOnce) {
  Device d(4);
  auto out = *d.create_buffer(4 * 64 * 3);
  auto entry = std::make_shared<ComputeEntry>();
  entry->workgroup_size = {4, 1, 1};
  entry->run = [](const Bindings& b, const Workgroup& wg) {
    auto bytes = b.storage(0, 0);
    for (uint32_t local = 0; local < wg.size[0]; ++local) {
      uint32_t index = (wg.id[1] * wg.count[0] + wg.id[0]) * wg.size[0] + local;
      uint32_t value;
      std::memcpy(&value, bytes.data() + 4 * index, 4);
      value += index + 1;
      std::memcpy(bytes.data() + 4 * index, &value, 4);
    }
  };
  Dispatch dispatch{entry, {}, {16, 3, 1}};
  dispatch.bindings.set(0, 0, BufferBinding{out, 0, out->size()});
  d.submit({ComputePass{{dispatch}}});
  for (uint32_t i = 0; i < 64 * 3; ++i) {
    uint32_t v;
    std::memcpy(&v, out->bytes().data() + 4 * i, 4);
    ASSERT_EQ(v, i + 1) << i;
  }
}

}  // namespace
}  // namespace os::softgpu
