// Present times: a shared Log that numbers the drawables a window acquires and records when
// each was shown, the Presents collector that completes the frame trace's lines with
// "present_ms" and "present_dt_ms", and the Summary line closing such a trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "os/quartzcore/quartzcore.h"

namespace quon::render::present_time {

using Instant = base::Clock::Instant;
using Taken = std::vector<std::pair<uint64_t, std::optional<Instant>>>;

// A source of present times: moves its finished records, as instants, into `into`.
class Source {
 public:
  virtual ~Source() = default;
  virtual void take(Taken& into) = 0;
};

class Log final : public Source {
 public:
  // `media_clock` reads the presentation clock (seconds); `clock` the monotonic one; `wake`
  // wakes the main run loop.
  Log(std::function<double()> media_clock, std::shared_ptr<base::Clock> clock,
      std::function<void()> wake = {});

  // The sequence number of the drawable acquired last, once: swaps it with 0.
  std::optional<uint64_t> acquired();
  void take(Taken& into) override;

  // What the hooked nextDrawable does for a drawable it hands out: number it and attach the
  // presented handler.
  static void track(const std::shared_ptr<Log>& log, os::quartzcore::MetalDrawable& drawable);
  // The presented handler's body.
  void presented(uint64_t sequence, double time);

  std::atomic<uint64_t> acquired_count{0};
  std::atomic<uint64_t> last_acquired{0};
  std::atomic<uint64_t> max_presented{0};
  std::atomic<bool> wake_on_present{false};
  // Read by presented handlers on a system thread while the frame loop closes the log.
  std::atomic<bool> closed{false};

  size_t record_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<uint64_t, double>> records_;
  std::function<double()> media_clock_;
  std::shared_ptr<base::Clock> clock_;
  std::function<void()> wake_;
};

// Hooks a window's Metal layer: its class becomes "QuonPresentTimed_" followed by the base
// class's name, whose nextDrawable numbers each drawable and records its presented time in the
// log. Dropping the hook gives the layer its base class back.
class LayerHook {
 public:
  static constexpr std::string_view kPrefix = "QuonPresentTimed_";

  // None without a layer, for a layer that is not a Metal layer, or when the class cannot be
  // made.
  static std::optional<LayerHook> attach(const std::shared_ptr<os::quartzcore::Layer>& layer,
                                         std::shared_ptr<Log> log);

  LayerHook(LayerHook&& other) noexcept;
  LayerHook& operator=(LayerHook&& other) noexcept;
  LayerHook(const LayerHook&) = delete;
  LayerHook& operator=(const LayerHook&) = delete;
  ~LayerHook();

  const std::shared_ptr<os::quartzcore::MetalLayer>& layer() const { return layer_; }

 private:
  LayerHook() = default;
  void release();

  std::shared_ptr<os::quartzcore::MetalLayer> layer_;
  std::shared_ptr<const os::quartzcore::MetalLayer::Class> base_class_;
  std::shared_ptr<const os::quartzcore::MetalLayer::Class> hooked_class_;
};

// Signed milliseconds from `origin` to `t`, rounded to three decimals.
double ms_since(Instant origin, Instant t);

// What is known of a frame's present.
enum class PresentState : uint8_t {
  Untimed,  // presented without a time
  Timed,    // presented at a known time
  Pending,
};

struct PendingFrame {
  bool has_drawable = false;
  uint64_t sequence = 0;
  PresentState state = PresentState::Pending;
  double present_ms = 0;
  std::string line;  // the frame's JSON line so far, without its closing brace
  uint32_t age = 0;
  bool continuous = false;
};

using Writer = std::function<void(std::string_view)>;

class Presents {
 public:
  static constexpr uint32_t kMaxAge = 32;

  Presents(Instant origin, std::shared_ptr<Source> source);

  // Settles pending frames from the source's records.
  void poll();
  // The frame's completed JSON line.
  std::string finish(const PendingFrame& frame);
  // Queues a frame and writes out, in order, what is settled.
  void record_summary(const Writer& writer, PendingFrame frame);
  // Writes out what is settled, or everything when forced.
  void flush(const Writer& writer, bool force);

  const std::deque<PendingFrame>& pending() const { return pending_; }

 private:
  std::optional<double> last_ms_;
  std::deque<PendingFrame> pending_;
  Taken taken_;
  Instant origin_;
  std::shared_ptr<Source> source_;
};

struct Stats {
  double p50 = 0, p95 = 0, max = 0;
};
std::optional<Stats> stats(std::vector<double> samples);

struct Summary {
  std::optional<Stats> interval, lag;
  double hz = 60;
  uint64_t frames = 0, presented = 0, skipped = 0, bunched = 0, missed = 0;
  std::string text() const;
};

}  // namespace quon::render::present_time
