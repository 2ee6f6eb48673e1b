// Test support: a private PulseAudio server with a null sink ("vout") and a pipe source
// ("vmic", a FIFO that becomes a microphone), and a writer that plays a tone into the FIFO.
// Starting the server points this process's PulseAudio clients at it through the environment.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace os::coreaudio::testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kFifoRate = 48000;
constexpr double kToneHz = 1000.0;

// A private PulseAudio server, stopped (by its pid) when the object goes.
class PulseServer {
 public:
  std::string start() {
    dir_ = temp_.emplace("vorlane-pulse-").path();
    fifo_ = dir_ / "mic.fifo";
    const fs::path socket = dir_ / "pulse" / "native";
    fs::create_directories(dir_ / "pulse");
    // The server and the clients (PortAudio's ALSA pulse plugin) find each other through these.
    set_env("XDG_RUNTIME_DIR", dir_.string());
    set_env("HOME", dir_.string());
    set_env("PULSE_SERVER", "unix:" + socket.string());
    set_env("PULSE_SOURCE", "vmic");
    set_env("PULSE_SINK", "vout");
    const std::string native =
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string();
    const std::string pipe =
        "module-pipe-source source_name=vmic format=s16le rate=48000 channels=1 file=" +
        fifo_.string();
    const std::string log = (dir_ / "pulseaudio.log").string();
    // -n: no default configuration. Running as root (as CI does) is allowed outside --system
    // mode with a warning; no D-Bus, no shared memory, no idle exit.
    std::vector<std::string> args{"pulseaudio",
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--disable-shm=yes",
                                  "--use-pid-file=no",
                                  "--log-target=file:" + log,
                                  "-L",
                                  native,
                                  "-L",
                                  "module-null-sink sink_name=vout",
                                  "-L",
                                  pipe};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server dies with this process even when the test is killed before its destructor runs.
    pid_ = fork();
    if (pid_ < 0) return "pulseaudio could not be started: fork failed";
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execvp("pulseaudio", argv.data());
      _exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "pulseaudio exited: " + base::read_file(log).value_or("(no log)");
      }
      if (fs::exists(socket) && fs::exists(fifo_)) return "";
      std::this_thread::sleep_for(10ms);
    }
    return "pulseaudio did not open its socket within 10 s";
  }

  ~PulseServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    temp_.reset();
    saved_env_.clear();
  }

  const fs::path& fifo() const { return fifo_; }

  // Stops the server now (as a crash of the audio server would).
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Sets a variable for the server's lifetime; the destructor puts the old value back.
  void set_env(const std::string& name, const std::string& value) {
    saved_env_.emplace_back(name, value);
  }

  std::list<base::testing::ScopedEnv> saved_env_;
  pid_t pid_ = -1;
  std::optional<base::testing::TempDir> temp_;
  fs::path dir_;
  fs::path fifo_;
};

// Writes a 1 kHz tone at half scale into the FIFO in real time until stopped; the pipe source
// delivers data only while the FIFO is written.
class ToneWriter {
 public:
  explicit ToneWriter(const fs::path& fifo) {
    signal(SIGPIPE, SIG_IGN);  // a server that went away makes write() fail instead
    // Non-blocking: the server stops reading the FIFO while nobody records, and a full FIFO must
    // not keep the writer from stopping. Such an open fails (ENXIO) until the server has opened
    // the FIFO for reading, which it does just after making it: asked again for up to 10 s.
    for (int i = 0; i < 1000; ++i) {
      fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd_ >= 0 || errno != ENXIO) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~ToneWriter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  void run() {
    if (fd_ < 0) return;
    std::vector<int16_t> chunk(kFifoRate / 100);
    uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      for (auto& s : chunk) {
        s = static_cast<int16_t>(
            16384 * std::sin(2 * std::numbers::pi * kToneHz * double(n++) / kFifoRate));
      }
      // A chunk is below PIPE_BUF, so it is written whole or not at all (dropped when full).
      if (write(fd_, chunk.data(), chunk.size() * 2) < 0 && errno != EAGAIN) return;
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Least-squares fit of a sine at `freq` to every `stride`-th value: its amplitude and how far
// the rest lies below it, in dB.
struct ToneFit {
  double amplitude;
  double clean_db;
};

template <typename T>
ToneFit fit_tone(const T* y, size_t n, size_t stride, double freq, uint32_t rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2 * std::numbers::pi * freq * double(i) / rate;
    const double v = double(y[i * stride]);
    ss += std::sin(w) * std::sin(w), cc += std::cos(w) * std::cos(w),
        sc += std::sin(w) * std::cos(w);
    ys += v * std::sin(w), yc += v * std::cos(w);
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2 * std::numbers::pi * freq * double(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (double(y[i * stride]) - fit) * (double(y[i * stride]) - fit);
  }
  return {std::hypot(a, b), 10 * std::log10(signal / noise)};
}

}  // namespace os::coreaudio::testing_support
