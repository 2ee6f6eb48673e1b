// A player's sound on the audio output: the simulated output renders 10 ms blocks only when the
// test feeds it, so what it recorded and the player's clock are both exact at every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "os/avfoundation/player.h"
#include "os/avfoundation/sim.h"
#include "os/coreaudio/host.h"
#include "os/coreaudio/sim.h"
#include "os/cv/sim.h"
#include "os/dispatch/sim.h"

namespace os::avfoundation {
namespace player_audio_test {

namespace sa = os::coreaudio::sim;

constexpr size_t kBlock = 480;  // the simulated output's 10 ms at 48 kHz

// A 0.5 s, 48 kHz mono sweep made by sox once for the program, and sox's own f32 samples of it.
struct Sweep {
  std::filesystem::path wav;
  std::vector<float> samples;
};
const Sweep& sweep() {
  static base::testing::TempDir dir;
  static const Sweep s = [] {
    Sweep out{dir / "sweep.wav", {}};
    const std::string made = "sox -n -r 48000 -c 1 -b 16 '" + out.wav.string() +
                             "' synth 0.5 sine 100-4000 gain -3 >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) std::abort();
    FILE* p = popen(("sox '" + out.wav.string() + "' -t f32 -").c_str(), "r");
    float v;
    while (fread(&v, sizeof v, 1, p) == 1)
      out.samples.push_back(v);
    pclose(p);
    return out;
  }();
  return s;
}

class PlayerAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    os::cv::sim::set_stepped(true);
    os::dispatch::sim::set_main_thread_override(true);
    sim::reset();
    sa::reset();
    coreaudio::select_host(coreaudio::HostKind::Simulated);
    sa::set_output({.channels = 1, .sample_rate = 48000, .pace = sa::Pace::manual()});
    sim::play_through_output(true);
  }
  void TearDown() override {
    sim::reset();
    sa::reset();
    os::cv::sim::reset();
    os::dispatch::sim::reset();
  }
  static void host_at(double t) { os::cv::sim::set_host_time(uint64_t(std::llround(t * 1e9))); }
  static double now_time(Player& p) { return time_get_seconds(p.current_time()); }
  static void seek(Player& p, double t) {
    p.seek_to_time(make_time_with_seconds(t, 600000), kTimeZero, kTimeZero);
  }
  // Lets the output take `blocks` more blocks and waits until it has recorded them.
  static std::vector<float> feed(size_t blocks) {
    const size_t before = sa::output_recording().size();
    sa::feed_output(blocks);
    EXPECT_TRUE(base::testing::eventually(
        [&] { return sa::output_recording().size() >= before + blocks * kBlock; }));
    const std::vector<float> all = sa::output_recording();
    return {all.begin() + long(before), all.end()};
  }
  static std::vector<float> source(double from, size_t blocks) {
    const auto at = sweep().samples.begin() + long(std::llround(from * 48000));
    return {at, at + long(blocks * kBlock)};
  }
};

TEST_F(PlayerAudio, TheOutputPlaysTheItemsSamplesAndItsBlocksAreThePlayersClock) {
  host_at(1);
  auto player = Player::with_player_item(
      PlayerItem::with_asset(Asset::url_asset(foundation::file_url_with_path(sweep().wav))));
  ASSERT_TRUE(player->plays_on_device());
  ASSERT_EQ(player->current_item()->status(), ItemStatus::ReadyToPlay);
  player->set_rate(1);
  // Same rate and channels, 16-bit to float: sox's samples exactly.
  EXPECT_EQ(feed(3), source(0, 3));
  // The last block's first frame is heard now (no device latency here); host time beyond the
  // blocks taken does not move the clock.
  EXPECT_NEAR(now_time(*player), 0.02, 1e-6);
  host_at(1.005);
  EXPECT_NEAR(now_time(*player), 0.025, 1e-6);
  host_at(1.5);
  EXPECT_NEAR(now_time(*player), 0.03, 1e-6) << "only what the output took";
  EXPECT_EQ(player->rate(), 1.0f);

  seek(*player, 0.25);
  EXPECT_NEAR(now_time(*player), 0.25, 1e-6);
  EXPECT_EQ(feed(2), source(0.25, 2));
  EXPECT_NEAR(now_time(*player), 0.26, 1e-6);
  host_at(1.51);
  EXPECT_NEAR(now_time(*player), 0.27, 1e-6);

  player->pause();
  EXPECT_NEAR(now_time(*player), 0.27, 1e-6) << "paused where the output stopped taking";
  player->set_muted(true);
  player->set_rate(1);
  EXPECT_EQ(feed(1), std::vector<float>(kBlock, 0.0f)) << "muted: silence";
  host_at(1.6);
  EXPECT_NEAR(now_time(*player), 0.28, 1e-6) << "while the clock runs";
  player->set_muted(false);

  seek(*player, 0.49);
  EXPECT_EQ(feed(1), source(0.49, 1));
  EXPECT_NEAR(now_time(*player), 0.49, 1e-6);
  EXPECT_EQ(player->rate(), 1.0f) << "the last block is still to be heard";
  host_at(1.61);
  EXPECT_NEAR(now_time(*player), 0.5, 1e-6) << "the last sample heard is the end";
  EXPECT_EQ(player->rate(), 0.0f) << "which stops the player";
  EXPECT_TRUE(sa::wait_output_idle(std::chrono::seconds(5)));
}

TEST_F(PlayerAudio, HalfRatePlaysEachSampleTwiceInterpolatedAndTheClockRunsAtHalfSpeed) {
  host_at(1);
  auto player = Player::with_player_item(
      PlayerItem::with_asset(Asset::url_asset(foundation::file_url_with_path(sweep().wav))));
  player->set_rate(0.5f);
  const std::vector<float> got = feed(2);
  const std::vector<float>& s = sweep().samples;
  for (size_t i = 0; i < got.size(); ++i) {
    const float a = s[i / 2], b = s[i / 2 + 1];
    ASSERT_FLOAT_EQ(got[i], i % 2 ? a + (b - a) * 0.5f : a) << i;
  }
  host_at(1.01);
  EXPECT_NEAR(now_time(*player), 0.01, 1e-6) << "2 blocks of output are 10 ms of media";
}

TEST_F(PlayerAudio, WithoutADeviceTheClockIsTheHostClock) {
  sim::play_through_output(false);
  host_at(1);
  auto player = Player::with_player_item(
      PlayerItem::with_asset(Asset::url_asset(foundation::file_url_with_path(sweep().wav))));
  EXPECT_FALSE(player->plays_on_device());
  player->set_rate(1);
  host_at(1.2);
  EXPECT_NEAR(now_time(*player), 0.2, 1e-6);
}

}  // namespace player_audio_test
}  // namespace os::avfoundation
