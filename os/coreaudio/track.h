// A sound that a player controls while the output plays it: started, paused, moved, muted and
// played faster or slower. Its clock is the output's: the frames the output has taken from it,
// placed at the time the output says they are heard.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace os::coreaudio {

class Track {
 public:
  // `channels` and `sample_rate` are the output mixer's; `clock` gives the seconds that time()
  // is asked in (the caller's clock, read on the audio thread at each block).
  Track(uint16_t channels, uint32_t sample_rate, std::function<double()> clock);

  // The decoded sound in the mixer's channels and rate, interleaved. Until it is given the track
  // is buffering: it plays nothing and its time does not move.
  void set_samples(std::vector<float> samples);
  bool loaded() const;
  // 0 pauses; the sound is played at `rate` times its speed.
  void set_rate(double rate);
  // Moves to `seconds`, clamped to the sound.
  void seek(double seconds);
  // A muted track is taken by the output as usual and adds silence.
  void set_muted(bool muted);

  // The media time heard at `now` (the clock's seconds): while it plays, the last block's first
  // frame at the time the output said it is heard, moved on at the rate and kept within what
  // the output has taken since the track last started or moved; otherwise where it stands.
  double time(double now) const;
  // Seconds of sound (0 while buffering) and whether it plays (rate above 0, not at the end).
  double duration() const;
  bool running() const;

  // The output's audio thread: adds the next block to `out` (interleaved, the mixer's channels);
  // its first frame is heard `delay` seconds from now.
  void render_add(std::span<float> out, double delay);

 private:
  double frames_locked() const;

  const uint16_t channels_;
  const uint32_t sample_rate_;
  const std::function<double()> clock_;
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  bool loaded_ = false;
  double position_ = 0;  // frames taken so far, fractional when the rate is not 1
  double rate_ = 0;
  bool muted_ = false;
  // Where the track last started or moved, and the last block: its first frame, the frame after
  // it, and when its first frame is heard.
  double start_ = 0;
  bool block_valid_ = false;
  double block_first_ = 0, block_end_ = 0, block_heard_at_ = 0;
};

}  // namespace os::coreaudio
