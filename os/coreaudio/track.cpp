// A player's sound in the output mixer, and its clock from the blocks the output takes.
#include "os/coreaudio/track.h"

#include <algorithm>
#include <cmath>

namespace os::coreaudio {

Track::Track(uint16_t channels, uint32_t sample_rate, std::function<double()> clock)
    : channels_(channels == 0 ? 1 : channels),
      sample_rate_(sample_rate == 0 ? 1 : sample_rate),
      clock_(std::move(clock)) {}

double Track::frames_locked() const {
  return double(samples_.size() / channels_);
}

void Track::set_samples(std::vector<float> samples) {
  std::lock_guard lock(mutex_);
  samples_ = std::move(samples);
  loaded_ = true;
  position_ = std::min(position_, frames_locked());
  start_ = position_;
  block_valid_ = false;
}

bool Track::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

void Track::set_rate(double rate) {
  std::lock_guard lock(mutex_);
  if (!(rate > 0)) rate = 0;
  if (rate == rate_) return;
  rate_ = rate;
  start_ = position_;
  block_valid_ = false;
}

void Track::seek(double seconds) {
  std::lock_guard lock(mutex_);
  double frames = std::isfinite(seconds) ? std::max(seconds, 0.0) * sample_rate_ : 0;
  if (loaded_) frames = std::min(frames, frames_locked());
  position_ = frames;
  start_ = position_;
  block_valid_ = false;
}

void Track::set_muted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

double Track::time(double now) const {
  std::lock_guard lock(mutex_);
  if (!block_valid_ || rate_ == 0) return position_ / sample_rate_;
  const double heard = block_first_ + (now - block_heard_at_) * rate_ * sample_rate_;
  return std::clamp(heard, start_, block_end_) / sample_rate_;
}

double Track::duration() const {
  std::lock_guard lock(mutex_);
  return frames_locked() / sample_rate_;
}

bool Track::running() const {
  std::lock_guard lock(mutex_);
  return loaded_ && rate_ > 0 && position_ < frames_locked();
}

void Track::render_add(std::span<float> out, double delay) {
  std::lock_guard lock(mutex_);
  const double total = frames_locked();
  if (!loaded_ || rate_ == 0 || position_ >= total) return;
  const double first = position_;
  const size_t last = size_t(total) - 1;
  const size_t frames = out.size() / channels_;
  for (size_t f = 0; f < frames && position_ < total; ++f, position_ += rate_) {
    if (muted_) continue;
    const auto i = size_t(position_);
    const auto frac = float(position_ - double(i));
    const size_t j = std::min(i + 1, last);
    for (uint16_t c = 0; c < channels_; ++c) {
      const float a = samples_[i * channels_ + c];
      const float b = samples_[j * channels_ + c];
      out[f * channels_ + c] += frac == 0 ? a : a + (b - a) * frac;
    }
  }
  position_ = std::min(position_, total);
  block_first_ = first;
  block_end_ = position_;
  block_heard_at_ = clock_() + delay;
  block_valid_ = true;
}

}  // namespace os::coreaudio
