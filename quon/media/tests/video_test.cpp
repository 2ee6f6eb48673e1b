// Video state and frame flow on the headless clock: frames decoded at the quantised position
// against ffmpeg's own extraction, the clock step's edge cases, failures, audio elements, wakes
// and posters.
#include "quon/media/video.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/eventually.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "quon/media/headless_clock.h"
#include "quon/media/tests/media_clips.h"
#include "quon/media/video_player.h"

namespace quon::media::video {
namespace {

using testing::clip;
using testing::max_difference;
using Status = Snapshot::Status;

PaintClock at(double t) {
  return PaintClock{t};
}

std::vector<uint8_t> shown(const NativeSurfaceState& s) {
  const auto f = s.current_frame();
  if (!f) return {};
  return std::get<CpuPlanes>(f->first->pixels).plane0;
}

TEST(VideoHeadless, EachFrameIsWhatFfmpegExtractsAtItsIndexThenTheVideoEnds) {
  for (const testing::VideoClip& c : testing::kVideoClips) {
    SCOPED_TRACE(c.file);
    const VideoRef v = make(MediaSource::file(clip(c.file)));
    auto surface = std::make_shared<NativeSurfaceState>(v);
    const auto expected = testing::ffmpeg_frames(clip(c.file), size_t(c.width) * c.height * 4);
    ASSERT_EQ(expected.size(), 60u);
    play(*v);
    for (uint64_t i = 0; i < 60; ++i) {
      SCOPED_TRACE(i);
      const Pulled p = pull_frame(*v, *surface, at(double(i) / 30), nullptr);
      EXPECT_TRUE(p.wants_more);
      ASSERT_EQ(v->snapshot().status, Status::Playing);
      const auto frame = surface->current_frame();
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->first->width, c.width);
      ASSERT_EQ(frame->first->height, c.height);
      // Both decode with libavcodec and convert with libswscale; 2 allows for rounding.
      EXPECT_LE(max_difference(shown(*surface), expected[i]), 2);
    }
    const Snapshot s = v->snapshot();
    EXPECT_EQ(s.size, (std::pair{c.width, c.height}));
    EXPECT_NEAR(*s.duration, 2.0, 1e-9);
    const Pulled end = pull_frame(*v, *surface, at(2.5), nullptr);
    EXPECT_FALSE(end.wants_more);
    EXPECT_EQ(v->snapshot().status, Status::Ended);
    EXPECT_EQ(v->snapshot().time, 2.0);
  }
}

TEST(VideoHeadless, APulledIndexIsDecodedOnceAndTheSerialMovesOnlyWithANewFrame) {
  const VideoRef v = make(MediaSource::file(clip("clip.mp4")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  seek(*v, 0.5);
  pull_frame(*v, *surface, at(0), nullptr);
  const uint64_t serial = surface->current_frame()->first->frame_serial;
  const auto first = surface->current_frame()->first;
  seek(*v, 0.5 + 0.01);  // inside the same frame interval
  pull_frame(*v, *surface, at(0.1), nullptr);
  EXPECT_EQ(surface->current_frame()->first, first) << "no second decode";
  seek(*v, 0.6);
  pull_frame(*v, *surface, at(0.2), nullptr);
  EXPECT_EQ(surface->current_frame()->first->frame_serial, serial + 1);
  EXPECT_LE(
      max_difference(shown(*surface), testing::ffmpeg_frames(clip("clip.mp4"), 160 * 90 * 4)[18]),
      2);
}

TEST(VideoClock, StepsAnchorSeekLoopAndEnd) {
  struct Case {
    const char* name;
    double duration;
    bool looping;
    std::optional<double> seek;
    std::vector<double> times;
    double position;
    bool ended;
  };
  const Case cases[] = {
      {"plays from the first step's anchor", 2, false, {}, {1, 1.5}, 0.5, false},
      {"a clock that runs back re-anchors", 2, false, {}, {1, 1.5, 0.2, 0.4}, 0.7, false},
      {"loops by the remainder", 2, true, {}, {0, 2.5}, 0.5, false},
      {"a looping video of no duration ends", 0, true, {}, {0, 1}, 0, true},
      {"a seek beyond the end lands on it", 2, false, 5.0, {0}, 2, true},
      {"stops at the end", 2, false, {}, {0, 3}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackState s;
    s.meta = MediaMeta{c.duration, 1.0 / 30, std::nullopt};
    s.playing = true;
    s.looping = c.looping;
    s.pending_seek = c.seek;
    for (double t : c.times)
      clock_step(s, t);
    EXPECT_NEAR(s.position, c.position, 1e-12);
    EXPECT_EQ(s.ended, c.ended);
    EXPECT_EQ(s.playing, !c.ended);
  }
}

TEST(VideoClock, FrameIndicesAreQuantisedWithinTheDuration) {
  struct Case {
    double duration, interval, t;
    uint64_t index;
  };
  const Case cases[] = {
      {2, 1.0 / 30, 0, 0},  {2, 1.0 / 30, 0.1, 3},  // 0.1 · 30 = 2.9999…: 1e-6 helps
      {2, 1.0 / 30, 2, 59}, {2, 1.0 / 30, 5, 59},  {0.01, 1.0 / 30, 0.005, 0}, {2, 1.0 / 30, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_index(MediaMeta{c.duration, c.interval, {}}, c.t), c.index) << c.t;
}

TEST(VideoFailures, TheFirstMessageStaysAndTheGreyFrameIsShownOnce) {
  const VideoRef v = make(MediaSource::file("/nonexistent/a.mp4"));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  play(*v);
  const Pulled p = pull_frame(*v, *surface, at(0), nullptr);
  EXPECT_FALSE(p.wants_more);
  const Snapshot s = v->snapshot();
  EXPECT_EQ(s.status, Status::Failed);
  EXPECT_EQ(s.error, "no such file: /nonexistent/a.mp4");
  const auto frame = surface->current_frame()->first;
  EXPECT_EQ(frame->width, 32u);
  EXPECT_EQ(frame->height, 18u);
  EXPECT_EQ(frame->frame_serial, ~uint64_t{0});
  EXPECT_TRUE(frame->bt709_matrix);
  EXPECT_EQ(std::get<CpuPlanes>(frame->pixels).plane0[0], 0x46);
  {
    std::lock_guard guard(v->state_lock);
    v->state.fail("later");
  }
  pull_frame(*v, *surface, at(1), nullptr);
  EXPECT_EQ(v->snapshot().error, "no such file: /nonexistent/a.mp4");
  EXPECT_EQ(surface->current_frame()->first, frame) << "shown once";
}

TEST(VideoAudio, AnAudioElementGetsNoFramesAndIsSteppedByTheHeadlessClock) {
  const VideoRef v = make(MediaSource::file(clip("speech.wav")), {}, true);
  auto surface = std::make_shared<NativeSurfaceState>(v);
  EXPECT_FALSE(pull_frame(*v, *surface, at(0), nullptr).wants_more);
  EXPECT_FALSE(surface->current_frame());
  EXPECT_EQ(v->snapshot().status, Status::Ready);
  EXPECT_TRUE(v->snapshot().audio);
  play(*v);
  headless_frame(1.0);
  headless_frame(1.25);
  EXPECT_NEAR(v->snapshot().time, 0.25, 1e-12);
  headless_frame(60);
  EXPECT_EQ(v->snapshot().status, Status::Ended);
}

TEST(VideoWakes, EachWindowIsRegisteredOnceAndWokenOncePerGeneration) {
  const VideoRef v = make(MediaSource::file("/nonexistent/b.mp4"));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  int a_calls = 0, b_calls = 0;
  auto a = element::live::Wake::make([&] { ++a_calls; });
  auto b = element::live::Wake::make([&] { ++b_calls; });
  pull_frame(*v, *surface, at(0), a);
  pull_frame(*v, *surface, at(0), b);
  pull_frame(*v, *surface, at(0), a);
  EXPECT_EQ(v->wakes.size(), 2u);
  int changes = 0;
  set_on_change(*v, [&] { ++changes; });
  set_muted(*v, true);
  v->changed(true);  // the same generation again
  EXPECT_EQ(a_calls, 1);
  EXPECT_EQ(b_calls, 1);
  EXPECT_EQ(changes, 1);
  a->take_pending();
  set_muted(*v, false);
  EXPECT_EQ(a_calls, 2);
  EXPECT_EQ(b_calls, 1) << "b has not refreshed since its wake";
}

class VideoPosters : public ::testing::Test {
 protected:
  void SetUp() override { os::dispatch::sim::set_main_thread_override(true); }
  void TearDown() override { os::dispatch::sim::reset(); }
};

TEST_F(VideoPosters, APausedVideoShowsThePosterAtItsPositionAndLoadsItsMetadata) {
  const VideoRef v = make(MediaSource::file(clip("rotated.mp4")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  seek(*v, 1.0);
  const auto clock = PaintClock{std::chrono::steady_clock::now()};
  EXPECT_FALSE(pull_frame(*v, *surface, clock, nullptr).wants_more);
  ASSERT_TRUE(base::testing::eventually([&] {
    pull_frame(*v, *surface, clock, nullptr);
    return surface->current_frame().has_value();
  }));
  EXPECT_EQ(v->snapshot().status, Status::Ready);
  EXPECT_EQ(v->snapshot().size, (std::pair{90u, 160u}));
  EXPECT_LE(max_difference(shown(*surface),
                           testing::ffmpeg_frames(clip("rotated.mp4"), 90 * 160 * 4)[30]),
            2);
}

TEST_F(VideoPosters, AnAudioProbeLoadsTheDurationAndNoFrame) {
  const VideoRef v = make(MediaSource::file(clip("speech.opus")), {}, true);
  {
    std::lock_guard slot(v->slot_lock);
    std::lock_guard state(v->state_lock);
    EXPECT_FALSE(macos::ensure_player(*v, v->slot, v->state)) << "asks for the probe";
  }
  ASSERT_TRUE(base::testing::eventually([&] {
    os::dispatch::drain_main_queue();
    return v->snapshot().status != Status::Loading;
  }));
  EXPECT_EQ(v->snapshot().status, Status::Ready);
  EXPECT_GT(*v->snapshot().duration, 1.0);
}

TEST_F(VideoPosters, AVideoThatCannotOpenFailsWithTheOpeningsMessage) {
  const VideoRef v = make(MediaSource::file(clip("speech.wav")));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  const auto clock = PaintClock{std::chrono::steady_clock::now()};
  ASSERT_TRUE(base::testing::eventually([&] {
    pull_frame(*v, *surface, clock, nullptr);
    return v->snapshot().status == Status::Failed;
  }));
  EXPECT_EQ(v->snapshot().error, "no playable video track");
}

}  // namespace
}  // namespace quon::media::video
