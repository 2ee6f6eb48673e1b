// An audio element on a real audio device: a private PulseAudio server's null sink is the
// PortAudio host's default output, parec records the sink's monitor, and scipy finds the source
// in the recording by normalised cross-correlation. PulseAudio's own player (paplay), recorded
// the same way, is the reference for how well the chain can keep the signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "os/coreaudio/host.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "os/tests/coreaudio/pulse_server.h"
#include "quon/media/audio_tick.h"
#include "quon/media/native_surface.h"
#include "quon/media/tests/oracle.h"
#include "quon/media/video.h"

namespace quon::media::video {
namespace audio_device_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Status = Snapshot::Status;

constexpr int kRate = 48000;
constexpr double kSeconds = 2.0;
constexpr int kPieces = 4;
constexpr size_t kFrameBytes = 4;  // the recording's f32 mono

// parec recording the null sink's monitor at 48 kHz mono f32 into a file, until stopped.
class MonitorRecording {
 public:
  explicit MonitorRecording(fs::path file) : file_(std::move(file)) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      execlp("parec", "parec", "-d", "vout.monitor", "--rate=48000", "--channels=1",
             "--format=float32le", "--latency-msec=20", nullptr);
      _exit(127);
    }
  }
  ~MonitorRecording() { stop(); }
  // Waits until the server lists the recording stream.
  bool connected() const {
    return base::testing::eventually(
        [] { return !testing::run("pactl list short source-outputs").empty(); });
  }
  size_t frames() const {
    std::error_code e;
    const auto n = fs::file_size(file_, e);
    return e ? 0 : size_t(n) / kFrameBytes;
  }
  // Waits until `more` frames were written after the present ones.
  bool record_on(size_t more) const {
    const size_t target = frames() + more;
    return base::testing::eventually([&] { return frames() >= target; });
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  const fs::path& file() const { return file_; }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

struct Piece {
  long lag = 0;  // the recording sample where the source begins, as seen by this piece
  double peak = 0;
};

// The monitor misses the first tens of milliseconds of a new stream (paplay's too), so the
// pieces leave out the source's first 0.1 s.
std::vector<Piece> find_pieces(const fs::path& source, const fs::path& recording) {
  const std::string out = testing::run(
      "/usr/bin/python3 " VORLANE_SOURCE_DIR "/quon/media/tests/xcorr_reference.py '" +
      source.string() + "' '" + recording.string() + "' " + std::to_string(kPieces) + " 0.1");
  std::vector<Piece> pieces;
  std::istringstream in(out);
  Piece p;
  while (in >> p.lag >> p.peak)
    pieces.push_back(p);
  return pieces;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

class AudioOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pulseaudio", "parec", "paplay", "pactl", "sox"})
      if (!testing::have_program(program)) GTEST_SKIP() << program << " is not installed";
    if (auto problem = server_.start(); !problem.empty()) GTEST_SKIP() << problem;
    os::coreaudio::select_host(os::coreaudio::HostKind::PortAudio);
    os::dispatch::sim::set_main_thread_override(true);
    // Noise band-limited to 3 kHz (a sharp, unambiguous correlation peak), repeatable (-R).
    const std::string made = "sox -R -n -r 48000 -c 1 -b 16 '" + source_.string() +
                             "' synth 2 whitenoise lowpass 3000 gain -6 >/dev/null 2>&1";
    ASSERT_EQ(std::system(made.c_str()), 0);
  }
  void TearDown() override {
    // The tick thread stops once a tick finds nothing to do; none of its ticks is left for the
    // next test's main queue.
    EXPECT_TRUE(base::testing::eventually([] {
      os::dispatch::pump_main_queue(5ms);
      return !macos::ticker_running();
    }));
    os::dispatch::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
  }
  // Paints the element with a real instant, as a window's paint does, and serves the main
  // queue, where the player's upkeep runs.
  static void serve(const VideoRef& v, NativeSurfaceState& surface, std::chrono::milliseconds d) {
    pull_frame(*v, surface, PaintClock{Clock::now()}, nullptr);
    os::dispatch::pump_main_queue(d);
  }

  base::testing::TempDir dir_;
  fs::path source_ = dir_ / "noise.wav";
  os::coreaudio::testing_support::PulseServer server_;
};

TEST_F(AudioOnDevice, TheDevicePlaysTheElementAsFaithfullyAsPulseAudiosOwnPlayer) {
  std::vector<Piece> reference;
  {
    MonitorRecording rec(dir_ / "paplay.raw");
    ASSERT_TRUE(rec.connected());
    ASSERT_EQ(std::system(("paplay -d vout '" + source_.string() + "'").c_str()), 0);
    ASSERT_TRUE(rec.record_on(kRate / 2));
    rec.stop();
    reference = find_pieces(source_, rec.file());
  }
  ASSERT_EQ(reference.size(), size_t(kPieces));

  MonitorRecording rec(dir_ / "element.raw");
  ASSERT_TRUE(rec.connected());
  const VideoRef v = make(MediaSource::file(source_), {}, true);
  NativeSurfaceState surface(v);
  play(*v);
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        serve(v, surface, 5ms);
        return v->snapshot().status == Status::Ended;
      },
      10s));
  EXPECT_EQ(v->snapshot().time, kSeconds);
  ASSERT_TRUE(rec.record_on(kRate / 2));
  rec.stop();

  const std::vector<Piece> got = find_pieces(source_, rec.file());
  ASSERT_EQ(got.size(), size_t(kPieces));
  for (int k = 0; k < kPieces; ++k) {
    SCOPED_TRACE(k);
    // The chains differ by our resampling to the device's rate; both end in the null sink's
    // 16-bit samples and PulseAudio's resampling for the recording. paplay's peak, less 0.01,
    // bounds what ours may lose.
    EXPECT_GE(got[k].peak, reference[k].peak - 0.01);
    // A dropped or repeated device block (10 ms or more, 480 samples) moves a piece by hundreds
    // of samples; 2 covers the resamplers' rounding of their constant delays.
    EXPECT_NEAR(double(got[k].lag), double(got[0].lag), 2.0) << "one unbroken copy";
  }
}

TEST_F(AudioOnDevice, WhileTheDeviceStandsTheElementsClockStandsWithIt) {
  MonitorRecording rec(dir_ / "element.raw");
  ASSERT_TRUE(rec.connected());
  const VideoRef v = make(MediaSource::file(source_), {}, true);
  NativeSurfaceState surface(v);
  const auto started = Clock::now();
  play(*v);
  ASSERT_TRUE(base::testing::eventually([&] {
    serve(v, surface, 5ms);
    return v->snapshot().time >= 0.5;
  })) << "the element's time moves once the device plays it";
  // The sink takes no samples for a second: the element's end comes that much later than the
  // media's length after it started, where the host clock would end it on time.
  ASSERT_EQ(std::system("pactl suspend-sink vout 1"), 0);
  const auto suspended = Clock::now();
  while (seconds_since(suspended) < 1.0)
    serve(v, surface, 10ms);
  ASSERT_EQ(std::system("pactl suspend-sink vout 0"), 0);
  const double stood = seconds_since(suspended);
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        serve(v, surface, 5ms);
        return v->snapshot().status == Status::Ended;
      },
      10s));
  const double played = seconds_since(started);
  EXPECT_EQ(v->snapshot().time, kSeconds);
  // The suspension is timed around two pactl round trips, each well under 0.1 s.
  EXPECT_GE(played, kSeconds + stood - 0.2) << "the end follows the device, not the host clock";
  ASSERT_TRUE(rec.record_on(kRate / 2));
  rec.stop();
  // The sink drops what it held when it was suspended (a few ms); the rest is played after it
  // resumes, the last piece whole: paplay's copy in the first test correlates above 0.9999, a
  // piece missing 1% of its samples falls below 0.99.
  const std::vector<Piece> got = find_pieces(source_, rec.file());
  ASSERT_EQ(got.size(), size_t(kPieces));
  EXPECT_GT(got.back().peak, 0.99);
}

}  // namespace audio_device_test
}  // namespace quon::media::video
