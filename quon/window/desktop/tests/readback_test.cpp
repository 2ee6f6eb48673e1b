#include "quon/window/desktop/readback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "os/softgpu/device.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/testing/png.h"

namespace quon::window::desktop {
namespace {

struct Ring : ::testing::Test {
  gpu::Device device;
  gpu::Queue queue;
  std::optional<render::Offscreen> target;

  void SetUp() override { make_target(8, 3); }

  void make_target(uint32_t w, uint32_t h) {
    auto adapter = gpu::builtin::create_instance({1}).request_adapter();
    ASSERT_TRUE(adapter);
    auto pair = adapter->request_device();
    ASSERT_TRUE(pair);
    device = pair->first;
    queue = pair->second;
    auto t = render::Offscreen::with_format(device, w, h, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(t);
    target.emplace(std::move(*t));
  }

  // Frame i: the target cleared to a colour whose red names it, copied into the ring.
  void frame(Readback& ring, const Shot& shot) {
    auto encoder = device.create_command_encoder();
    const float v = static_cast<float>(shot.index) / 255.0f;
    encoder->begin_render_pass(
        {"frame", {{target->view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {v, 0, 1, 1}}}});
    ring.copy(*encoder, shot);
    auto cb = encoder->finish();
    ASSERT_TRUE(cb) << cb.error().message();
    gpu::CommandBuffer buffers[] = {*cb};
    ASSERT_TRUE(queue.submit(buffers));
    ring.submitted();
  }
  void frame(Readback& ring, uint64_t i) { frame(ring, Shot{i, true, false, false}); }
  void hold() { gpu::builtin::soft_device(device)->set_stepped(true); }
};

std::vector<uint64_t> indices(const std::vector<ReadFrame>& frames) {
  std::vector<uint64_t> out;
  for (const auto& f : frames)
    out.push_back(f.shot.index);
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

TEST_F(Ring, FewerCapturesThanSlotsNeverWaitAndDrainInCopyOrder) {
  hold();
  Readback ring(device, *target);
  ASSERT_EQ(ring.slots().size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(ring.make_room().empty()) << i;
    frame(ring, i);
  }
  // Nothing ran on the held timeline, and still no call above waited for it.
  EXPECT_EQ(gpu::builtin::soft_device(device)->completed(), 0u);
  const auto all = ring.drain();
  EXPECT_EQ(indices(all), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(ring.in_flight(), 0u);
  EXPECT_TRUE(ring.drain().empty());
  ASSERT_EQ(all[2].pixels.size(), 8u * 3 * 4);  // tightly packed, not the 256-byte pitch
  for (size_t p = 0; p < all[2].pixels.size(); p += 4) {
    EXPECT_EQ(all[2].pixels[p], 2);
    EXPECT_EQ(all[2].pixels[p + 2], 255);
  }
}

TEST_F(Ring, ReadyAnswersNothingUntilTheTimelineRunsAndNeverAYoungerFrameFirst) {
  hold();
  auto* soft = gpu::builtin::soft_device(device);
  Readback ring(device, *target);
  frame(ring, Shot{0, true, false, false});
  frame(ring, Shot{1, false, true, true});
  EXPECT_TRUE(ring.ready().empty());
  // The younger slot claims to be mapped while the oldest is not: the oldest is not skipped.
  ring.slots()[1].ready->store(true);
  EXPECT_TRUE(ring.ready().empty());
  ASSERT_TRUE(soft->step());  // frame 0's submission and its mapping
  soft->step_all();
  const auto got = ring.ready();
  ASSERT_EQ(indices(got), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(got[1].shot, (Shot{1, false, true, true}));
  EXPECT_EQ(got[1].pixels[0], 1);
}

TEST_F(Ring, AFullRingWaitsForTheOldestOnlyAndSlotsGoRoundRobin) {
  hold();
  Readback ring(device, *target);
  for (uint64_t i = 0; i < 3; ++i)
    frame(ring, i);
  auto oldest = ring.make_room();
  ASSERT_EQ(indices(oldest), (std::vector<uint64_t>{0}));
  EXPECT_EQ(ring.in_flight(), 2u);
  frame(ring, 3);  // into slot 0 again
  EXPECT_EQ(indices(ring.drain()), (std::vector<uint64_t>{1, 2, 3}));
}

TEST(Unpad, KeepsEachRowsPixelsAndDropsThePadding) {
  struct Case {
    uint32_t width, height, bytes_per_row;
  };
  for (const Case c : {Case{1, 3, 256}, Case{64, 2, 256}, Case{65, 2, 512}, Case{3, 0, 256}}) {
    std::vector<std::byte> mapped(size_t{c.bytes_per_row} * c.height);
    for (size_t i = 0; i < mapped.size(); ++i)
      mapped[i] = std::byte(i % 251);
    const auto out = unpad(mapped, c.width, c.height, c.bytes_per_row);
    ASSERT_EQ(out.size(), size_t{c.width} * 4 * c.height) << c.width;
    for (uint32_t r = 0; r < c.height; ++r)
      for (uint32_t b = 0; b < c.width * 4; ++b)
        ASSERT_EQ(out[size_t{r} * c.width * 4 + b],
                  uint8_t(mapped[size_t{r} * c.bytes_per_row + b]))
            << r << " " << b;
  }
}

TEST_F(Ring, AOnePixelWideFrameReadsBackAsItsSourcePixels) {
  make_target(1, 4);
  ASSERT_EQ(target->padded_pitch, 256u);
  // Each row its own colour, written into the texture and read through the ring.
  std::vector<std::byte> rows(256 * 4);
  const uint8_t colours[4][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {9, 8, 7, 6}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      rows[size_t(r) * 256 + size_t(c)] = std::byte(colours[r][c]);
  queue.write_texture({target->texture}, rows, {0, 256, 4}, {1, 4, 1});
  Readback ring(device, *target);
  auto encoder = device.create_command_encoder();
  ring.copy(*encoder, Shot{5, true, false, false});
  auto cb = encoder->finish();
  ASSERT_TRUE(cb);
  gpu::CommandBuffer buffers[] = {*cb};
  ASSERT_TRUE(queue.submit(buffers));
  ring.submitted();
  auto frames = ring.drain();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].pixels.size(), 16u);  // 4 bytes a row
  const auto path = std::filesystem::path(::testing::TempDir()) / "ring_one_wide.png";
  ASSERT_TRUE(render::write_png(path, 1, 4, frames[0].pixels));
  // libpng, not our decoder, reads the written frame back.
  const auto image = gpu::testing::read_png(path.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->height, 4u);
  const auto& back = image->rgba;
  ASSERT_EQ(back.size(), 16u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(back[size_t(r) * 4 + size_t(c)], colours[r][c]) << r << " " << c;
}

using RingDeathTest = Ring;

TEST_F(RingDeathTest, MisuseAndFailedMappingsStopTheProcess) {
  hold();
  {
    Readback ring(device, *target);
    for (uint64_t i = 0; i < 3; ++i)
      frame(ring, i);
    auto encoder = device.create_command_encoder();
    EXPECT_DEATH(ring.copy(*encoder, Shot{3}), "^Readback::make_room first\n$");
  }
  {
    Readback ring(device, *target);
    auto encoder = device.create_command_encoder();
    ring.copy(*encoder, Shot{0});
    EXPECT_DEATH(ring.take_mapped(false), "^Readback::submitted after submitting the copy\n$");
  }
  {
    Readback ring(device, *target);
    frame(ring, 0);
    EXPECT_DEATH(
        {
          gpu::builtin::soft_device(device)->lose("gone");
          ring.drain();
        },
        "^map readback\n$");
  }
}

}  // namespace
}  // namespace quon::window::desktop
