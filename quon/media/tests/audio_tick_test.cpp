// The audio tick thread: started by a tick that must come back, stopped once a round of ticks
// finds nothing to do, and never waiting behind a held slot.
#include "quon/media/audio_tick.h"

#include <gtest/gtest.h>

#include "base/testing/eventually.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "quon/media/video.h"

namespace quon::media::video::macos {
namespace {

class AudioTick : public ::testing::Test {
 protected:
  void SetUp() override { os::dispatch::sim::set_main_thread_override(true); }
  void TearDown() override { os::dispatch::sim::reset(); }
};

TEST_F(AudioTick, ABusySlotKeepsTheTickerGoingUntilATickFindsNothingToDo) {
  const VideoRef v = make(MediaSource::file("/nonexistent/a.ogg"), {}, true);
  std::unique_lock held(v->slot_lock);  // a paint or a decoder holds the slot
  tick_audio(*v);
  EXPECT_TRUE(ticker_running()) << "the busy slot asks for another tick";
  held.unlock();
  // The thread posts tick_all to the main queue every 50 ms; the slot is free now, the video
  // needs nothing, and the thread ends.
  EXPECT_TRUE(base::testing::eventually([&] {
    os::dispatch::pump_main_queue(std::chrono::milliseconds(10));
    return !ticker_running();
  }));
}

TEST_F(AudioTick, TickOneOffTheMainThreadAsksForNothing) {
  const VideoRef v = make(MediaSource::file("/nonexistent/b.ogg"), {}, true);
  os::dispatch::sim::set_main_thread_override(false);
  std::unique_lock held(v->slot_lock);
  EXPECT_FALSE(tick_one(*v));
}

}  // namespace
}  // namespace quon::media::video::macos
