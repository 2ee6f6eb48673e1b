// The output mixer: decoded sounds are converted to the output's channel count and rate when they
// are added, then summed block by block on the output's audio thread.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace os::coreaudio {

// A decoded sound: interleaved f32 samples.
struct Sound {
  uint16_t channels = 1;
  uint32_t sample_rate = 44100;
  std::vector<float> samples;
};

// Decodes a WAV file held in memory; the error is the WAV reader's message. NaN samples become
// 0, and samples beyond full scale (a float file's) are cut at it.
std::expected<Sound, std::string> decode_wav(std::span<const uint8_t> bytes);

class Mixer {
 public:
  Mixer(uint16_t channels, uint32_t sample_rate);

  uint16_t channels() const { return channels_; }
  uint32_t sample_rate() const { return sample_rate_; }

  // Converts the sound (channel mapping, linear-interpolated rate change) and starts it at once,
  // mixed with whatever already plays.
  void add(const Sound& sound);

  // Fills `out` (interleaved, the mixer's channel count) with the sum of the playing sounds and
  // drops those that ended. Runs on the audio thread; allocates nothing.
  void render(std::span<float> out);

  size_t playing() const;

 private:
  struct Voice {
    std::vector<float> samples;
    size_t position = 0;
  };

  const uint16_t channels_;
  const uint32_t sample_rate_;
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
};

}  // namespace os::coreaudio
