// The audio device layer: hosts, devices with names, the default input and its configuration,
// input streams that deliver blocks in the device's format on the layer's own thread, and the
// default output as a stream with a mixer. Two hosts exist: the simulated one (os/coreaudio/sim.h)
// and PortAudio for real devices; which one runs is chosen at start.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/coreaudio/mixer.h"
#include "os/coreaudio/sample_format.h"

namespace os::coreaudio {

struct AudioError {
  std::string text;
  const std::string& message() const { return text; }
};

struct StreamConfig {
  uint16_t channels = 1;
  uint32_t sample_rate = 48000;
};

struct SupportedStreamConfig {
  uint16_t channels = 1;
  uint32_t sample_rate = 48000;
  SampleFormat sample_format = SampleFormat::F32;
  StreamConfig config() const { return {channels, sample_rate}; }
};

// One block of interleaved samples in the stream's format, valid during the callback only.
struct InputData {
  SampleFormat format = SampleFormat::F32;
  const void* data = nullptr;
  size_t len = 0;  // samples over all channels

  template <typename T>
  std::span<const T> samples() const {
    return {static_cast<const T*>(data), len};
  }
};

using DataCallback = std::function<void(const InputData&)>;
using ErrorCallback = std::function<void(const AudioError&)>;

class StreamImpl {
 public:
  virtual ~StreamImpl() = default;
  virtual std::expected<void, AudioError> play() = 0;
};

// An open input stream. Dropping it stops the stream and waits for its thread: no callback runs
// after the destructor returns.
class InputStream {
 public:
  explicit InputStream(std::unique_ptr<StreamImpl> impl) : impl_(std::move(impl)) {}
  InputStream(InputStream&&) noexcept = default;
  InputStream& operator=(InputStream&&) noexcept = default;

  std::expected<void, AudioError> play() { return impl_->play(); }

 private:
  std::unique_ptr<StreamImpl> impl_;
};

class DeviceImpl {
 public:
  virtual ~DeviceImpl() = default;
  virtual std::expected<std::string, AudioError> name() const = 0;
  virtual bool supports_input() const = 0;
  virtual std::expected<SupportedStreamConfig, AudioError> default_input_config() const = 0;
  virtual std::expected<InputStream, AudioError> build_input_stream(
      const StreamConfig& config, SampleFormat format, DataCallback on_data,
      ErrorCallback on_error) const = 0;
};

class Device {
 public:
  explicit Device(std::shared_ptr<const DeviceImpl> impl) : impl_(std::move(impl)) {}

  std::expected<std::string, AudioError> name() const { return impl_->name(); }
  bool supports_input() const { return impl_->supports_input(); }
  std::expected<SupportedStreamConfig, AudioError> default_input_config() const {
    return impl_->default_input_config();
  }
  // Buffer size is left to the device's default.
  std::expected<InputStream, AudioError> build_input_stream(const StreamConfig& config,
                                                            SampleFormat format,
                                                            DataCallback on_data,
                                                            ErrorCallback on_error) const {
    return impl_->build_input_stream(config, format, std::move(on_data), std::move(on_error));
  }

 private:
  std::shared_ptr<const DeviceImpl> impl_;
};

// The default output device, playing whatever its mixer holds. Dropping it stops all sound.
class OutputStream {
 public:
  OutputStream(std::shared_ptr<Mixer> mixer, std::unique_ptr<StreamImpl> impl)
      : mixer_(std::move(mixer)), impl_(std::move(impl)) {}
  OutputStream(OutputStream&&) noexcept = default;
  OutputStream& operator=(OutputStream&&) noexcept = default;

  const std::shared_ptr<Mixer>& mixer() const { return mixer_; }

 private:
  std::shared_ptr<Mixer> mixer_;
  std::unique_ptr<StreamImpl> impl_;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<std::vector<Device>, AudioError> devices() = 0;
  virtual std::optional<Device> default_input_device() = 0;
  virtual std::expected<OutputStream, AudioError> open_default_output() = 0;
};

enum class HostKind { Simulated, PortAudio };

// The host in use: the one chosen with select_host, else VORLANE_AUDIO_HOST ("portaudio" for
// real devices; anything else, or unset, gives the simulated host).
Host& default_host();
void select_host(HostKind kind);
Host& host(HostKind kind);

}  // namespace os::coreaudio
