#include "quon/window/desktop/readback.h"

#include <gtest/gtest.h>

#include "os/softgpu/device.h"
#include "quon/gpu/builtin.h"

namespace quon::window::desktop {
namespace {

struct Ring : ::testing::Test {
  gpu::Device device;
  gpu::Queue queue;
  std::optional<render::Offscreen> target;

  void SetUp() override {
    auto adapter = gpu::builtin::create_instance({1}).request_adapter();
    ASSERT_TRUE(adapter);
    auto pair = adapter->request_device();
    ASSERT_TRUE(pair);
    device = pair->first;
    queue = pair->second;
    auto t = render::Offscreen::with_format(device, 8, 3, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(t);
    target.emplace(std::move(*t));
  }

  // Frame i: the target cleared to a colour that names it, copied into the ring.
  void frame(Readback& ring, uint64_t i, uint8_t flags) {
    auto encoder = device.create_command_encoder();
    const float v = static_cast<float>(i) / 255.0f;
    encoder->begin_render_pass(
        {"frame", {{target->view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {v, 0, 1, 1}}}});
    ring.copy(*encoder, i, flags);
    auto cb = encoder->finish();
    ASSERT_TRUE(cb) << cb.error().message();
    gpu::CommandBuffer buffers[] = {*cb};
    ASSERT_TRUE(queue.submit(buffers));
    ring.submitted();
  }
};

std::vector<uint64_t> indices(const std::vector<ReadFrame>& frames) {
  std::vector<uint64_t> out;
  for (const auto& f : frames)
    out.push_back(f.index);
  return out;
}

TEST_F(Ring, EntryBuffersAreMappableCopyTargetsOfTheTargetsRows) {
  std::vector<RingEntry> list;
  create_entry_buffers(device, target->padded_pitch, *target, 0, 3, list);
  ASSERT_EQ(list.size(), 3u);
  for (const auto& e : list) {
    EXPECT_EQ(e.buffer.label(), "readback ring");
    EXPECT_EQ(e.buffer.size(), 256u * 3);
    EXPECT_EQ(e.buffer.usage(), gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst);
    EXPECT_EQ(e.buffer.map_state(), gpu::MapState::Unmapped);
    EXPECT_FALSE(e.ready->load());
  }
  EXPECT_NE(list[0].ready, list[1].ready);
  create_entry_buffers(device, 512, *target, 5, 5, list);
  create_entry_buffers(device, 512, *target, 6, 2, list);
  EXPECT_EQ(list.size(), 3u);
  create_entry_buffers(device, 512, *target, 7, 8, list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].buffer.size(), 512u * 3);
}

TEST_F(Ring, WaitsOnlyWhenAllThreeSlotsAreInFlightAndKeepsSubmissionOrder) {
  gpu::builtin::soft_device(device)->set_stepped(true);
  Readback ring(device, *target);
  ASSERT_EQ(ring.slots().size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(ring.make_room()) << i;
    frame(ring, i, kDump);
    EXPECT_TRUE(ring.ready().empty()) << i;  // nothing has run on the held timeline
  }
  EXPECT_EQ(ring.in_flight(), 3u);
  auto oldest = ring.make_room();
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->index, 0u);
  frame(ring, 3, kSnapshot | kVideo);
  EXPECT_EQ(indices(ring.ready()), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(ring.make_room());
  frame(ring, 4, 0);
  const auto rest = ring.drain();
  EXPECT_EQ(indices(rest), (std::vector<uint64_t>{3, 4}));
  EXPECT_EQ(rest[0].flags, kSnapshot | kVideo);
  EXPECT_EQ(ring.in_flight(), 0u);
  EXPECT_TRUE(ring.drain().empty());

  ASSERT_EQ(rest[1].pixels.size(), 8u * 3 * 4);  // tightly packed, not the 256-byte pitch
  for (size_t p = 0; p < rest[1].pixels.size(); p += 4) {
    EXPECT_EQ(rest[1].pixels[p], 4);
    EXPECT_EQ(rest[1].pixels[p + 2], 255);
  }
}

TEST_F(Ring, ReadyAnswersAtOnceWhenCompletionsRunAtSubmission) {
  Readback ring(device, *target);
  frame(ring, 7, kDump);
  const auto got = ring.ready();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, 7u);
  EXPECT_EQ(got[0].flags, kDump);
  EXPECT_EQ(got[0].pixels[0], 7);
}

using RingDeathTest = Ring;

TEST_F(RingDeathTest, CopyWithoutRoomStops) {
  gpu::builtin::soft_device(device)->set_stepped(true);
  Readback ring(device, *target);
  for (uint64_t i = 0; i < 3; ++i)
    frame(ring, i, kDump);
  auto encoder = device.create_command_encoder();
  EXPECT_DEATH(ring.copy(*encoder, 3, kDump), "^Readback::make_room first\n$");
}

}  // namespace
}  // namespace quon::window::desktop
