// A view showing a video, run headless through the frame turn: every frame the paint pulls is
// what ffmpeg extracts at that index, and the video's snapshots read Playing, then Ended.
#include <gtest/gtest.h>

#include "quon/media/tests/media_clips.h"
#include "quon/media/video.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

namespace video = media::video;

struct Screen {
  std::shared_ptr<media::NativeSurfaceState> surface;
};

El screen_view(const Screen& s, Cx&) {
  return el::col().key("root").child(
      el::col().key("video").size(160, 160).native_surface(s.surface));
}

TEST(VideoHeadlessRun, TheTurnPaintsEachFrameOfTheClipThenTheVideoEnds) {
  for (const media::testing::VideoClip& c : media::testing::kVideoClips) {
    SCOPED_TRACE(c.file);
    const auto file = media::testing::clip(c.file);
    const auto expected = media::testing::ffmpeg_frames(file, size_t(c.width) * c.height * 4);
    ASSERT_EQ(expected.size(), 60u);
    const video::VideoRef v = video::make(media::MediaSource::file(file));
    auto surface = std::make_shared<media::NativeSurfaceState>(v);
    Runtime<Screen> rt(testing::shared_text(), Screen{surface}, screen_view, true, 400, 300, 1);
    video::play(*v);
    // The first pull anchors the clock; turn k shows the frame at (k − 1) / 30 s.
    for (size_t k = 1; k <= 60; ++k) {
      SCOPED_TRACE(k);
      frame::run(rt, 0, 1.0 / 30);
      ASSERT_EQ(rt.paint_state.surface_draws.size(), 1u);
      EXPECT_TRUE(rt.paint_state.video_running);
      EXPECT_EQ(v->snapshot().status, video::Snapshot::Status::Playing);
      const auto frame = surface->current_frame();
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->first->width, c.width);
      ASSERT_EQ(frame->first->height, c.height);
      const auto& shown = std::get<media::CpuPlanes>(frame->first->pixels).plane0;
      // Both sides decode with libavcodec and convert with libswscale; 2 allows for rounding.
      EXPECT_LE(media::testing::max_difference(shown, expected[k - 1]), 2);
    }
    frame::run(rt, 0, 1.0 / 30);
    EXPECT_EQ(v->snapshot().status, video::Snapshot::Status::Ended);
    // The end moved the generation, which asks for one more frame; after it nothing moves.
    frame::run(rt, 0, 1.0 / 30);
    EXPECT_FALSE(rt.paint_state.video_running);
  }
}

}  // namespace
}  // namespace quon::runtime
