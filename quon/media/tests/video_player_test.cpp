// The real-time player on the simulated desktop's host clock, stepped by the tests: the picture
// shown at each paint's display time against ffmpeg's own NV12 planes, pause and seeks, loops
// and ends, parking and eviction, loading failures, and the audio upkeep with its tick thread.
#include "quon/media/video_player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/testing/eventually.h"
#include "os/avfoundation/sim.h"
#include "os/cv/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "quon/media/audio_tick.h"
#include "quon/media/tests/media_clips.h"

namespace quon::media::video::macos {
namespace video_player_test {

using testing::clip;
using Status = Snapshot::Status;
namespace avsim = os::avfoundation::sim;

// The paint instant is read just before the pull, and the pull converts it to host time after
// opening the player: the two are apart by the pull's own run time, well under 5 ms.
constexpr double kInstantSlack = 0.005;

class VideoPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    os::dispatch::sim::set_main_thread_override(true);
    os::cv::sim::set_stepped(true);
    avsim::reset();
  }
  void TearDown() override {
    avsim::reset();
    os::cv::sim::reset();
    os::dispatch::sim::reset();
  }
  // Moves the host clock to t seconds.
  static void host_at(double t) { os::cv::sim::set_host_time(uint64_t(std::llround(t * 1e9))); }
  static Pulled pull(Shared& v, NativeSurfaceState& s) {
    return pull_frame(v, s, PaintClock{std::chrono::steady_clock::now()}, nullptr);
  }
  // The NV12 bytes of the surface's frame, luma then chroma, with its serial and orientation.
  struct Shown {
    std::vector<uint8_t> bytes;
    uint64_t serial = 0;
    std::array<int8_t, 4> orientation{};
    PixelFormatKind layout = PixelFormatKind::Bgra;
  };
  static Shown shown(const NativeSurfaceState& s) {
    Shown out;
    const auto f = s.current_frame();
    if (!f) return out;
    const auto* buffer = std::get_if<os::cv::PixelBufferRef>(&f->first->pixels);
    if (!buffer) return out;
    for (const os::cv::Plane& p : (*buffer)->planes)
      out.bytes.insert(out.bytes.end(), p.bytes.begin(), p.bytes.end());
    out.serial = f->first->frame_serial;
    out.orientation = f->first->orientation;
    out.layout = f->first->layout;
    return out;
  }
  static bool has_player(Shared& v) {
    std::lock_guard guard(v.slot_lock);
    return bool(v.slot.player);
  }
};

TEST_F(VideoPlayer, EachPaintShowsThePictureAtItsDisplayTimeThenTheVideoEnds) {
  struct Case {
    const char* file;
    std::array<int8_t, 4> orientation;
    std::pair<uint32_t, uint32_t> size;
  };
  // ffprobe prints the rotated copy's display matrix as rows (0, -65536) and (65536, 0):
  // (a, b, c, d) = (0, -1, 1, 0).
  const Case cases[] = {{"clip.mp4", {1, 0, 0, 1}, {160, 90}},
                        {"rotated.mp4", {0, -1, 1, 0}, {90, 160}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    host_at(10);
    const auto expected = testing::ffmpeg_nv12_frames(clip(c.file), 160 * 90 * 3 / 2);
    ASSERT_EQ(expected.size(), 60u);
    const VideoRef v = make(MediaSource::file(clip(c.file)));
    auto surface = std::make_shared<NativeSurfaceState>(v);
    play(*v);
    EXPECT_TRUE(pull(*v, *surface).wants_more);
    EXPECT_EQ(v->snapshot().status, Status::Playing);
    EXPECT_EQ(v->snapshot().size, c.size);
    uint64_t serial = shown(*surface).serial;
    EXPECT_EQ(shown(*surface).bytes, expected[0]) << "the first picture at once";
    // Mid-frame times, so the instant's slack cannot cross a frame's edge.
    for (const double t : {0.25, 0.51, 1.01, 1.99}) {
      SCOPED_TRACE(t);
      host_at(10 + t);
      EXPECT_TRUE(pull(*v, *surface).wants_more);
      const Shown s = shown(*surface);
      EXPECT_EQ(s.layout, PixelFormatKind::Nv12Video);
      EXPECT_EQ(s.orientation, c.orientation);
      EXPECT_EQ(s.serial, ++serial);
      // Both sides decode with libavcodec; '420v' of 4:2:0 video-range input only interleaves
      // the chroma, so the planes are equal.
      EXPECT_EQ(s.bytes, expected[size_t(std::floor(t * 30))]);
      EXPECT_NEAR(v->snapshot().time, t, kInstantSlack);
    }
    pull(*v, *surface);
    EXPECT_EQ(shown(*surface).serial, serial) << "the same picture is not copied again";
    host_at(12.5);
    EXPECT_FALSE(pull(*v, *surface).wants_more);
    const Snapshot end = v->snapshot();
    EXPECT_EQ(end.status, Status::Ended);
    EXPECT_EQ(end.time, 2.0);
  }
  EXPECT_EQ(avsim::released_off_main(), 0u);
}

TEST_F(VideoPlayer, PausingAndSeekingAskForFramesOnlyWhileAPictureIsAwaited) {
  const auto expected = testing::ffmpeg_nv12_frames(clip("clip.mp4"), 160 * 90 * 3 / 2);
  const VideoRef v = make(MediaSource::file(clip("clip.mp4")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  host_at(1);
  play(*v);
  pull(*v, *surface);
  host_at(1.51);
  pull(*v, *surface);
  pause(*v);
  EXPECT_FALSE(pull(*v, *surface).wants_more) << "paused and settled";
  EXPECT_EQ(v->snapshot().status, Status::Ready);
  EXPECT_NEAR(v->snapshot().time, 0.51, kInstantSlack);
  EXPECT_EQ(idle_count(), 1u) << "parked";

  avsim::set_seek_latency(0.2);
  const uint64_t serial = shown(*surface).serial;
  seek(*v, 0.52);  // the frame shown (index 15) again
  EXPECT_FALSE(pull(*v, *surface).wants_more) << "nothing awaited, though the seek is slow";
  EXPECT_EQ(shown(*surface).serial, serial);

  seek(*v, 1.01);  // index 30
  EXPECT_TRUE(pull(*v, *surface).wants_more) << "a seek in flight";
  EXPECT_EQ(idle_count(), 0u) << "not parked while it is";
  host_at(1.6);
  EXPECT_TRUE(pull(*v, *surface).wants_more);
  EXPECT_EQ(shown(*surface).serial, serial) << "it has not landed";
  host_at(1.75);
  EXPECT_FALSE(pull(*v, *surface).wants_more) << "landed: the new picture is shown";
  EXPECT_EQ(shown(*surface).bytes, expected[30]);
  EXPECT_NEAR(v->snapshot().time, 1.01, 1e-6);

  avsim::set_seek_latency(60);
  seek(*v, 1.5);
  EXPECT_TRUE(pull(*v, *surface).wants_more);
  host_at(3.7);
  EXPECT_TRUE(pull(*v, *surface).wants_more) << "1.95 s on";
  host_at(3.8);
  EXPECT_FALSE(pull(*v, *surface).wants_more) << "a seek that never lands is forgotten after 2 s";
}

TEST_F(VideoPlayer, ALoopingVideoRestartsAtZeroAtItsEndAndWhenItsPlayerStops) {
  const VideoRef v = make(MediaSource::file(clip("clip.mp4")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  set_looping(*v, true);
  host_at(1);
  play(*v);
  pull(*v, *surface);
  host_at(1.5);
  pull(*v, *surface);
  auto generation = [&] {
    std::lock_guard guard(v->state_lock);
    return v->state.generation;
  };
  const uint64_t before = generation();
  avsim::players().front()->stop_by_itself();
  EXPECT_TRUE(pull(*v, *surface).wants_more);
  EXPECT_EQ(v->snapshot().time, 0.0);
  EXPECT_EQ(v->snapshot().status, Status::Playing);
  EXPECT_GT(generation(), before);
  host_at(1.75);
  pull(*v, *surface);
  EXPECT_NEAR(v->snapshot().time, 0.25, kInstantSlack) << "playing again from 0";
  host_at(4.0);  // past the end
  pull(*v, *surface);
  EXPECT_EQ(v->snapshot().time, 0.0);
  EXPECT_EQ(v->snapshot().status, Status::Playing);
  host_at(4.5);
  pull(*v, *surface);
  EXPECT_NEAR(v->snapshot().time, 0.5, kInstantSlack);
}

TEST_F(VideoPlayer, AFifthParkedPlayerReleasesTheOldestWhichResumesAtItsPosition) {
  const auto expected = testing::ffmpeg_nv12_frames(clip("clip.mp4"), 160 * 90 * 3 / 2);
  host_at(1);
  std::vector<VideoRef> videos;
  std::vector<std::shared_ptr<NativeSurfaceState>> surfaces;
  for (int i = 0; i < 5; ++i) {
    videos.push_back(make(MediaSource::file(clip("clip.mp4"))));
    surfaces.push_back(std::make_shared<NativeSurfaceState>(videos.back()));
  }
  for (size_t i = 0; i < 5; ++i) {
    play(*videos[i]);
    pull(*videos[i], *surfaces[i]);
  }
  host_at(1.51);
  for (size_t i = 0; i < 5; ++i) {
    pull(*videos[i], *surfaces[i]);
    pause(*videos[i]);
  }
  for (size_t i = 0; i < 4; ++i)
    EXPECT_FALSE(pull(*videos[i], *surfaces[i]).wants_more);
  EXPECT_EQ(avsim::players().size(), 5u);
  EXPECT_EQ(idle_count(), 4u);
  EXPECT_FALSE(pull(*videos[4], *surfaces[4]).wants_more);
  EXPECT_EQ(idle_count(), 4u);
  EXPECT_EQ(avsim::players().size(), 4u);
  EXPECT_FALSE(has_player(*videos[0])) << "the least recently parked";
  for (size_t i = 1; i < 5; ++i)
    EXPECT_TRUE(has_player(*videos[i]));
  EXPECT_EQ(idle_count(), 4u);

  const size_t made = avsim::players_made();
  host_at(5);
  play(*videos[0]);
  EXPECT_TRUE(pull(*videos[0], *surfaces[0]).wants_more);
  EXPECT_EQ(avsim::players_made(), made + 1);
  EXPECT_EQ(shown(*surfaces[0]).bytes, expected[15]) << "resumed at 0.51 s";
  host_at(5.5);
  pull(*videos[0], *surfaces[0]);
  EXPECT_NEAR(videos[0]->snapshot().time, 1.01, kInstantSlack);
  EXPECT_EQ(shown(*surfaces[0]).bytes, expected[30]);
  EXPECT_EQ(idle_count(), 4u) << "the other four stay parked";
}

TEST_F(VideoPlayer, ItemsThatFailOrNeverLoadFailTheVideoAndReleaseThePlayer) {
  struct Case {
    const char* name;
    double latency;
    std::optional<std::optional<std::string>> failure;
    double wait;
    const char* message;
  };
  const double never = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"still loading after 30 s", never, std::nullopt, 30.1, "timed out loading after 30 s"},
      {"failed without an error object", 0.5, std::optional<std::string>{}, 0.5, "playback failed"},
      {"failed with an error", 0.5, std::optional<std::string>{"The file is damaged."}, 0.5,
       "The file is damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    avsim::reset();
    avsim::set_ready_latency(c.latency);
    if (c.failure) avsim::fail_next_item(*c.failure);
    host_at(1);
    const VideoRef v = make(MediaSource::file(clip("clip.mp4")));
    auto surface = std::make_shared<NativeSurfaceState>(v);
    play(*v);
    EXPECT_TRUE(pull(*v, *surface).wants_more) << "loading";
    host_at(1 + c.wait - 0.2);
    EXPECT_TRUE(pull(*v, *surface).wants_more) << "still loading";
    EXPECT_EQ(v->snapshot().status, Status::Loading);
    host_at(1 + c.wait);
    EXPECT_FALSE(pull(*v, *surface).wants_more);
    EXPECT_EQ(v->snapshot().status, Status::Failed);
    EXPECT_EQ(v->snapshot().error, c.message);
    EXPECT_FALSE(has_player(*v));
    EXPECT_TRUE(avsim::players().empty());
    EXPECT_EQ(surface->current_frame()->first->width, 32u) << "the failure frame";
  }
}

TEST_F(VideoPlayer, AMissingFileFailsBeforeAnyPlayerIsMade) {
  const VideoRef v = make(MediaSource::file("/nonexistent/c.mp4"));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  play(*v);
  EXPECT_FALSE(pull(*v, *surface).wants_more);
  EXPECT_EQ(v->snapshot().error, "no such file: /nonexistent/c.mp4");
  EXPECT_EQ(avsim::players_made(), 0u);
}

TEST(VideoOrientation, QuarterTurnsAndFlipsArePackedAndAnythingElseIsTheIdentity) {
  struct Case {
    double a, b, c, d;
    uint32_t packed;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 0x01000001},          {0, 1, -1, 0, 0x00FF0100},
      {0, -1, 1, 0, 0x0001FF00},         {-1, 0, 0, -1, 0xFF0000FF},
      {-1, 0, 0, 1, 0x010000FF},         {0.9995, 0, 0, 1.0004, 0x01000001},
      {0.7, 0.7, -0.7, 0.7, 0x01000001}, {2, 0, 0, 2, 0x01000001},
      {1, 1, 0, 1, 0x01000001},          {0, 0, 0, 0, 0x01000001},
      {0, 0.9995, -1, 0, 0x00FF0100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(orientation_of(c.a, c.b, c.c, c.d), c.packed)
        << c.a << " " << c.b << " " << c.c << " " << c.d;
}

class VideoAudioUpkeep : public VideoPlayer {};

// The probe runs on the poster worker and the ticks come from the tick thread, so the test
// serves the main queue until they arrive; the player's clock moves only when the test steps it.
TEST_F(VideoAudioUpkeep, PlayingProbesThenTicksThePlayerUntilTheEndStopsTheTicker) {
  const VideoRef v = make(MediaSource::file(clip("speech.wav")), {}, true);
  host_at(1);
  play(*v);
  tick_audio(*v);
  EXPECT_EQ(avsim::players_made(), 0u) << "the metadata comes first";
  ASSERT_TRUE(base::testing::eventually([&] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(5));
    return avsim::players_made() == 1;
  })) << "the probe's tick makes the player";
  EXPECT_TRUE(ticker_running());
  const double duration = *v->snapshot().duration;
  ASSERT_GT(duration, 1.0);

  host_at(1.4);
  ASSERT_TRUE(base::testing::eventually([&] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(5));
    return v->snapshot().time > 0;
  }));
  const double player_time =
      os::avfoundation::time_get_seconds(avsim::players().front()->current_time());
  EXPECT_NEAR(player_time, 0.4, 1e-6) << "the player's clock is the host clock";
  EXPECT_EQ(v->snapshot().time, player_time) << "the position follows the player";

  host_at(1 + duration + 0.1);
  ASSERT_TRUE(base::testing::eventually([&] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(5));
    return v->snapshot().status == Status::Ended;
  }));
  EXPECT_EQ(v->snapshot().time, duration);
  ASSERT_TRUE(base::testing::eventually([&] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(5));
    return !ticker_running();
  })) << "nothing asks for more ticks";
}

TEST_F(VideoAudioUpkeep, APlayerReleasedOffTheMainThreadIsReleasedOnIt) {
  const VideoRef v = make(MediaSource::file(clip("clip.mp4")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  host_at(1);
  play(*v);
  pull(*v, *surface);
  ASSERT_EQ(avsim::players().size(), 1u);
  std::thread([&] {
    os::dispatch::sim::set_main_thread_override(false);
    std::lock_guard guard(v->slot_lock);
    release_player(v->slot);
  }).join();
  EXPECT_EQ(avsim::players().size(), 1u) << "kept until the main queue runs";
  EXPECT_EQ(os::dispatch::drain_main_queue(), 1u);
  EXPECT_TRUE(avsim::players().empty());
  EXPECT_EQ(avsim::released_off_main(), 0u);
}

}  // namespace video_player_test
}  // namespace quon::media::video::macos
