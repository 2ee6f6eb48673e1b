// The output mixer: decoded sounds are converted to the output's channel count and rate when they
// are added, then summed block by block on the output's audio thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace os::coreaudio {

class Track;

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

  // A player's track, mixed in from the next block until it is detached.
  void attach(std::shared_ptr<Track> track);
  void detach(const Track* track);

  // Fills `out` (interleaved, the mixer's channel count) with the sum of the playing sounds and
  // tracks and drops the sounds that ended; the block's first frame is heard `delay` seconds
  // from now. Runs on the audio thread; allocates nothing.
  void render(std::span<float> out, double delay = 0);

  // Sounds playing and tracks running.
  size_t playing() const;
  // No sound is playing and no track is attached: nothing can start without add or attach.
  bool idle() const;
  // Called after add or attach, on their thread with no lock held: an output thread that
  // sleeps while the mixer is idle wakes through it.
  void on_start(std::function<void()> wake);

 private:
  struct Voice {
    std::vector<float> samples;
    size_t position = 0;
  };

  const uint16_t channels_;
  const uint32_t sample_rate_;
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
  std::vector<std::shared_ptr<Track>> tracks_;
  std::function<void()> wake_;
};

}  // namespace os::coreaudio
