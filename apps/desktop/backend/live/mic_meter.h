// The onboarding's microphone meter "vorlane-mic-meter": its own one-shot capture of the chosen
// microphone, whose level it copies every 40 ms into a cell the user interface polls.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "core/audio/capture.h"

namespace vorlane::live::mic_meter {

using base::StopSignal;

inline constexpr size_t kMeterCaptureLimit = 960'000;  // 60 s at 16 kHz
inline constexpr std::chrono::milliseconds kReadyWait{4000};
inline constexpr std::chrono::milliseconds kCopyPeriod{40};

using OpenCapture = std::function<std::expected<capture::CaptureHandle, std::string>(
    const std::optional<std::string>& device, size_t max_samples_16k)>;

struct MeterOptions {
  OpenCapture open = {};                    // none: capture::start_capture
  std::shared_ptr<base::Clock> clock = {};  // none: the system's
  std::chrono::milliseconds ready_wait = kReadyWait;
};

class Meter {
 public:
  explicit Meter(MeterOptions options = {});

  // Stops a running meter, then opens the device (blank or none: the default microphone).
  std::expected<void, std::string> start(std::optional<std::string> device);
  void stop();
  float level() const;

 private:
  void stop_locked();

  OpenCapture open_;
  std::shared_ptr<base::Clock> clock_;
  std::chrono::milliseconds ready_wait_;
  mutable std::mutex mutex_;
  std::optional<base::Sender<StopSignal>> stop_;
  std::shared_ptr<capture::LevelCell> level_;
};

}  // namespace vorlane::live::mic_meter
