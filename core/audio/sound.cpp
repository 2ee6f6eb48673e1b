// Tone synthesis (f32) and playback through the output layer's mixer.
#include "core/audio/sound.h"

#include "base/log.h"
#include "base/saturating.h"
#include "os/coreaudio/wav.h"

#include <algorithm>
#include <cmath>

namespace vorlane::sound {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kAttack = 661;
constexpr uint32_t kFade = 1323;
constexpr float kVolume = 0.3f;

}  // namespace

std::vector<uint8_t> synthesise_tone(float frequency, float duration) {
  const auto count = static_cast<uint32_t>(duration * kRate);
  namespace w = os::coreaudio::wav;
  auto writer = w::WavWriter::create({1, 44100, 16, w::SampleKind::Int});
  for (uint32_t i = 0; i < count; ++i) {
    const float s = std::sin((frequency * kTwoPi) * (static_cast<float>(i) / kRate));
    float e;
    if (i < kAttack) {
      e = static_cast<float>(i) / static_cast<float>(kAttack);
    } else {
      e = std::exp((-5.0f / duration) * (static_cast<float>(i - kAttack) / kRate));
      const uint32_t left = count - i;
      if (left < kFade) e *= static_cast<float>(left) / static_cast<float>(kFade);
    }
    const float v = std::clamp(s * e * kVolume, -1.0f, 1.0f);
    (void)writer->write_sample(int32_t{base::saturating_cast<int16_t>(v * 32767.0f)});
  }
  return *writer->finalize();
}

SoundPlayer::SoundPlayer(os::coreaudio::OutputStream output)
    : output_(std::move(output)), mixer_(output_.mixer()) {}

std::expected<SoundPlayer, std::string> SoundPlayer::create() {
  auto& host = os::coreaudio::default_host();
  auto output = host.open_default_output();
  if (!output) return std::unexpected("Failed to open audio output: " + output.error().message());
  SoundPlayer player(std::move(*output));
  player.start_tone_ = synthesise_tone(880.0f, 0.2f);
  player.stop_tone_ = synthesise_tone(523.0f, 0.25f);
  base::log("[sound] ", "Player initialised ({})", host.name());
  return player;
}

void SoundPlayer::play(std::span<const uint8_t> wav) const {
  const std::vector<uint8_t> owned(wav.begin(), wav.end());
  auto sound = os::coreaudio::decode_wav(owned);
  if (!sound) {
    base::log("[sound] ", "Decode error: {}", sound.error());
    return;
  }
  mixer_->add(*sound);
}

}  // namespace vorlane::sound
