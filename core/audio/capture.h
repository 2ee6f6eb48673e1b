// Microphone capture: a one-shot recording (CaptureHandle) or a stream kept open between
// recordings (WarmCapture). Blocks become 16-bit mono at the device rate in a buffer capped at a
// caller-given length; the recording is handed back resampled to 16000 Hz.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/coreaudio/host.h"

namespace vorlane::capture {

struct SampleBuffer {
  std::mutex mutex;
  std::vector<int16_t> samples;
};

// The level of the latest block: the bits of an f32 in a 32-bit word, 0.0 at the start.
using LevelCell = std::atomic<uint32_t>;
float read_level(const LevelCell& cell);

// The cap at the device rate for a cap given at 16000 Hz.
size_t cap_at_rate(size_t max_samples_16k, uint32_t sample_rate);

class CaptureHandle {
 public:
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&&) noexcept = default;
  ~CaptureHandle();

  // Stops and discards the recording.
  void stop() &&;
  // Stops and returns the recording as 16-bit mono at 16000 Hz.
  std::vector<int16_t> stop_and_take_samples() &&;

  const std::shared_ptr<LevelCell>& level_cell() const { return level_; }
  float level() const { return read_level(*level_); }
  bool overflowed() const { return overflowed_->load(std::memory_order_relaxed); }
  uint32_t sample_rate() const { return sample_rate_; }

 private:
  friend std::expected<CaptureHandle, std::string> start_capture(const std::optional<std::string>&,
                                                                 size_t);
  CaptureHandle() = default;

  std::optional<os::coreaudio::InputStream> stream_;
  std::shared_ptr<std::atomic<bool>> stopped_;
  std::shared_ptr<SampleBuffer> buffer_;
  std::shared_ptr<LevelCell> level_;
  std::shared_ptr<std::atomic<bool>> overflowed_;
  uint32_t sample_rate_ = 0;
};

class WarmCapture {
 public:
  WarmCapture(WarmCapture&&) noexcept = default;
  WarmCapture& operator=(WarmCapture&&) noexcept = default;
  ~WarmCapture();

  // Starts keeping samples. Cannot fail.
  void begin_recording() const;
  // Returns the current recording at 16000 Hz and stops keeping samples; the stream stays open.
  std::vector<int16_t> stop_recording_and_take_samples() const;
  // Closes the stream.
  void stop() &&;

  const std::shared_ptr<LevelCell>& level_cell() const { return level_; }
  float level() const { return read_level(*level_); }
  bool overflowed() const { return overflowed_->load(std::memory_order_relaxed); }
  bool is_recording() const { return recording_->load(); }
  uint32_t sample_rate() const { return sample_rate_; }

 private:
  friend std::expected<WarmCapture, std::string> start_warm_capture(
      const std::optional<std::string>&, size_t);
  WarmCapture() = default;

  std::optional<os::coreaudio::InputStream> stream_;
  std::shared_ptr<std::atomic<bool>> recording_;
  std::shared_ptr<std::atomic<uint32_t>> generation_;
  std::shared_ptr<SampleBuffer> buffer_;
  std::shared_ptr<LevelCell> level_;
  std::shared_ptr<std::atomic<bool>> overflowed_;
  uint32_t sample_rate_ = 0;
};

// Opens the named input device (or the default one) and starts recording at once.
std::expected<CaptureHandle, std::string> start_capture(
    const std::optional<std::string>& device_name, size_t max_samples_16k);

// Opens a stream that stays open; nothing is kept until begin_recording().
std::expected<WarmCapture, std::string> start_warm_capture(
    const std::optional<std::string>& device_name, size_t max_samples_16k);

}  // namespace vorlane::capture
