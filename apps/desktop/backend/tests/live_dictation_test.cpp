// One whole dictation through the live backend: the real engine and job, the stand-in speech
// model, speech from the simulated microphone and the simulated paste.
#include <gtest/gtest.h>

#include "apps/desktop/backend/tests/live_fixture.h"
#include "core/history.h"
#include "core/paste.h"
#include "core/telemetry.h"
#include "core/tests/instant_restore.h"
#include "os/cg/sim.h"

namespace vorlane::live {
namespace {

namespace sa = os::coreaudio::sim;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LiveDictation : public testing::LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    telemetry::reset_queue_for_testing();
    paste::set_restore_clock(vorlane::testing::instant_restore_clock());
    sa::add_input_device({.name = "Mic",
                          .channels = 1,
                          .sample_rate = 16000,
                          .format = os::coreaudio::SampleFormat::I16,
                          .block_frames = 320,
                          .pace = sa::Pace::realtime(8.0),
                          .source = sa::WavSource{fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" /
                                                  "stt" / "fixtures" / "speech.wav"}});
    sa::set_default_input("Mic");
    auto o = options();
    o.engine = {};  // the dictation engine itself
    start(std::move(o));
  }
  void TearDown() override {
    EXPECT_TRUE(paste::wait_for_restore(5s));
    LiveFixture::TearDown();
    paste::set_restore_clock(nullptr);
    telemetry::reset_queue_for_testing();
  }

  testing::ScopedEnv model_dir_{
      "VORLANE_PARAKEET_MODEL_DIR",
      (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()};
};

TEST_F(LiveDictation, EventsRunFromRecordingToPastedThenHistoryChanged) {
  EXPECT_EQ(backend_->engine_snapshot().status_text, "Pronto");
  ASSERT_TRUE(backend_->press_hotkey());
  ASSERT_TRUE(sa::wait_source_finished("Mic", 10s));
  ASSERT_TRUE(backend_->release_hotkey());

  // Snapshots up to the first one that is neither recording nor processing, then the history
  // notice. The model's run is the longest gap between two events: over a minute under TSan.
  std::vector<api::EngineSnapshot> snapshots;
  int levels = 0;
  auto next_non_level = [&]() -> std::optional<api::Event> {
    while (auto e = testing::next_event(watch_, 180s)) {
      if (!e->is<api::Event::Level>()) return e;
      ++levels;
    }
    return std::nullopt;
  };
  while (auto e = next_non_level()) {
    ASSERT_TRUE(e->is<api::Event::Snapshot>()) << "a history notice before the job ended";
    snapshots.push_back(e->as<api::Event::Snapshot>().snapshot);
    if (!snapshots.back().is_recording && !snapshots.back().is_processing) break;
  }
  ASSERT_GE(snapshots.size(), 3u);
  EXPECT_TRUE(snapshots.front().is_recording);
  EXPECT_EQ(snapshots.front().status_text, "Gravando…");
  EXPECT_TRUE(snapshots[1].is_processing);
  EXPECT_EQ(snapshots[1].status_text, "Transcrevendo…");
  ASSERT_EQ(snapshots.back().status_text, "Colado 25 caracteres");
  auto after = next_non_level();
  ASSERT_TRUE(after && after->is<api::Event::HistoryChanged>());
  EXPECT_GT(levels, 0);  // the recording's level reached the subscribers

  EXPECT_EQ(os::cg::sim::focused_app::document(), "hello world, it costs 10.");
  auto history = history::list_recent(1);
  ASSERT_TRUE(history && history->size() == 1u);
  EXPECT_EQ(history->front().text, "hello world, it costs 10.");
}

}  // namespace
}  // namespace vorlane::live
