// The simulated audio host: devices live in a process-wide table; each input stream runs a
// feeder thread that cuts its device's source into blocks and hands them to the data callback.
#include "os/coreaudio/sim.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "base/fatal.h"
#include "base/guarded.h"
#include "base/saturating.h"
#include "base/thread.h"
#include "os/coreaudio/hosts.h"
#include "os/coreaudio/wav.h"

namespace os::coreaudio::sim {
namespace {

using coreaudio::AudioError;
using coreaudio::SampleFormat;
using Clock = std::chrono::steady_clock;

// What a device's streams share while they run.
struct Feed {
  std::condition_variable changed;
  uint64_t delivered = 0;
  uint64_t released = 0;  // manual pace: blocks let through so far
  bool finished = false;
  bool lost = false;
  size_t open_streams = 0;
  size_t feeders = 0;        // feeder threads running
  size_t awaiting_feed = 0;  // manual pace: feeders waiting for feed()
};

struct DeviceState {
  InputDevice spec;
  std::vector<double> wav_frames;  // interleaved, device channel count, in [-1, 1]
  base::Guarded<Feed> feed;
};

struct State {
  std::vector<std::shared_ptr<DeviceState>> devices;
  std::optional<std::string> default_input;
  std::optional<std::string> enumeration_error;
  OutputDevice output;
  std::weak_ptr<coreaudio::Mixer> output_mixer;
  std::vector<float> recording;
  uint64_t output_released = 0;  // manual output pace: blocks allowed so far
  std::condition_variable output_fed;
};

base::Guarded<State>& state() {
  static base::Guarded<State> s;
  return s;
}

std::shared_ptr<DeviceState> find_device(const std::string& name) {
  return state().with([&](const State& s) -> std::shared_ptr<DeviceState> {
    for (auto& d : s.devices) {
      if (d->spec.name == name) return d;
    }
    return nullptr;
  });
}

// The device's feed, read under its lock; `fallback` when there is no such device.
template <typename F, typename T>
T read_feed(const std::string& name, T fallback, F f) {
  auto d = find_device(name);
  if (!d) return fallback;
  return d->feed.with([&](const Feed& feed) -> T { return f(feed); });
}

// Waits (bounded) on the device's feed until `done` holds; false without the device.
template <typename F>
bool wait_feed(const std::string& name, std::chrono::milliseconds timeout, F done) {
  auto d = find_device(name);
  if (!d) return false;
  auto feed = d->feed.lock();
  return feed->changed.wait_for(feed.held(), timeout, [&] { return done(*feed); });
}

template <typename T>
void store(void* out, size_t index, double value) {
  T* p = static_cast<T*>(out) + index;
  if constexpr (std::is_floating_point_v<T>) {
    *p = static_cast<T>(value);
  } else {
    *p = base::saturating_cast<T>(std::round(value));
  }
}

// Writes one value in device units into the block.
void store_sample(SampleFormat format, void* out, size_t index, double value) {
  switch (format) {
    case SampleFormat::I8:
      return store<int8_t>(out, index, value);
    case SampleFormat::I16:
      return store<int16_t>(out, index, value);
    case SampleFormat::I32:
      return store<int32_t>(out, index, value);
    case SampleFormat::I64:
      return store<int64_t>(out, index, value);
    case SampleFormat::U8:
      return store<uint8_t>(out, index, value);
    case SampleFormat::U16:
      return store<uint16_t>(out, index, value);
    case SampleFormat::U32:
      return store<uint32_t>(out, index, value);
    case SampleFormat::U64:
      return store<uint64_t>(out, index, value);
    case SampleFormat::F32:
      return store<float>(out, index, value);
    case SampleFormat::F64:
      return store<double>(out, index, value);
  }
}

// A value in [-1, 1] in device units: integers scale by 2^(bits-1), unsigned ones are offset.
double to_device_units(SampleFormat format, double v) {
  switch (format) {
    case SampleFormat::I8:
      return v * 128.0;
    case SampleFormat::I16:
      return v * 32768.0;
    case SampleFormat::I32:
      return v * 2147483648.0;
    case SampleFormat::I64:
      return v * 9223372036854775808.0;
    case SampleFormat::U8:
      return v * 128.0 + 128.0;
    case SampleFormat::U16:
      return v * 32768.0 + 32768.0;
    case SampleFormat::U32:
      return v * 2147483648.0 + 2147483648.0;
    case SampleFormat::U64:
      return v * 9223372036854775808.0 + 9223372036854775808.0;
    case SampleFormat::F32:
    case SampleFormat::F64:
      return v;
  }
  return v;
}

class SimInputStream final : public coreaudio::StreamImpl {
 public:
  SimInputStream(std::shared_ptr<DeviceState> device, coreaudio::DataCallback on_data,
                 coreaudio::ErrorCallback on_error)
      : device_(std::move(device)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {
    device_->feed.with([&](Feed& f) {
      ++f.open_streams;
      released_base_ = f.released;
    });
  }

  ~SimInputStream() override {
    device_->feed.with([&](Feed& f) {
      stop_ = true;
      f.changed.notify_all();
    });
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // dropped from its own callback: cannot wait for itself
      } else {
        thread_.join();
      }
    }
    device_->feed.with([](Feed& f) { --f.open_streams; });
  }

  std::expected<void, AudioError> play() override {
    if (device_->spec.fail_play) return std::unexpected(AudioError{*device_->spec.fail_play});
    if (thread_.joinable()) return {};
    auto thread = base::spawn_named("sim-audio-input", [this] { run(); });
    if (!thread) return std::unexpected(AudioError{thread.error()});
    thread_ = std::move(*thread);
    return {};
  }

 private:
  uint64_t total_frames() const {
    const auto& spec = device_->spec;
    if (spec.channels == 0) return 0;  // no frames to cut: the device delivers nothing
    if (std::holds_alternative<WavSource>(spec.source)) {
      return device_->wav_frames.size() / spec.channels;
    }
    if (auto* raw = std::get_if<RawSamples>(&spec.source))
      return raw->samples.size() / spec.channels;
    if (std::holds_alternative<Generator>(spec.source)) {
      return spec.frames.value_or(std::numeric_limits<uint64_t>::max());
    }
    return 0;
  }

  double value_at(uint64_t frame, uint16_t channel) const {
    const auto& spec = device_->spec;
    const size_t index = frame * spec.channels + channel;
    if (std::holds_alternative<WavSource>(spec.source)) {
      return to_device_units(spec.format, device_->wav_frames[index]);
    }
    if (auto* raw = std::get_if<RawSamples>(&spec.source)) return raw->samples[index];
    return to_device_units(spec.format, std::get<Generator>(spec.source)(frame, channel));
  }

  // Waits until the next block may go out; false when the stream stops or the device is lost.
  bool wait_turn(base::Guarded<Feed>::Locked& feed, uint64_t sent, Clock::time_point start) {
    const auto& spec = device_->spec;
    auto done = [&] { return stop_ || feed->lost; };
    switch (spec.pace.kind) {
      case Pace::Kind::Free:
        break;
      case Pace::Kind::Manual:
        ++feed->awaiting_feed;
        feed->changed.notify_all();
        feed->changed.wait(feed.held(),
                           [&] { return done() || feed->released - released_base_ > sent; });
        --feed->awaiting_feed;
        break;
      case Pace::Kind::Realtime: {
        const double seconds =
            static_cast<double>(sent * spec.block_frames) / spec.sample_rate / spec.pace.speed;
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        feed->changed.wait_until(feed.held(), due, done);
        break;
      }
    }
    return !done();
  }

  void run() {
    const auto& spec = device_->spec;
    const size_t width = coreaudio::sample_format_bytes(spec.format);
    std::vector<uint8_t> block(std::max<size_t>(spec.block_frames, 1) * spec.channels * width);
    const uint64_t total = total_frames();
    const auto start = Clock::now();
    uint64_t frame = 0;
    uint64_t sent = 0;
    auto feed = device_->feed.lock();
    ++feed->feeders;
    while (true) {
      if (!wait_turn(feed, sent, start)) break;
      const uint64_t frames = std::min<uint64_t>(spec.block_frames, total - frame);
      if (frames == 0 || spec.channels == 0) {
        feed->finished = true;
        feed->changed.notify_all();
        feed->changed.wait(feed.held(), [&] { return stop_ || feed->lost; });
        continue;
      }
      feed.held().unlock();
      for (uint64_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < spec.channels; ++c) {
          store_sample(spec.format, block.data(), f * spec.channels + c, value_at(frame + f, c));
        }
      }
      on_data_(coreaudio::InputData{spec.format, block.data(), frames * spec.channels});
      frame += frames;
      ++sent;
      feed.held().lock();
      ++feed->delivered;
      feed->changed.notify_all();
    }
    if (feed->lost && !stop_) {
      feed.held().unlock();
      on_error_(AudioError{"The requested device is no longer available"});
      feed.held().lock();
      feed->changed.wait(feed.held(), [&] { return stop_; });
    }
    --feed->feeders;
    feed->changed.notify_all();
  }

  std::shared_ptr<DeviceState> device_;
  coreaudio::DataCallback on_data_;
  coreaudio::ErrorCallback on_error_;
  uint64_t released_base_ = 0;
  bool stop_ = false;  // guarded by device_->feed
  std::thread thread_;
};

class SimDevice final : public coreaudio::DeviceImpl {
 public:
  explicit SimDevice(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

  std::expected<std::string, AudioError> name() const override {
    if (device_->spec.fail_name) return std::unexpected(AudioError{"device name unavailable"});
    return device_->spec.name;
  }

  bool supports_input() const override { return device_->spec.has_input; }

  std::expected<coreaudio::SupportedStreamConfig, AudioError> default_input_config()
      const override {
    const auto& spec = device_->spec;
    if (!spec.has_input) return std::unexpected(AudioError{"device has no input"});
    if (spec.fail_default_config) return std::unexpected(AudioError{*spec.fail_default_config});
    return coreaudio::SupportedStreamConfig{spec.channels, spec.sample_rate, spec.format};
  }

  std::expected<coreaudio::InputStream, AudioError> build_input_stream(
      const coreaudio::StreamConfig& config, SampleFormat format, coreaudio::DataCallback on_data,
      coreaudio::ErrorCallback on_error) const override {
    const auto& spec = device_->spec;
    if (spec.fail_build) return std::unexpected(AudioError{*spec.fail_build});
    if (device_->feed.with([](const Feed& f) { return f.lost; }))
      return std::unexpected(AudioError{"The requested device is no longer available"});
    if (!spec.has_input || config.channels != spec.channels ||
        config.sample_rate != spec.sample_rate || format != spec.format) {
      return std::unexpected(
          AudioError{"The requested stream configuration is not supported by the device"});
    }
    return coreaudio::InputStream(
        std::make_unique<SimInputStream>(device_, std::move(on_data), std::move(on_error)));
  }

 private:
  std::shared_ptr<DeviceState> device_;
};

class SimOutputStream final : public coreaudio::StreamImpl {
 public:
  SimOutputStream(std::shared_ptr<coreaudio::Mixer> mixer, Pace pace)
      : mixer_(std::move(mixer)), pace_(pace) {
    // A sound started while the thread sleeps on an idle mixer wakes it.
    mixer_->on_start([signal = std::weak_ptr<Signal>(signal_)] {
      if (auto s = signal.lock()) {
        std::lock_guard lock(s->mutex);
        s->wake.notify_all();
      }
    });
  }

  ~SimOutputStream() override {
    {
      std::lock_guard lock(signal_->mutex);
      stop_ = true;
      signal_->wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    mixer_->on_start({});
  }

  std::expected<void, AudioError> play() override {
    auto thread = base::spawn_named("sim-audio-out", [this] { run(); });
    if (!thread) return std::unexpected(AudioError{thread.error()});
    thread_ = std::move(*thread);
    return {};
  }

 private:
  void run() {
    const size_t frames = std::max<uint32_t>(mixer_->sample_rate() / 100, 1);  // 10 ms
    std::vector<float> block(frames * mixer_->channels());
    const size_t cap = size_t{mixer_->sample_rate()} * mixer_->channels() * 60;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(0.01 / pace_.speed));
    auto next = Clock::now();
    std::unique_lock lock(signal_->mutex);
    std::condition_variable& wake = signal_->wake;
    while (!stop_) {
      if (mixer_->playing() == 0) {
        // An idle mixer starts only through add or attach, which wake the thread; an attached
        // track may start on its own, so it is looked at every millisecond.
        if (mixer_->idle()) {
          wake.wait(lock, [&] { return stop_ || !mixer_->idle(); });
        } else {
          wake.wait_for(lock, std::chrono::milliseconds(1));
        }
        next = Clock::now();
        continue;
      }
      lock.unlock();
      {
        auto s = state().lock();
        if (pace_.kind == Pace::Kind::Manual) {
          if (!s->output_fed.wait_for(s.held(), std::chrono::milliseconds(1),
                                      [&] { return s->output_released > rendered_; })) {
            s.held().unlock();
            lock.lock();
            continue;
          }
          ++rendered_;
        }
        mixer_->render(block);
        const size_t room = cap - std::min(cap, s->recording.size());
        s->recording.insert(
            s->recording.end(), block.begin(),
            block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
      }
      lock.lock();
      if (pace_.kind == Pace::Kind::Realtime) {
        next += period;
        wake.wait_until(lock, next, [&] { return stop_; });
      }
    }
  }

  // What the thread waits on, shared with the mixer's start call, which may outlive the stream.
  struct Signal {
    std::mutex mutex;
    std::condition_variable wake;
  };
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::shared_ptr<coreaudio::Mixer> mixer_;
  Pace pace_;
  bool stop_ = false;      // guarded by signal_->mutex
  uint64_t rendered_ = 0;  // manual pace: blocks rendered so far
  std::thread thread_;
};

class SimHost final : public coreaudio::Host {
 public:
  std::string_view name() const override { return "Simulated"; }

  std::expected<std::vector<coreaudio::Device>, AudioError> devices() override {
    return state().with(
        [](const State& s) -> std::expected<std::vector<coreaudio::Device>, AudioError> {
          if (s.enumeration_error) return std::unexpected(AudioError{*s.enumeration_error});
          std::vector<coreaudio::Device> out;
          for (auto& d : s.devices)
            out.emplace_back(std::make_shared<SimDevice>(d));
          return out;
        });
  }

  std::optional<coreaudio::Device> default_input_device() override {
    return state().with([](const State& s) -> std::optional<coreaudio::Device> {
      if (!s.default_input) return std::nullopt;
      for (auto& d : s.devices) {
        if (d->spec.name == *s.default_input && d->spec.has_input) {
          return coreaudio::Device(std::make_shared<SimDevice>(d));
        }
      }
      return std::nullopt;
    });
  }

  std::expected<coreaudio::OutputStream, AudioError> open_default_output() override {
    const OutputDevice output = state().with([](const State& s) { return s.output; });
    if (!output.present) return std::unexpected(AudioError{"no default output device"});
    if (output.fail_open) return std::unexpected(AudioError{*output.fail_open});
    auto mixer = std::make_shared<coreaudio::Mixer>(output.channels, output.sample_rate);
    auto impl = std::make_unique<SimOutputStream>(mixer, output.pace);
    if (auto played = impl->play(); !played) return std::unexpected(played.error());
    state().with([&](State& s) { s.output_mixer = mixer; });
    return coreaudio::OutputStream(std::move(mixer), std::move(impl));
  }
};

}  // namespace

void reset() {
  state().with([](State& s) {
    s.devices.clear();
    s.default_input.reset();
    s.enumeration_error.reset();
    s.output = OutputDevice{};
    s.recording.clear();
    s.output_released = 0;
    s.output_fed.notify_all();
  });
}

void add_input_device(InputDevice device) {
  auto d = std::make_shared<DeviceState>();
  if (auto* wav = std::get_if<WavSource>(&device.source)) {
    auto file = coreaudio::wav::read_wav_file(wav->path.string());
    if (!file)
      base::fatal("sim audio: cannot read " + wav->path.string() + ": " + file.error().message());
    const auto samples = file->to_float();
    const uint16_t in_ch = file->spec.channels;
    const size_t frames = samples.size() / in_ch;
    d->wav_frames.resize(frames * device.channels);
    for (size_t f = 0; f < frames; ++f) {
      for (uint16_t c = 0; c < device.channels; ++c) {
        d->wav_frames[f * device.channels + c] = samples[f * in_ch + c % in_ch];
      }
    }
  }
  d->spec = std::move(device);
  state().with([&](State& s) {
    std::erase_if(s.devices, [&](const auto& old) { return old->spec.name == d->spec.name; });
    s.devices.push_back(std::move(d));
  });
}

void set_default_input(std::optional<std::string> name) {
  state().with([&](State& s) { s.default_input = std::move(name); });
}

void fail_enumeration(std::optional<std::string> error) {
  state().with([&](State& s) { s.enumeration_error = std::move(error); });
}

void lose_device(const std::string& name) {
  auto d = find_device(name);
  if (!d) return;
  state().with([&](State& s) { std::erase(s.devices, d); });
  d->feed.with([](Feed& f) {
    f.lost = true;
    f.changed.notify_all();
  });
}

void feed(const std::string& name, size_t blocks) {
  auto d = find_device(name);
  if (!d) return;
  d->feed.with([&](Feed& f) {
    f.released += blocks;
    f.changed.notify_all();
  });
}

uint64_t blocks_delivered(const std::string& name) {
  return read_feed(name, uint64_t{0}, [](const Feed& f) { return f.delivered; });
}

bool source_finished(const std::string& name) {
  return read_feed(name, false, [](const Feed& f) { return f.finished; });
}

bool wait_source_finished(const std::string& name, std::chrono::milliseconds timeout) {
  return wait_feed(name, timeout, [](const Feed& f) { return f.finished; });
}

bool wait_blocks_delivered(const std::string& name, uint64_t blocks,
                           std::chrono::milliseconds timeout) {
  return wait_feed(name, timeout, [&](const Feed& f) { return f.delivered >= blocks; });
}

bool wait_awaiting_feed(const std::string& name, size_t feeders,
                        std::chrono::milliseconds timeout) {
  return wait_feed(name, timeout, [&](const Feed& f) { return f.awaiting_feed >= feeders; });
}

size_t running_feeders(const std::string& name) {
  return read_feed(name, size_t{0}, [](const Feed& f) { return f.feeders; });
}

size_t open_streams(const std::string& name) {
  return read_feed(name, size_t{0}, [](const Feed& f) { return f.open_streams; });
}

void set_output(OutputDevice output) {
  state().with([&](State& s) { s.output = std::move(output); });
}

void feed_output(size_t blocks) {
  state().with([&](State& s) {
    s.output_released += blocks;
    s.output_fed.notify_all();
  });
}

std::vector<float> output_recording() {
  return state().with([](const State& s) { return s.recording; });
}

bool wait_output_idle(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const bool idle = state().with([](const State& s) {
      auto mixer = s.output_mixer.lock();
      return !mixer || mixer->playing() == 0;
    });
    if (idle) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace os::coreaudio::sim

namespace os::coreaudio {

Host& simulated_host() {
  static sim::SimHost host;
  return host;
}

}  // namespace os::coreaudio
