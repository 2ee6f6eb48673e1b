// Output mixing and the WAV decoder of the output layer.
#include "os/coreaudio/mixer.h"

#include <algorithm>
#include <cmath>

#include "os/coreaudio/track.h"
#include "os/coreaudio/wav.h"

namespace os::coreaudio {

std::expected<Sound, std::string> decode_wav(std::span<const uint8_t> bytes) {
  auto file = wav::read_wav(bytes);
  if (!file) return std::unexpected(file.error().message());
  std::vector<float> samples = file->to_float();
  // A float file may hold NaN, infinities and values far beyond full scale, whose rate change
  // and sums in the mixer give NaN (a difference of two huge values is infinite, and infinity
  // times 0 is NaN), which its clamp passes on to the output: NaN is silence, and everything
  // else is cut at full scale, as the output would cut it.
  for (float& v : samples)
    v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
  return Sound{file->spec.channels, file->spec.sample_rate, std::move(samples)};
}

Mixer::Mixer(uint16_t channels, uint32_t sample_rate)
    : channels_(channels == 0 ? 1 : channels), sample_rate_(sample_rate == 0 ? 1 : sample_rate) {}

void Mixer::add(const Sound& sound) {
  if (sound.channels == 0 || sound.sample_rate == 0) return;
  const size_t in_frames = sound.samples.size() / sound.channels;
  if (in_frames == 0) return;

  // Channel mapping first: to mono by averaging, otherwise channel c takes source channel c mod n.
  std::vector<float> mapped(in_frames * channels_);
  for (size_t f = 0; f < in_frames; ++f) {
    const float* src = &sound.samples[f * sound.channels];
    for (uint16_t c = 0; c < channels_; ++c) {
      float v;
      if (channels_ == 1 && sound.channels > 1) {
        float sum = 0;
        for (uint16_t k = 0; k < sound.channels; ++k)
          sum += src[k];
        v = sum / sound.channels;
      } else {
        v = src[c % sound.channels];
      }
      mapped[f * channels_ + c] = v;
    }
  }

  Voice voice;
  if (sound.sample_rate == sample_rate_) {
    voice.samples = std::move(mapped);
  } else {
    const double step = static_cast<double>(sound.sample_rate) / sample_rate_;
    const auto out_frames = static_cast<size_t>(std::floor((in_frames - 1) / step)) + 1;
    voice.samples.resize(out_frames * channels_);
    for (size_t f = 0; f < out_frames; ++f) {
      const double pos = f * step;
      const auto i = static_cast<size_t>(pos);
      const auto frac = static_cast<float>(pos - i);
      const size_t j = std::min(i + 1, in_frames - 1);
      for (uint16_t c = 0; c < channels_; ++c) {
        const float a = mapped[i * channels_ + c];
        const float b = mapped[j * channels_ + c];
        voice.samples[f * channels_ + c] = a + (b - a) * frac;
      }
    }
  }
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    voices_.push_back(std::move(voice));
    wake = wake_;
  }
  if (wake) wake();
}

void Mixer::attach(std::shared_ptr<Track> track) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    tracks_.push_back(std::move(track));
    wake = wake_;
  }
  if (wake) wake();
}

bool Mixer::idle() const {
  std::lock_guard lock(mutex_);
  return voices_.empty() && tracks_.empty();
}

void Mixer::on_start(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Mixer::detach(const Track* track) {
  std::lock_guard lock(mutex_);
  std::erase_if(tracks_, [&](const std::shared_ptr<Track>& t) { return t.get() == track; });
}

void Mixer::render(std::span<float> out, double delay) {
  std::fill(out.begin(), out.end(), 0.0f);
  std::lock_guard lock(mutex_);
  for (auto& voice : voices_) {
    const size_t n = std::min(out.size(), voice.samples.size() - voice.position);
    for (size_t i = 0; i < n; ++i)
      out[i] += voice.samples[voice.position + i];
    voice.position += n;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.position >= v.samples.size(); });
  for (const auto& track : tracks_)
    track->render_add(out, delay);
  for (float& v : out)
    v = std::clamp(v, -1.0f, 1.0f);
}

size_t Mixer::playing() const {
  std::lock_guard lock(mutex_);
  return voices_.size() + size_t(std::count_if(tracks_.begin(), tracks_.end(),
                                               [](const auto& t) { return t->running(); }));
}

}  // namespace os::coreaudio
