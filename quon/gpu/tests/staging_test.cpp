// The upload staging belt.
#include "quon/gpu/staging.h"

#include <cstring>
#include <numeric>

#include <gmock/gmock.h>

#include "os/softgpu/device.h"
#include "quon/gpu/tests/fixture.h"

namespace quon::gpu::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::byte> bytes(size_t n, uint8_t seed = 1) {
  std::vector<std::byte> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = std::byte(uint8_t(seed + i * 7));
  return v;
}

struct StagingTest : GpuTest {
  Staging belt{device, queue};
  Buffer target(uint64_t size, std::string label = "target") {
    return buffer(size, BufferUsage::CopyDst | BufferUsage::Vertex, std::move(label));
  }
  std::span<const std::byte> contents(const Buffer& b) { return builtin::soft_buffer(b)->bytes(); }
};

TEST_F(StagingTest, SmallWritesShareAChunkAtEightByteAlignedOffsets) {
  Buffer dst = target(64);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(4)));
  ASSERT_TRUE(belt.write_buffer(dst, 16, bytes(12, 9)));
  ASSERT_TRUE(belt.write_buffer(dst, 32, bytes(8, 30)));
  Staging::Census c = belt.census();
  EXPECT_THAT(c.active_sizes, ElementsAre(Staging::kChunkMin));
  EXPECT_THAT(c.copy_offsets, ElementsAre(0, 8, 24));
  EXPECT_EQ(c.pending_bytes, 24u);
  belt.submit();
  EXPECT_EQ(std::memcmp(contents(dst).data(), bytes(4).data(), 4), 0);
  EXPECT_EQ(std::memcmp(contents(dst).data() + 16, bytes(12, 9).data(), 12), 0);
  EXPECT_EQ(std::memcmp(contents(dst).data() + 32, bytes(8, 30).data(), 8), 0);
  EXPECT_EQ(belt.census().pending_bytes, 0u);
}

TEST_F(StagingTest, RefusesWritesThatAreNotWholeWords) {
  Buffer dst = target(64, "uniforms");
  auto r = belt.write_buffer(dst, 0, bytes(6));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "a staged write of 6 bytes to buffer \"uniforms\": buffer writes come in 4-byte words");
  EXPECT_THAT(belt.census().copy_offsets, IsEmpty());
  EXPECT_TRUE(belt.write_buffer(dst, 0, {})) << "empty data does nothing";
  EXPECT_THAT(belt.census().active_sizes, IsEmpty());
}

TEST_F(StagingTest, NewChunksArePowersOfTwoOfAtLeast128KiB) {
  Buffer dst = target(1 << 20);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(200000)));
  EXPECT_THAT(belt.census().active_sizes, ElementsAre(262144));
  ASSERT_TRUE(belt.write_buffer(dst, 200000, bytes(64000)));
  EXPECT_THAT(belt.census().active_sizes, ElementsAre(262144, 131072))
      << "200000 + 64000 does not fit the first chunk";
}

TEST_F(StagingTest, TextureRowsArePaddedTo256BytesAndCopiedRowByRow) {
  Texture t = texture(300, 8, TextureFormat::Rgba8Unorm,
                      TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding);
  Buffer dst = target(64);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(4)));
  auto rows = bytes(1200 * 3 + 100, 5);  // three rows and a partial one, which is ignored
  ASSERT_TRUE(belt.write_texture_rows(t, 2, rows));
  Staging::Census c = belt.census();
  EXPECT_THAT(c.copy_offsets, ElementsAre(0, 256));
  EXPECT_EQ(c.pending_bytes, 4u + 3 * 1280);
  belt.submit();
  const auto* soft = builtin::soft_texture(t);
  for (uint32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(std::memcmp(soft->texel(0, 0, 2 + row, 0), rows.data() + row * 1200, 1200), 0) << row;
  }
  EXPECT_EQ(std::to_integer<int>(*soft->texel(0, 0, 5, 0)), 0) << "the partial row stays out";
}

TEST_F(StagingTest, TextureRowsNeedAFormatWithATexelSize) {
  Texture depth = texture(16, 16, TextureFormat::Depth24Plus, TextureUsage::CopyDst);
  auto r = belt.write_texture_rows(depth, 0, bytes(256));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "a color format");
}

TEST_F(StagingTest, SubmitsEarlyBeforePassing16MiB) {
  Buffer dst = target(32 << 20);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(9 << 20)));
  uint64_t before = soft().submitted();
  ASSERT_TRUE(belt.write_buffer(dst, 9 << 20, bytes(8 << 20, 3)));
  EXPECT_EQ(soft().submitted(), before + 1) << "the first 9 MiB went out on their own";
  EXPECT_EQ(contents(dst)[1000], bytes(9 << 20)[1000]);
  EXPECT_EQ(belt.census().pending_bytes, uint64_t{8} << 20);
}

TEST_F(StagingTest, ReturnedChunksAreKeptWithinBounds) {
  // Nine 128 KiB chunks come back: eight are kept.
  Buffer dst = target(4 << 20);
  for (int i = 0; i < 9; ++i)
    ASSERT_TRUE(belt.write_buffer(dst, i * 100000, bytes(100000)));
  EXPECT_EQ(belt.census().active_sizes.size(), 9u);
  belt.submit();
  EXPECT_EQ(belt.census().free_sizes.size(), 8u);

  // A 2 MiB chunk is never kept.
  Staging big(device, queue);
  ASSERT_TRUE(big.write_buffer(dst, 0, bytes(1500000)));
  big.submit();
  EXPECT_THAT(big.census().free_sizes, IsEmpty());

  // Five 1 MiB chunks: four fill the 4 MiB of kept memory.
  Staging five(device, queue);
  Buffer large = target(8 << 20);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(five.write_buffer(large, i * 600000, bytes(600000)));
  five.submit();
  EXPECT_THAT(five.census().free_sizes, ElementsAre(1 << 20, 1 << 20, 1 << 20, 1 << 20));
}

TEST_F(StagingTest, FreeChunksAreReusedInsteadOfCreated) {
  Buffer dst = target(1 << 20);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(100000)));
  belt.submit();
  soft().fail_next_allocations(1);  // a new chunk would fail now
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(50000)));
  Staging::Census c = belt.census();
  EXPECT_THAT(c.active_sizes, ElementsAre(Staging::kChunkMin));
  EXPECT_THAT(c.free_sizes, IsEmpty());
}

TEST_F(StagingTest, ChunksComeBackOnlyAfterTheGpuRanTheCopies) {
  soft().set_stepped(true);
  Buffer dst = target(256);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(64)));
  auto encoder = device.create_command_encoder({"frame"});
  belt.flush(*encoder);
  auto cb = encoder->finish();
  ASSERT_TRUE(cb) << cb.error().message();
  CommandBuffer buffers[] = {*cb};
  ASSERT_TRUE(queue.submit(buffers));
  EXPECT_THAT(belt.census().free_sizes, IsEmpty()) << "still in flight";
  EXPECT_EQ(contents(dst)[0], std::byte{0});
  soft().step_all();
  EXPECT_THAT(belt.census().free_sizes, ElementsAre(Staging::kChunkMin));
  EXPECT_EQ(contents(dst)[1], bytes(64)[1]);
  EXPECT_EQ(belt.lost(), 0u);
}

TEST_F(StagingTest, NothingToFlushLeavesTheEncoderEmpty) {
  auto encoder = device.create_command_encoder();
  belt.flush(*encoder);
  belt.submit();
  EXPECT_EQ(soft().submitted(), 0u);
}

TEST_F(StagingTest, FailedUploadsCountAsLostChunks) {
  Buffer dst = target(1 << 20);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(100000)));
  ASSERT_TRUE(belt.write_buffer(dst, 100000, bytes(100000)));
  soft().fail_next_submission("the command buffer faulted");
  device.set_uncaptured_error_handler([](const Error&) {});
  belt.submit();
  device.poll();
  EXPECT_EQ(belt.lost(), 2u);
  EXPECT_THAT(belt.census().free_sizes, IsEmpty());
}

TEST_F(StagingTest, DeviceLossCountsChunksInFlightAsLost) {
  soft().set_stepped(true);
  Buffer dst = target(1024);
  ASSERT_TRUE(belt.write_buffer(dst, 0, bytes(64)));
  belt.submit();
  EXPECT_EQ(belt.lost(), 0u);
  soft().lose("gone");
  EXPECT_EQ(belt.lost(), 1u);
}

TEST_F(StagingTest, OutOfMemoryForAChunkIsAnErrorAndQueuesNothing) {
  Buffer dst = target(1024);
  soft().fail_next_allocations(1);
  auto r = belt.write_buffer(dst, 0, bytes(64));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "buffer \"quon staging\": out of memory");
  EXPECT_EQ(belt.census().pending_bytes, 0u);
}

TEST_F(StagingTest, TheDirectHookTakesTheWritesItAccepts) {
  static std::vector<std::string> direct;
  staging::set_direct([](const Buffer& b, uint64_t, std::span<const std::byte>) {
    if (b.label() != "direct") return false;
    direct.push_back(b.label());
    return true;
  });
  staging::set_direct([](const Buffer&, uint64_t, std::span<const std::byte>) { return true; });
  Buffer mine = target(64, "direct"), other = target(64, "staged");
  ASSERT_TRUE(belt.write_buffer(mine, 0, bytes(16)));
  EXPECT_THAT(belt.census().copy_offsets, IsEmpty());
  EXPECT_THAT(direct, ElementsAre("direct"));
  ASSERT_TRUE(belt.write_buffer(other, 0, bytes(16)));
  EXPECT_THAT(belt.census().copy_offsets, ElementsAre(0)) << "the second hook never took over";
}

}  // namespace
}  // namespace quon::gpu::testing
