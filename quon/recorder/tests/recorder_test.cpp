// Recorders stepped on the thread's virtual clock: the simulated microphone's loss and WAV file
// (sox reads it), the level meter against sox's own statistics, and the last reference's drop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/testing/command_output.h"
#include "base/testing/temp_dir.h"
#include "quon/media/headless_clock.h"
#include "quon/recorder/headless.h"
#include "quon/recorder/recorder.h"
#include "quon/recorder/wav.h"

namespace quon::recorder {
namespace {

namespace fs = std::filesystem;

using base::testing::command_output;

std::string soxi(const char* flag, const fs::path& file) {
  std::string s = command_output(std::string("soxi ") + flag + " '" + file.string() + "' 2>&1");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// A value from `sox FILE -n stat`, e.g. "RMS     amplitude".
double sox_stat(const fs::path& file, const std::string& name) {
  const std::string out = command_output("sox '" + file.string() + "' -n stat 2>&1");
  const size_t at = out.find(name);
  if (at == std::string::npos) return NAN;
  return std::stod(out.substr(out.find(':', at) + 1));
}

// Steps the thread's clock as the runtime does, one frame at a time.
void frame(double t) {
  media::video::headless_frame(t);
  headless_frame();
}

struct Clocked : ::testing::Test {
  base::testing::TempDir dir;
  void SetUp() override { media::video::headless_reset(); }
};

TEST_F(Clocked, TheMicrophoneGoesAwayAtItsLossTimeAndTheWavHoldsExactlyThatMuch) {
  const fs::path wav = dir / "lost.wav";
  auto rec = Recorder::simulated({2.0, Tone{}, 48000, wav});
  int calls = 0;
  Status seen = Status::Idle;
  // The callback runs outside the recorder's locks: it may read the recorder again.
  rec.on_change([&] {
    ++calls;
    seen = rec.status();
  });
  uint64_t i = 0;
  for (; i < 120; ++i)
    frame(double(i) / 60);
  EXPECT_EQ(rec.status(), Status::Recording);
  EXPECT_GT(rec.levels().mean_db, -160) << "the tone was metered before the loss";
  EXPECT_GT(rec.level(), 0);
  frame(double(i++) / 60);  // 2.0 s
  EXPECT_EQ(rec.status(), Status::Interrupted);
  for (; i < 240; ++i)
    frame(double(i) / 60);
  EXPECT_EQ(rec.status(), Status::Interrupted);
  EXPECT_EQ(rec.message(), "the microphone went away");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, Status::Interrupted);
  EXPECT_EQ(rec.level(), 0);
  EXPECT_EQ(rec.levels(), (Levels{-160, -160}));
  ASSERT_TRUE(rec.result());
  EXPECT_EQ(rec.result()->first, wav);
  EXPECT_DOUBLE_EQ(rec.result()->second, 2.0);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 2.0);
  // sox, not our reader, judges the file.
  EXPECT_EQ(fs::file_size(wav), 192044u);
  EXPECT_EQ(soxi("-s", wav), "96000");
  EXPECT_EQ(soxi("-c", wav), "1");
  EXPECT_EQ(soxi("-b", wav), "16");
  EXPECT_EQ(soxi("-r", wav), "48000");
  // The tone peaks at 0.3 of full scale.
  EXPECT_NEAR(sox_stat(wav, "Maximum amplitude"), 0.3, 0.001);
}

TEST_F(Clocked, LevelsOfASineAndOfSilenceAgreeWithSox) {
  // A 1 kHz sine fills every 10 ms chunk with whole periods: its mean square is 0.5 (−3.01 dB)
  // and its peak full scale. Against sox's statistics of the same signal written at 16 bits;
  // 0.01 dB covers the 16-bit quantisation (under 0.001 dB at full scale) and the smoothing's
  // residue after one second (e^(−33)).
  const Signal sine = Sine{1000, 1};
  const fs::path probe = dir / "sine.wav";
  ASSERT_TRUE(write_wav(probe, sine, 48000, 48000));
  const double rms_db = 20 * std::log10(sox_stat(probe, "RMS     amplitude"));
  const double peak_db = 20 * std::log10(sox_stat(probe, "Maximum amplitude"));
  ASSERT_NEAR(rms_db, -3.0103, 0.01) << "sox's reading of a unit sine";

  auto loud = Recorder::simulated({std::nullopt, sine, 48000, dir / "loud.wav"});
  auto quiet = Recorder::simulated({std::nullopt, Silence{}, 48000, dir / "quiet.wav"});
  for (int i = 0; i <= 60; ++i)
    frame(i / 60.0);
  EXPECT_NEAR(loud.levels().mean_db, rms_db, 0.01);
  EXPECT_NEAR(loud.levels().peak_db, peak_db, 0.01);
  EXPECT_NEAR(loud.level(), (-3.0103 + 60) / 60, 0.001);
  EXPECT_EQ(quiet.levels(), (Levels{-160, -160}));
  EXPECT_EQ(quiet.level(), 0);
}

TEST_F(Clocked, AFullScaleSquareMetersZeroDecibels) {
  // Mean square 1 and peak 1: 0 dB for both, reached within rounding once the smoothing has
  // settled (its residue after 3 s is e^(-100)), and a fresh recorder reads as silence.
  auto square = std::make_shared<const std::vector<float>>(std::vector<float>{1, -1});
  auto rec = Recorder::simulated({std::nullopt, Samples{square}, 8000, dir / "square.wav"});
  EXPECT_EQ(rec.levels(), (Levels{-160, -160}));
  for (int i = 0; i <= 180; ++i)
    frame(i / 60.0);
  EXPECT_NEAR(rec.levels().mean_db, 0, 1e-9);
  EXPECT_EQ(rec.levels().peak_db, 0);
  EXPECT_NEAR(rec.level(), 1, 1e-9);
}

TEST_F(Clocked, ChunksAreTenMillisecondsAndOneSampleBelowTwoHundredHertz) {
  struct Case {
    uint32_t rate;
    uint64_t metered;  // after 0.1 s
  };
  for (const Case c : {Case{150, 15}, Case{199, 19}, Case{250, 24}, Case{48000, 4800}}) {
    media::video::headless_reset();
    auto rec = Recorder::simulated({std::nullopt, Silence{}, c.rate, dir / "chunks.wav"});
    frame(0.1);
    EXPECT_EQ(rec.shared()->state.metered, c.metered) << c.rate;
  }
}

TEST_F(Clocked, AFarJumpMetersOnlyTheLastTenSeconds) {
  // At 100 Hz, a burst of full scale in the samples of [from, to); a single frame jumps to
  // 100 s. A burst that was metered leaves its fall (τ 0.3 s) above −160 dB at 100 s.
  struct Case {
    uint64_t from, to;
    bool heard;
  };
  for (const Case c : {Case{8000, 8990, false}, Case{9000, 9050, true}}) {
    auto samples = std::make_shared<std::vector<float>>(10001, 0.0f);
    for (uint64_t i = c.from; i < c.to; ++i)
      (*samples)[i] = 1;
    media::video::headless_reset();
    auto rec = Recorder::simulated({std::nullopt, Samples{samples}, 100, dir / "jump.wav"});
    frame(100);
    EXPECT_EQ(rec.shared()->state.metered, 10000u);
    EXPECT_EQ(rec.levels().mean_db > -160, c.heard) << c.from << ": " << rec.levels().mean_db;
  }
}

TEST_F(Clocked, ResetCarriesElapsedAcrossTheClocksRestart) {
  frame(5);
  auto rec = Recorder::simulated({std::nullopt, Silence{}, 100, dir / "reset.wav"});
  frame(5.5);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 0.5);
  headless_reset();
  media::video::headless_reset();
  frame(0.25);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 0.75);
  // Paused, the clock does not count; resumed, it counts from the next frame.
  rec.pause();
  frame(3);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 0.75);
  rec.resume();
  frame(3.5);
  frame(4);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 1.25);
  // A clock that went back behind the anchor re-anchors there, losing nothing.
  frame(1);
  frame(1.5);
  EXPECT_DOUBLE_EQ(rec.elapsed(), 1.75);
}

TEST_F(Clocked, TheLastReferenceWritesAnActiveRecordingOfItsElapsedLength) {
  struct Case {
    std::optional<double> loss;
    bool pause;
    double until;
    std::string samples;
  };
  const Case cases[] = {
      {std::nullopt, false, 0.5, "4000"},
      {std::nullopt, true, 0.75, "6000"},  // paused counts as active
      {0.6, false, 0.5, "4000"},
  };
  int k = 0;
  for (const Case& c : cases) {
    media::video::headless_reset();
    const fs::path wav = dir / ("dropped" + std::to_string(k++) + ".wav");
    {
      auto rec = Recorder::simulated({c.loss, Tone{}, 8000, wav});
      frame(c.until);
      if (c.pause) rec.pause();
    }
    EXPECT_EQ(soxi("-s", wav), c.samples) << wav;
  }
  // A recorder that lost its microphone writes nothing more when it goes.
  const fs::path lost = dir / "lost_then_dropped.wav";
  media::video::headless_reset();
  {
    auto rec = Recorder::simulated({0.25, Silence{}, 8000, lost});
    frame(0.3);
    ASSERT_EQ(rec.status(), Status::Interrupted);
    fs::remove(lost);
  }
  EXPECT_FALSE(fs::exists(lost));
}

TEST_F(Clocked, AWavThatCannotBeWrittenFailsTheRecording) {
  auto rec = Recorder::simulated({0.1, Tone{}, 8000, dir / "missing" / "x.wav"});
  int calls = 0;
  rec.on_change([&] { ++calls; });
  frame(0.2);
  EXPECT_EQ(rec.status(), Status::Failed);
  EXPECT_EQ(rec.message(), "couldn't write " + (dir / "missing" / "x.wav").string() +
                               ": No such file or directory");
  EXPECT_FALSE(rec.result());
  EXPECT_EQ(calls, 1);
}

TEST(WriteWav, TheHeaderAndTheLimit) {
  const std::string h = wav_header(48000, 3);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(uint8_t(h[4]), 42);  // 36 + 6
  EXPECT_EQ(h.substr(36, 4), "data");
  const base::testing::TempDir dir;
  const auto too_long = write_wav(dir / "long.wav", Silence{}, 48000, 2147483630);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the recording is too long for a WAV file");
  EXPECT_FALSE(fs::exists(dir / "long.wav"));
  // Samples are clamped and rounded half away from zero; not-a-number is silence.
  auto values =
      std::make_shared<std::vector<float>>(std::vector<float>{2.0f, -2.0f, 0.5f, -0.5f, NAN, 0});
  ASSERT_TRUE(write_wav(dir / "v.wav", Samples{values}, 8000, 6));
  std::istringstream dump(
      command_output("sox '" + (dir / "v.wav").string() + "' -t s16 - | od -An -td2"));
  std::vector<int> got;
  for (int v; dump >> v;)
    got.push_back(v);
  EXPECT_EQ(got, (std::vector<int>{32767, -32767, 16384, -16384, 0, 0}));
}

TEST(StopCapture, AnsweredGoneAndSilentCaptureThreads) {
  {
    auto [tx, rx] = base::channel<StopCommand>();
    std::thread capture([rx = std::move(rx)]() mutable {
      if (auto c = rx.recv()) (void)std::move(*c->reply).send(true);
    });
    EXPECT_EQ(stop_capture(tx), std::nullopt);
    capture.join();
  }
  {
    auto [tx, rx] = base::channel<StopCommand>();
    rx.close();
    EXPECT_EQ(stop_capture(tx), "the recording already ended");
  }
  {
    auto [tx, rx] = base::channel<StopCommand>();  // told, never answers
    EXPECT_EQ(stop_capture(tx, std::chrono::milliseconds(1)), "the recorder didn't stop");
  }
}

}  // namespace
}  // namespace quon::recorder
