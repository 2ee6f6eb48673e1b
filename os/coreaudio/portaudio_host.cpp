// The PortAudio host for real devices. PortAudio reports no native sample format, so inputs are
// opened as 32-bit float (PortAudio converts) with at most two channels at the default rate.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <fmt/core.h>

#include "os/coreaudio/hosts.h"

namespace os::coreaudio {
namespace {

std::unexpected<AudioError> pa_error(PaError code) {
  return std::unexpected(AudioError{Pa_GetErrorText(code)});
}

void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}
void drop_jack_text(const char*) {}

// PortAudio probes every ALSA device and the JACK server while it starts; on a machine without
// them each probe writes its own lines to standard error, a hundred before ours say what is
// wrong. Those libraries' texts are dropped. (PortAudio already asks JACK not to start a server.)
void quiet_sound_libraries() {
  snd_lib_error_set_handler(drop_alsa_error);
  jack_set_error_function(drop_jack_text);
  jack_set_info_function(drop_jack_text);
}

// PortAudio is initialised once, on first use, and stays up for the process.
std::expected<void, AudioError> ensure_initialised() {
  static std::once_flag once;
  static PaError result = paNoError;
  std::call_once(once, [] {
    quiet_sound_libraries();
    result = Pa_Initialize();
  });
  if (result != paNoError) return pa_error(result);
  return {};
}

std::optional<PaSampleFormat> pa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return paInt8;
    case SampleFormat::U8:
      return paUInt8;
    case SampleFormat::I16:
      return paInt16;
    case SampleFormat::I32:
      return paInt32;
    case SampleFormat::F32:
      return paFloat32;
    default:
      return std::nullopt;
  }
}

struct InputContext {
  SampleFormat format;
  uint16_t channels;
  DataCallback on_data;
  ErrorCallback on_error;
  std::atomic<bool> stopping{false};
};

int input_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<InputContext*>(user);
  if (input) ctx->on_data(InputData{ctx->format, input, frames * ctx->channels});
  return paContinue;
}

void input_finished(void* user) {
  auto* ctx = static_cast<InputContext*>(user);
  if (!ctx->stopping.load())
    ctx->on_error(AudioError{"The input stream ended: the device went away"});
}

class PaInputStream final : public StreamImpl {
 public:
  PaInputStream(PaStream* stream, std::unique_ptr<InputContext> ctx)
      : stream_(stream), ctx_(std::move(ctx)) {}
  ~PaInputStream() override {
    ctx_->stopping.store(true);
    // Pa_StopStream returns once the callback has finished, so none runs after this.
    if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }
  std::expected<void, AudioError> play() override {
    if (Pa_IsStreamActive(stream_) == 1) return {};
    if (PaError e = Pa_StartStream(stream_); e != paNoError) return pa_error(e);
    return {};
  }

 private:
  PaStream* stream_;
  std::unique_ptr<InputContext> ctx_;
};

class PaDevice final : public DeviceImpl {
 public:
  explicit PaDevice(PaDeviceIndex index) : index_(index) {}

  std::expected<std::string, AudioError> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || !info->name) return std::unexpected(AudioError{"device name unavailable"});
    return std::string(info->name);
  }

  bool supports_input() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    return info && info->maxInputChannels > 0;
  }

  std::expected<SupportedStreamConfig, AudioError> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return pa_error(paInvalidDevice);
    if (info->maxInputChannels <= 0) return std::unexpected(AudioError{"device has no input"});
    return SupportedStreamConfig{static_cast<uint16_t>(std::min(info->maxInputChannels, 2)),
                                 static_cast<uint32_t>(info->defaultSampleRate), SampleFormat::F32};
  }

  std::expected<InputStream, AudioError> build_input_stream(const StreamConfig& config,
                                                            SampleFormat format,
                                                            DataCallback on_data,
                                                            ErrorCallback on_error) const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return pa_error(paInvalidDevice);
    auto sample_format = pa_format(format);
    if (!sample_format) return pa_error(paSampleFormatNotSupported);
    PaStreamParameters params{};
    params.device = index_;
    params.channelCount = config.channels;
    params.sampleFormat = *sample_format;
    params.suggestedLatency = info->defaultLowInputLatency;
    if (PaError e = Pa_IsFormatSupported(&params, nullptr, config.sample_rate);
        e != paFormatIsSupported) {
      return pa_error(e);
    }
    auto ctx = std::make_unique<InputContext>();
    ctx->format = format;
    ctx->channels = config.channels;
    ctx->on_data = std::move(on_data);
    ctx->on_error = std::move(on_error);
    PaStream* stream = nullptr;
    PaError e = Pa_OpenStream(&stream, &params, nullptr, config.sample_rate,
                              paFramesPerBufferUnspecified, paNoFlag, input_callback, ctx.get());
    if (e != paNoError) return pa_error(e);
    Pa_SetStreamFinishedCallback(stream, input_finished);
    return InputStream(std::make_unique<PaInputStream>(stream, std::move(ctx)));
  }

 private:
  PaDeviceIndex index_;
};

// The device says when the block's first frame reaches the speaker; a time it cannot give (0,
// or before the callback) counts as now.
int output_callback(const void*, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
  auto* mixer = static_cast<Mixer*>(user);
  double delay = 0;
  if (time && time->outputBufferDacTime > 0 && time->currentTime > 0)
    delay = std::max(time->outputBufferDacTime - time->currentTime, 0.0);
  mixer->render({static_cast<float*>(output), frames * mixer->channels()}, delay);
  return paContinue;
}

class PaOutputStream final : public StreamImpl {
 public:
  PaOutputStream(PaStream* stream, std::shared_ptr<Mixer> mixer)
      : stream_(stream), mixer_(std::move(mixer)) {}
  ~PaOutputStream() override {
    if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  std::expected<void, AudioError> play() override {
    if (PaError e = Pa_StartStream(stream_); e != paNoError) return pa_error(e);
    return {};
  }

 private:
  PaStream* stream_;
  std::shared_ptr<Mixer> mixer_;
};

class PaHost final : public Host {
 public:
  std::string_view name() const override { return "PortAudio"; }

  std::expected<std::vector<Device>, AudioError> devices() override {
    if (auto ok = ensure_initialised(); !ok) return std::unexpected(ok.error());
    PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return pa_error(count);
    std::vector<Device> out;
    for (PaDeviceIndex i = 0; i < count; ++i)
      out.emplace_back(std::make_shared<PaDevice>(i));
    return out;
  }

  std::optional<Device> default_input_device() override {
    if (!ensure_initialised()) return std::nullopt;
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return Device(std::make_shared<PaDevice>(index));
  }

  std::expected<OutputStream, AudioError> open_default_output() override {
    if (auto ok = ensure_initialised(); !ok) return std::unexpected(ok.error());
    PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) return std::unexpected(AudioError{"no default output device"});
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info || info->maxOutputChannels <= 0)
      return std::unexpected(AudioError{"no default output device"});
    const int channels = std::min(info->maxOutputChannels, 2);
    auto mixer = std::make_shared<Mixer>(channels, static_cast<uint32_t>(info->defaultSampleRate));
    PaStreamParameters params{};
    params.device = index;
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    // The high latency (tens of ms) keeps a busy machine from starving the device; players read
    // the delay back from the device, so their clocks still match what is heard.
    params.suggestedLatency = info->defaultHighOutputLatency;
    PaStream* stream = nullptr;
    PaError e = Pa_OpenStream(&stream, nullptr, &params, info->defaultSampleRate,
                              paFramesPerBufferUnspecified, paNoFlag, output_callback, mixer.get());
    if (e != paNoError) return pa_error(e);
    auto impl = std::make_unique<PaOutputStream>(stream, mixer);
    if (auto played = impl->play(); !played) return std::unexpected(played.error());
    return OutputStream(std::move(mixer), std::move(impl));
  }
};

}  // namespace

Host& portaudio_host() {
  static PaHost host;
  return host;
}

}  // namespace os::coreaudio
