// Opening, feeding and stopping the two kinds of capture. The data callbacks run on the audio
// layer's thread: they never wait for the buffer's lock and allocate nothing below the cap.
#include "core/audio/capture.h"

#include <bit>
#include <utility>

#include "base/log.h"
#include "core/audio/block_mix.h"
#include "core/audio/devices.h"
#include "core/audio/resample.h"

namespace vorlane::capture {
namespace {

using os::coreaudio::InputData;
using os::coreaudio::SampleFormat;

constexpr uint32_t kTargetRate = 16000;

struct Texts {
  const char* using_device;
  const char* input_format;
  const char* build_failed;
  const char* start_failed;
  const char* stream_error;
};

constexpr Texts kOneShot{"Using device: {}", "Input format: {}Hz, {}ch, {}",
                         "Failed to build input stream: {}", "Failed to start stream: {}",
                         "Stream error: {}"};
constexpr Texts kWarm{"Warm stream using device: {}", "Warm input format: {}Hz, {}ch, {}",
                      "Failed to build warm input stream: {}", "Failed to start warm stream: {}",
                      "Warm stream error: {}"};

bool accepted(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

// Appends the block under a lock taken without waiting; sets `overflowed` when it reaches the cap.
template <typename T>
void append_block(std::span<const T> block, uint16_t channels, size_t cap, SampleBuffer& buffer,
                  std::atomic<bool>& overflowed, std::unique_lock<std::mutex>& lock) {
  const size_t before = buffer.samples.size();
  append_mono(block, channels, cap, buffer.samples);
  if (before < cap && buffer.samples.size() >= cap)
    overflowed.store(true, std::memory_order_relaxed);
  lock.unlock();
}

struct Cells {
  std::shared_ptr<SampleBuffer> buffer;
  std::shared_ptr<LevelCell> level;
  std::shared_ptr<std::atomic<bool>> overflowed;
  uint16_t channels;
  size_t cap;
};

template <typename T>
os::coreaudio::DataCallback one_shot_callback(std::shared_ptr<std::atomic<bool>> stopped,
                                              Cells cells) {
  return [stopped = std::move(stopped), c = std::move(cells)](const InputData& data) {
    if (stopped->load()) return;
    const auto block = data.samples<T>();
    c.level->store(std::bit_cast<uint32_t>(block_level(block)), std::memory_order_relaxed);
    std::unique_lock lock(c.buffer->mutex, std::try_to_lock);
    if (!lock) return;
    append_block(block, c.channels, c.cap, *c.buffer, *c.overflowed, lock);
  };
}

template <typename T>
os::coreaudio::DataCallback warm_callback(std::shared_ptr<std::atomic<bool>> recording,
                                          std::shared_ptr<std::atomic<uint32_t>> generation,
                                          Cells cells) {
  return [recording = std::move(recording), generation = std::move(generation),
          c = std::move(cells)](const InputData& data) {
    if (!recording->load()) return;
    const uint32_t seen = generation->load();
    const auto block = data.samples<T>();
    c.level->store(std::bit_cast<uint32_t>(block_level(block)), std::memory_order_relaxed);
    std::unique_lock lock(c.buffer->mutex, std::try_to_lock);
    if (!lock) return;
    if (generation->load() != seen) return;  // the block straddles a begin or a stop
    append_block(block, c.channels, c.cap, *c.buffer, *c.overflowed, lock);
  };
}

template <typename Make>
os::coreaudio::DataCallback for_format(SampleFormat format, Make make) {
  switch (format) {
    case SampleFormat::I16:
      return make.template operator()<int16_t>();
    case SampleFormat::U16:
      return make.template operator()<uint16_t>();
    default:
      return make.template operator()<float>();
  }
}

struct Opened {
  os::coreaudio::Device device;
  os::coreaudio::SupportedStreamConfig config;
};

// Steps 1-4 of opening: the device, its name in the log, and its default configuration.
std::expected<Opened, std::string> open_device(const std::optional<std::string>& device_name,
                                               const Texts& texts) {
  auto device = devices::resolve_input_device(device_name);
  if (!device) return std::unexpected("No input device available");
  auto name = device->name();
  base::log("[audio] ", fmt::runtime(texts.using_device), name ? *name : std::string("unknown"));
  auto config = devices::default_input_format(*device);
  if (!config) return std::unexpected(config.error());
  base::log("[audio] ", fmt::runtime(texts.input_format), config->sample_rate, config->channels,
            os::coreaudio::sample_format_name(config->sample_format));
  return Opened{std::move(*device), *config};
}

std::expected<os::coreaudio::InputStream, std::string> build_and_start(
    const Opened& opened, os::coreaudio::DataCallback on_data, const Texts& texts) {
  const char* error_text = texts.stream_error;
  auto stream = opened.device.build_input_stream(
      opened.config.config(), opened.config.sample_format, std::move(on_data),
      [error_text](const os::coreaudio::AudioError& e) {
        base::log("[audio] ", fmt::runtime(error_text), e.message());
      });
  if (!stream) {
    return std::unexpected(fmt::format(fmt::runtime(texts.build_failed), stream.error().message()));
  }
  if (auto played = stream->play(); !played) {
    return std::unexpected(fmt::format(fmt::runtime(texts.start_failed), played.error().message()));
  }
  return std::move(*stream);
}

std::vector<int16_t> take_samples(std::shared_ptr<SampleBuffer> buffer) {
  if (buffer.use_count() == 1) return std::exchange(buffer->samples, {});
  std::lock_guard lock(buffer->mutex);
  return buffer->samples;
}

}  // namespace

float read_level(const LevelCell& cell) {
  return std::bit_cast<float>(cell.load(std::memory_order_relaxed));
}

size_t cap_at_rate(size_t max_samples_16k, uint32_t sample_rate) {
  return max_samples_16k * std::max<size_t>(sample_rate, 1) / kTargetRate;
}

std::expected<CaptureHandle, std::string> start_capture(
    const std::optional<std::string>& device_name, size_t max_samples_16k) {
  auto opened = open_device(device_name, kOneShot);
  if (!opened) return std::unexpected(opened.error());
  const auto& config = opened->config;

  CaptureHandle handle;
  handle.sample_rate_ = config.sample_rate;
  handle.stopped_ = std::make_shared<std::atomic<bool>>(false);
  handle.buffer_ = std::make_shared<SampleBuffer>();
  const size_t cap = cap_at_rate(max_samples_16k, config.sample_rate);
  handle.buffer_->samples.reserve(cap);
  handle.level_ = std::make_shared<LevelCell>(std::bit_cast<uint32_t>(0.0f));
  handle.overflowed_ = std::make_shared<std::atomic<bool>>(false);

  if (!accepted(config.sample_format)) {
    return std::unexpected(fmt::format("Unsupported input sample format reported by device: {}",
                                       os::coreaudio::sample_format_name(config.sample_format)));
  }
  Cells cells{handle.buffer_, handle.level_, handle.overflowed_, config.channels, cap};
  auto callback = for_format(config.sample_format, [&]<typename T>() {
    return one_shot_callback<T>(handle.stopped_, cells);
  });
  auto stream = build_and_start(*opened, std::move(callback), kOneShot);
  if (!stream) return std::unexpected(stream.error());
  handle.stream_ = std::move(*stream);
  base::log("[audio] ", "Capture started ({}Hz mono, band-limited to {}Hz on stop)",
            config.sample_rate, kTargetRate);
  return handle;
}

std::expected<WarmCapture, std::string> start_warm_capture(
    const std::optional<std::string>& device_name, size_t max_samples_16k) {
  auto opened = open_device(device_name, kWarm);
  if (!opened) return std::unexpected(opened.error());
  const auto& config = opened->config;

  WarmCapture warm;
  warm.sample_rate_ = config.sample_rate;
  warm.recording_ = std::make_shared<std::atomic<bool>>(false);
  warm.generation_ = std::make_shared<std::atomic<uint32_t>>(0);
  warm.buffer_ = std::make_shared<SampleBuffer>();
  const size_t cap = cap_at_rate(max_samples_16k, config.sample_rate);
  warm.buffer_->samples.reserve(cap);
  warm.level_ = std::make_shared<LevelCell>(std::bit_cast<uint32_t>(0.0f));
  warm.overflowed_ = std::make_shared<std::atomic<bool>>(false);

  if (!accepted(config.sample_format)) {
    return std::unexpected(fmt::format("Unsupported input sample format reported by device: {}",
                                       os::coreaudio::sample_format_name(config.sample_format)));
  }
  Cells cells{warm.buffer_, warm.level_, warm.overflowed_, config.channels, cap};
  auto callback = for_format(config.sample_format, [&]<typename T>() {
    return warm_callback<T>(warm.recording_, warm.generation_, cells);
  });
  auto stream = build_and_start(*opened, std::move(callback), kWarm);
  if (!stream) return std::unexpected(stream.error());
  warm.stream_ = std::move(*stream);
  base::log("[audio] ", "Warm capture stream active (mic open, idle buffering disabled).");
  return warm;
}

CaptureHandle::~CaptureHandle() {
  if (stopped_) stopped_->store(true);
  stream_.reset();
}

void CaptureHandle::stop() && {
  stopped_->store(true);
  stream_.reset();
  stopped_.reset();
  buffer_.reset();
  level_.reset();
  overflowed_.reset();
}

std::vector<int16_t> CaptureHandle::stop_and_take_samples() && {
  stopped_->store(true);
  stream_.reset();
  auto samples = take_samples(std::move(buffer_));
  return resample::resample(samples, sample_rate_, kTargetRate);
}

WarmCapture::~WarmCapture() {
  if (recording_) recording_->store(false);
  stream_.reset();
}

void WarmCapture::begin_recording() const {
  recording_->store(false);
  overflowed_->store(false, std::memory_order_relaxed);
  level_->store(std::bit_cast<uint32_t>(0.0f), std::memory_order_relaxed);
  std::vector<int16_t> old;
  {
    std::lock_guard lock(buffer_->mutex);
    std::vector<int16_t> fresh;
    fresh.reserve(std::max<size_t>(buffer_->samples.capacity(), sample_rate_));
    old = std::exchange(buffer_->samples, std::move(fresh));
  }
  generation_->fetch_add(1);
  recording_->store(true);
}

std::vector<int16_t> WarmCapture::stop_recording_and_take_samples() const {
  recording_->store(false);
  generation_->fetch_add(1);
  std::vector<int16_t> samples;
  {
    std::lock_guard lock(buffer_->mutex);
    samples = std::exchange(buffer_->samples, {});
  }
  return resample::resample(samples, sample_rate_, kTargetRate);
}

void WarmCapture::stop() && {
  recording_->store(false);
  stream_.reset();
}

}  // namespace vorlane::capture
