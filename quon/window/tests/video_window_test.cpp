// A view showing two playing videos and an audio element, in a window on the simulated desktop
// with real-time playback on: every presented frame holds a picture of the clips (against
// ffmpeg's own conversion, turned as ffmpeg turns it) never ahead of the painted frame's display
// time, new ones keep coming, goldens pin two of them, and the audio element's position follows
// its player.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "base/testing/eventually.h"
#include "os/avfoundation/sim.h"
#include "os/cv/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/gpu/testing/golden.h"
#include "quon/media/audio_tick.h"
#include "quon/media/native_surface.h"
#include "quon/media/playback.h"
#include "quon/media/tests/media_clips.h"
#include "quon/media/video.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/host.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace video_window_test {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace video = media::video;

struct Media {
  std::shared_ptr<media::NativeSurfaceState> plain, rotated, audio;
};

El media_view(const Media& m, runtime::Cx&) {
  return el::row()
      .key("root")
      .size(260, 160)
      .bg({1, 1, 1, 1})
      .child(El().key("plain").size(160, 90).native_surface(m.plain))
      .child(El().key("rotated").size(90, 160).native_surface(m.rotated))
      .child(El().key("audio").size(10, 10).native_surface(m.audio));
}

// ffmpeg's own conversion of every frame of a clip, turned as its display matrix says, to
// R'G'B' in 0..1: single-precision planar output with nearest chroma, the path the surface
// shader's tests measured swscale on (within 0.9985/255 of the published BT.601 matrix).
std::vector<std::vector<float>> ffmpeg_rgb(const std::filesystem::path& file, size_t pixels) {
  const std::string out = media::testing::run(fmt::format(
      "/usr/bin/ffmpeg -v error -i '{}' -vf "
      "scale=in_color_matrix=bt601:in_range=tv:flags=neighbor+accurate_rnd+full_chroma_int+"
      "bitexact -f rawvideo -pix_fmt gbrpf32le -",
      file.string()));
  const size_t frame_bytes = pixels * 3 * sizeof(float);
  std::vector<std::vector<float>> frames;
  for (size_t at = 0; at + frame_bytes <= out.size(); at += frame_bytes) {
    std::vector<float> planes(pixels * 3);
    std::memcpy(planes.data(), out.data() + at, frame_bytes);
    frames.push_back(std::move(planes));
  }
  return frames;
}

// The largest difference of the w × h region at (x, y) of a 260-pixel-wide RGBA frame from
// 255 times an oracle frame (planes G, B, R).
double region_difference(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, const std::vector<float>& oracle) {
  const size_t n = size_t(w) * h;
  double worst = 0;
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      const uint8_t* p = &frame[(size_t(y + j) * 260 + x + i) * 4];
      const size_t at = size_t(j) * w + i;
      const float rgb[3] = {oracle[2 * n + at], oracle[at], oracle[n + at]};
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(double(p[k]) - 255.0 * std::clamp(rgb[k], 0.0f, 1.0f)));
    }
  return worst;
}

bool probe_done(video::Shared& v) {
  std::lock_guard slot(v.slot_lock);
  std::lock_guard posters(v.slot.posters->lock);
  return !v.slot.posters->running;
}

TEST(VideoWindow, PlayingVideosShowNewFramesAndAnAudioElementFollowsItsPlayer) {
  os::sim::reset();
  os::avfoundation::sim::reset();
  os::cv::sim::set_stepped(true);
  sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 1}});
  const auto t0 = sim::now();
  // Each refresh moves the host clock, which the players run on, with the window's clock.
  for (auto t = 16'666'667ns; t < 1200ms; t += 16'666'667ns)
    sim::run_at(t0 + t, [] {
      os::cv::sim::advance_host_time(16'666'667);
      os::cv::sim::step(1);
    });

  const auto plain_frames = ffmpeg_rgb(media::testing::clip("clip.mp4"), 160 * 90);
  const auto rotated_frames = ffmpeg_rgb(media::testing::clip("rotated.mp4"), 90 * 160);
  ASSERT_EQ(plain_frames.size(), 60u);
  ASSERT_EQ(rotated_frames.size(), 60u);

  const video::VideoRef plain =
      video::make(media::MediaSource::file(media::testing::clip("clip.mp4")));
  const video::VideoRef rotated =
      video::make(media::MediaSource::file(media::testing::clip("rotated.mp4")));
  const video::VideoRef audio =
      video::make(media::MediaSource::file(media::testing::clip("speech.wav")), {}, true);
  for (const auto& v : {plain, rotated, audio})
    video::play(*v);
  // As the application runner does for a windowed run: the switch-on probes each medium.
  video::enable_playback();
  for (const auto& v : {plain, rotated, audio})
    ASSERT_TRUE(base::testing::eventually([&] { return probe_done(*v); }));

  Media m{std::make_shared<media::NativeSurfaceState>(plain),
          std::make_shared<media::NativeSurfaceState>(rotated),
          std::make_shared<media::NativeSurfaceState>(audio)};
  runtime::Runtime<Media> core(runtime::testing::shared_text(), m, media_view, false, 260, 160, 1);
  // A windowed run, as the application's start-up makes it: the paint clock is real time.
  runtime::host::start_live(core, {});

  struct Seen {
    std::vector<uint8_t> frame;
    double plain_time, audio_time, audio_player_time;
  };
  std::vector<Seen> seen;
  WindowSettings settings;
  settings.key = "main";
  settings.requested_inner_size = {260, 160};
  settings.frame_tap = [&](const FrameEvent& e) {
    if (e.kind != FrameEvent::Kind::Presented) return;
    Seen s{sim::window(1)->frame, plain->snapshot().time, audio->snapshot().time, -1};
    for (const auto& p : os::avfoundation::sim::players())
      if (p->current_item()->asset()->location().ends_with("speech.wav"))
        s.audio_player_time = os::avfoundation::time_get_seconds(p->current_time());
    seen.push_back(std::move(s));
  };
  testing::run_window(core, settings);

  EXPECT_EQ(m.plain->error(), std::nullopt);
  EXPECT_EQ(m.rotated->error(), std::nullopt);
  ASSERT_GE(seen.size(), 60u) << "a frame for each refresh while the videos play";
  // The players started at the first paint and every refresh moves the host clock by 1/60 s,
  // so the display times are whole sixtieths; odd ones fall mid-frame of the 30 fps clips.
  // The built-in backend hands a frame to the window when a later poll finds its work done, so
  // the picture a presented frame shows may be that of a refresh or two before.
  std::map<size_t, const Seen*> by_index;
  double worst = 0;
  size_t previous = 0;
  for (const Seen& s : seen) {
    // Under load the first present can be reported before the simulated window holds pixels.
    if (s.frame.empty()) continue;
    ASSERT_EQ(s.frame.size(), size_t(260) * 160 * 4);
    const long tick = std::lround(s.plain_time * 60);
    // The paint instant precedes the host clock's reading by the paint's own run time, which is
    // real time and grows with the machine's load: within half a refresh, the time still names
    // its refresh.
    ASSERT_LT(std::abs(s.plain_time - tick / 60.0), 0.5 / 60) << s.plain_time;
    const size_t clock_index = std::min(size_t(std::max(tick, 0L) / 2), size_t(59));
    // The frame of the clips that the window shows: the best match at or before the clock's.
    double best = 1e9;
    size_t index = 0;
    for (size_t i = clock_index >= 3 ? clock_index - 3 : 0; i <= clock_index; ++i) {
      const double d = std::max(region_difference(s.frame, 0, 0, 160, 90, plain_frames[i]),
                                region_difference(s.frame, 160, 0, 90, 160, rotated_frames[i]));
      if (d < best) best = d, index = i;
    }
    if (by_index.empty() && best > 1.5) continue;  // nothing of the videos reached it yet
    worst = std::max(worst, best);
    EXPECT_GE(index, previous) << "never back in time";
    previous = index;
    by_index.emplace(index, &s);
  }
  // The window's pixels are the shader's conversion of the '420v' planes (within 1e-5 of the
  // published matrices), sRGB-encoded to 8 bits (half a step); swscale is within 0.9985/255 of
  // the same matrices: 1.5 bounds the two.
  EXPECT_LE(worst, 1.5);
  EXPECT_GE(by_index.size(), 30u) << "new frames kept coming";
  EXPECT_GE(by_index.rbegin()->first, 34u);
  // The frames shown from 0.5 s and from 1 s, pinned.
  for (const auto& [index, name] :
       {std::pair{size_t(15), "video_at_0_5s"}, std::pair{size_t(30), "video_at_1s"}}) {
    ASSERT_TRUE(by_index.count(index)) << index;
    gpu::testing::expect_golden({260, 160, by_index[index]->frame},
                                std::string(VORLANE_SOURCE_DIR) + "/quon/window/tests/goldens",
                                name);
  }

  // The audio element is painted (without a picture) in every frame, and each paint steps its
  // player: its position is the player's time, which moves with the host clock.
  size_t followed = 0;
  for (const Seen& s : seen) {
    if (s.audio_player_time < 0) continue;
    EXPECT_NEAR(s.audio_time, s.audio_player_time, 1e-6);
    ++followed;
  }
  EXPECT_GE(followed, 60u);
  EXPECT_NEAR(seen.back().audio_time - seen[seen.size() - 31].audio_time, 0.5, 1e-6)
      << "30 refreshes of 1/60 s";
  EXPECT_EQ(audio->snapshot().status, video::Snapshot::Status::Playing);
  // The audio tick thread stops once a tick finds nothing playing; none of its ticks may reach
  // the main queue after the desktop is gone.
  for (const auto& v : {plain, rotated, audio})
    video::pause(*v);
  EXPECT_TRUE(base::testing::eventually([] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(5));
    return !video::macos::ticker_running();
  }));
  os::avfoundation::sim::reset();
  os::sim::reset();
}

}  // namespace video_window_test
}  // namespace quon::window
