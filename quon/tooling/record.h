// The frame and video writers of recorded runs: numbered PNG files written by a small pool of
// workers, and a video piped as raw RGBA frames into an ffmpeg child by an encoder thread. The
// rendering thread only hands frames over and waits when a queue is full.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "quon/window/desktop/readback.h"

namespace quon::tooling::record {

// Tightly packed RGBA, rows top to bottom: width × height × 4 bytes.
using Frame = std::vector<uint8_t>;

using window::desktop::unpad;

// The running ffmpeg child. Going away never leaves a process behind: an exited child is only
// reaped, a running one is killed and then waited for.
class Encoder {
 public:
  explicit Encoder(pid_t pid) : pid_(pid) {}
  Encoder(Encoder&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Encoder& operator=(Encoder&&) = delete;
  ~Encoder();

  // Waits for the child to exit: its wait status, or the system's reason.
  std::expected<int, std::string> wait();

 private:
  pid_t pid_;
};

// "exit status: N", or the signal that ended the child.
std::string exit_status_text(int wait_status);
// The fps in the shortest decimal form that reads back the same, without exponent.
std::string rate_text(double fps);
// ffmpeg's argument list for the container the path's extension names (.mp4, .mov, .webm, in any
// ASCII case), or the extension message.
std::expected<std::vector<std::string>, std::string> ffmpeg_args(const std::filesystem::path& path,
                                                                 uint32_t width, uint32_t height,
                                                                 double fps);

// What a writer thread ended with; `ended` stays false when it ended by an exception.
struct Outcome {
  bool ended = false;
  std::optional<std::string> error;
};
struct Worker {
  std::thread thread;
  std::shared_ptr<Outcome> outcome;
};

// What a close reports from the PNG workers' outcomes, in the order they were started, and the
// encoder's: the last failing worker's message, else the encoder's; an abnormal end reads as
// "PNG writer panicked" or "video writer panicked".
std::optional<std::string> verdict(std::span<const Outcome> png, const Outcome* video);

class Writer {
 public:
  static constexpr size_t kVideoQueue = 3;
  static constexpr size_t kPngQueue = 6;

  // No outputs yet. `png_workers` replaces the processor count (at most 4, 2 when unknown).
  Writer(uint32_t width, uint32_t height, std::optional<unsigned> png_workers = {});
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closes as finish does; an error goes to standard error as "quon: {}".
  ~Writer();

  // Starts ffmpeg and the "quon-video" encoder thread. A second call replaces the output.
  std::expected<void, std::string> video(const std::filesystem::path& path, double fps);
  // Queues one PNG file; the first call starts the pool.
  std::expected<void, std::string> png(std::filesystem::path path, Frame frame);
  // Queues one video frame; without a video output the frame is dropped.
  std::expected<void, std::string> frame(Frame frame);
  // Closes both outputs and waits for every thread: the video's path when one was written.
  std::expected<std::optional<std::filesystem::path>, std::string> finish();

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  struct Video {
    base::Sender<Frame> frames;
    Worker worker;
    std::filesystem::path path;
  };
  struct Job {
    std::filesystem::path path;
    Frame frame;
  };
  struct Pool {
    base::Sender<Job> jobs;
    std::vector<Worker> workers;
  };

  void start_pool();
  std::expected<std::optional<std::filesystem::path>, std::string> close();

  uint32_t width_, height_;
  std::optional<unsigned> png_workers_;
  std::optional<Video> video_;
  std::optional<Pool> pool_;
  // Replaced video outputs: closed at once, joined at the close, their results not reported.
  std::vector<Worker> retired_;
};

}  // namespace quon::tooling::record
