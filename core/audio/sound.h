// Short sounds: the start and stop tones of a dictation, played on the default output.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "os/coreaudio/host.h"

namespace vorlane::sound {

// A tone as a complete 16-bit mono 44100 Hz WAV file: a 661-sample linear attack, an exponential
// decay with time constant duration / 5 and a linear fade over the last 1323 samples.
std::vector<uint8_t> synthesise_tone(float frequency, float duration);

class SoundPlayer {
 public:
  // Opens the default output, or "Failed to open audio output: {}".
  static std::expected<SoundPlayer, std::string> create();

  // Plays a WAV file through the mixer and returns at once; overlapping calls mix.
  void play(std::span<const uint8_t> wav) const;

  const std::vector<uint8_t>& start_tone() const { return start_tone_; }
  const std::vector<uint8_t>& stop_tone() const { return stop_tone_; }

 private:
  SoundPlayer(os::coreaudio::OutputStream output);

  std::vector<uint8_t> start_tone_;
  std::vector<uint8_t> stop_tone_;
  os::coreaudio::OutputStream output_;
  std::shared_ptr<os::coreaudio::Mixer> mixer_;
};

}  // namespace vorlane::sound
