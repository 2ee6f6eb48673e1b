// The simulated player as the video code drives it: its clock on the stepped host clock, seeks
// landing after their latency, items becoming ready or failing, and the video output's copies
// against ffmpeg's own NV12 planes.
#include "os/avfoundation/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "os/avfoundation/sim.h"
#include "os/cv/sim.h"
#include "os/dispatch/sim.h"

namespace os::avfoundation {
namespace player_test {

// A 1 s, 10 fps, 64 × 36 clip made by ffmpeg once for the program.
const std::filesystem::path& clip() {
  static base::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    const auto p = dir / "clip.mp4";
    const std::string command =
        "/usr/bin/ffmpeg -v error -y -f lavfi -i testsrc=size=64x36:rate=10:duration=1 "
        "-pix_fmt yuv420p -c:v libx264 '" +
        p.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::abort();
    return p;
  }();
  return path;
}

// ffmpeg's NV12 bytes (luma, then interleaved chroma) of frame `index`.
std::vector<uint8_t> ffmpeg_nv12(size_t index) {
  const std::string command =
      "/usr/bin/ffmpeg -v error -i '" + clip().string() + "' -f rawvideo -pix_fmt nv12 -";
  FILE* p = popen(command.c_str(), "r");
  std::vector<uint8_t> all;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    all.insert(all.end(), buf, buf + n);
  pclose(p);
  const size_t frame = 64 * 36 * 3 / 2;
  if ((index + 1) * frame > all.size()) return {};
  return {all.begin() + long(index * frame), all.begin() + long((index + 1) * frame)};
}

class SimPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    os::cv::sim::set_stepped(true);
    os::dispatch::sim::set_main_thread_override(true);
    sim::reset();
  }
  void TearDown() override {
    sim::reset();
    os::cv::sim::reset();
    os::dispatch::sim::reset();
  }
  static void host_at(double t) { os::cv::sim::set_host_time(uint64_t(std::llround(t * 1e9))); }
  static AssetRef asset(const std::filesystem::path& p) {
    return Asset::url_asset(foundation::file_url_with_path(p));
  }
  static double now_time(Player& p) { return time_get_seconds(p.current_time()); }
};

TEST_F(SimPlayer, TheClockRunsAtTheRateFromWhenItWasSetAndStopsAtTheEnd) {
  host_at(1);
  auto item = PlayerItem::with_asset(asset(clip()));
  auto player = Player::with_player_item(item);
  EXPECT_EQ(item->status(), ItemStatus::ReadyToPlay);
  EXPECT_DOUBLE_EQ(time_get_seconds(item->duration()), 1.0);
  EXPECT_EQ(player->rate(), 0.0f);
  host_at(2);
  EXPECT_EQ(now_time(*player), 0.0) << "paused";
  player->set_rate(1);
  host_at(2.25);
  EXPECT_NEAR(now_time(*player), 0.25, 1e-6);
  player->set_rate(2);
  host_at(2.5);
  EXPECT_NEAR(now_time(*player), 0.75, 1e-6);
  EXPECT_EQ(player->rate(), 2.0f);
  host_at(3);
  EXPECT_NEAR(now_time(*player), 1.0, 1e-6) << "held at the end";
  EXPECT_EQ(player->rate(), 0.0f) << "which stops it";
  player->seek_to_time(make_time_with_seconds(0.5, 600000), kTimeZero, kTimeZero);
  player->pause();
  host_at(4);
  EXPECT_NEAR(now_time(*player), 0.5, 1e-6);
}

TEST_F(SimPlayer, ASeekLandsAfterItsLatencyAndPlayingGoesOnFromItsTarget) {
  sim::set_seek_latency(0.2);
  host_at(0);
  auto player = Player::with_player_item(PlayerItem::with_asset(asset(clip())));
  player->set_rate(1);
  host_at(0.1);
  player->seek_to_time(make_time_with_seconds(0.8, 600000), kTimeZero, kTimeZero);
  host_at(0.29);
  EXPECT_NEAR(now_time(*player), 0.1, 1e-6) << "in flight: the time stands";
  EXPECT_EQ(player->rate(), 1.0f) << "and the rate stays";
  host_at(0.31);
  EXPECT_NEAR(now_time(*player), 0.81, 1e-6) << "landed at 0.3 s";
  host_at(0.35);
  EXPECT_NEAR(now_time(*player), 0.85, 1e-6);
  player->stop_by_itself();
  host_at(0.5);
  EXPECT_NEAR(now_time(*player), 0.85, 1e-6);
  EXPECT_EQ(player->rate(), 0.0f);
}

TEST_F(SimPlayer, ItemsBecomeReadyAfterTheirLatencyOrFail) {
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::optional<std::optional<std::string>> failure;
    ItemStatus status;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"ready", clip(), std::nullopt, ItemStatus::ReadyToPlay, std::nullopt},
      {"failed without an error object", clip(), std::optional<std::string>{}, ItemStatus::Failed,
       std::nullopt},
      {"failed with an error", clip(), "The file is damaged.", ItemStatus::Failed,
       "The file is damaged."},
      {"a file that is not there", "/nonexistent/x.mp4", std::nullopt, ItemStatus::Failed,
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    sim::set_ready_latency(0.5);
    if (c.failure) sim::fail_next_item(*c.failure);
    host_at(1);
    auto item = PlayerItem::with_asset(asset(c.file));
    host_at(1.49);
    EXPECT_EQ(item->status(), ItemStatus::Unknown);
    EXPECT_FALSE(time_get_seconds(item->duration()) >= 0) << "no duration yet";
    host_at(1.5);
    EXPECT_EQ(item->status(), c.status);
    const auto e = item->error();
    EXPECT_EQ(e ? std::optional(e->localized_description) : std::nullopt, c.error);
    if (c.status == ItemStatus::ReadyToPlay) {
      EXPECT_EQ(item->presentation_size().width, 64);
      EXPECT_EQ(item->presentation_size().height, 36);
    }
  }
}

TEST_F(SimPlayer, TheOutputCopiesThePictureShownAtAnItemTimeOnce) {
  host_at(0);
  auto item = PlayerItem::with_asset(asset(clip()));
  auto output = std::make_shared<PlayerItemVideoOutput>(PixelBufferAttributes{
      .pixel_format_type = int32_t(cv::kPixelFormat420YpCbCr8BiPlanarVideoRange)});
  item->add_output(output);
  auto player = Player::with_player_item(item);
  player->set_rate(1);
  const Time at = output->item_time_for_host_time(0.45);
  EXPECT_NEAR(time_get_seconds(at), 0.45, 1e-6);
  ASSERT_TRUE(output->has_new_pixel_buffer_for_item_time(at));
  Time shown{};
  const cv::PixelBufferRef b = output->copy_pixel_buffer_for_item_time(at, &shown);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pixel_format, cv::kPixelFormat420YpCbCr8BiPlanarVideoRange);
  EXPECT_NEAR(time_get_seconds(shown), 0.4, 1e-6) << "the frame shown from 0.4 s";
  std::vector<uint8_t> bytes = b->planes[0].bytes;
  bytes.insert(bytes.end(), b->planes[1].bytes.begin(), b->planes[1].bytes.end());
  // Both decode with libavcodec; 4:2:0 video range into '420v' only interleaves the chroma.
  EXPECT_EQ(bytes, ffmpeg_nv12(4));
  EXPECT_EQ(cv::attachment(*b, cv::kImageBufferYCbCrMatrixKey),
            cv::kImageBufferYCbCrMatrix_ITU_R_601_4);
  EXPECT_FALSE(output->has_new_pixel_buffer_for_item_time(make_time_with_seconds(0.49, 600)));
  EXPECT_TRUE(output->has_new_pixel_buffer_for_item_time(make_time_with_seconds(0.5, 600)));

  auto other = std::make_shared<PlayerItemVideoOutput>(
      PixelBufferAttributes{.pixel_format_type = int32_t(cv::fourcc("yuvs"))});
  item->add_output(other);
  EXPECT_FALSE(other->copy_pixel_buffer_for_item_time(at, nullptr)) << "a format not offered";
}

}  // namespace player_test
}  // namespace os::avfoundation
