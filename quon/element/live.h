// Live values: four f32 lanes (a rectangle, a colour, a level) or a piece of text that any
// thread may write and that mounted elements read each frame without a rebuild, and the wake
// handle through which a change calls the window's event loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "quon/element/vocabulary.h"

namespace quon::element::live {

using Lanes = std::array<float, 4>;
using Bits = std::array<uint32_t, 4>;

Bits to_bits(const Lanes& v);
Lanes from_bits(const Bits& b);
// Lane values are compared as their 128 bits.
bool same_bits(const Lanes& a, const Lanes& b);

// A 16-byte cell written and read whole from any thread. A sequence lock rather than a 16-byte
// atomic: it needs no libatomic and no cmpxchg16b, and a read never mixes lanes of two writes.
// The version is odd while a writer is inside; writers exclude each other on it, readers retry
// until they see the same even version on both sides of their copy.
class Cell128 {
 public:
  Cell128() = default;
  explicit Cell128(const Bits& b) { store_unlocked(b); }
  Cell128(const Cell128&) = delete;
  Cell128& operator=(const Cell128&) = delete;

  Bits load_bits() const;
  Bits exchange_bits(const Bits& b);
  Lanes load() const { return from_bits(load_bits()); }
  Lanes exchange(const Lanes& v) { return from_bits(exchange_bits(to_bits(v))); }

 private:
  void store_unlocked(const Bits& b) {
    for (size_t i = 0; i < 4; ++i)
      lanes_[i].store(b[i], std::memory_order_relaxed);
  }
  std::atomic<uint64_t> version_{0};
  std::array<std::atomic<uint32_t>, 4> lanes_{};
};

// A window's identity object: sources hold it weakly, so a closed window's entries go.
struct WindowToken {};
using Window = std::shared_ptr<WindowToken>;

class Wake {
 public:
  explicit Wake(std::function<void()> callback) : callback_(std::move(callback)) {}
  // Wake::new: pending false, visible true.
  static std::shared_ptr<Wake> make(std::function<void()> callback) {
    return std::make_shared<Wake>(std::move(callback));
  }

  // A change that arrived while hidden calls the callback when the window becomes visible.
  void visible(bool v);
  // The first notification since the owner last refreshed calls the callback, if visible.
  void signal();
  bool pending() const { return pending_.load(std::memory_order_acquire); }
  bool is_visible() const { return visible_.load(std::memory_order_acquire); }
  // The owner takes the mark (one atomic swap to false) before it refreshes; a notification
  // after the swap marks it again and calls the callback.
  bool take_pending() { return pending_.exchange(false, std::memory_order_acq_rel); }

 private:
  const std::function<void()> callback_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> visible_{true};
};

struct Subscription {
  std::weak_ptr<Wake> wake;
  uint64_t tag = 0;
  std::atomic<bool> active{true};
};

struct Ramp {
  Lanes from{};
  double duration = 0;  // seconds
};

struct Source {
 public:
  // Change kinds in the low two bits of seq.
  static constexpr uint64_t kAnimate = 0, kJump = 1, kAnimateFrom = 2;

  Source() = default;
  explicit Source(std::optional<Ramp> r) : ramp(r) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  // Set before the source is shared; every window that starts showing it fades in from `from`.
  const std::optional<Ramp> ramp;

  Cell128 value;
  Cell128 anim_from;
  std::atomic<uint64_t> tag{0};
  std::atomic<uint64_t> anim_start_ns{0};
  std::atomic<uint64_t> seq{0};  // bits 2..63 count changes, bits 0..1 the kind

  // Reactivates the wake's subscription when it has one, else pushes a new one at the head.
  std::shared_ptr<Subscription> subscribe(const std::shared_ptr<Wake>& wake);
  void notify();
  void bump_seq(uint64_t kind);
  // The first time this window read the source (now, when it is new here).
  double attachment(const Window& window, double now);

 private:
  struct Node {
    std::shared_ptr<Subscription> sub;
    Node* next = nullptr;
  };
  struct Attachment {
    std::weak_ptr<WindowToken> window;
    double first_seen = 0;
  };

  std::mutex attachments_mutex_;
  std::vector<Attachment> attachments_;
  std::atomic<Node*> subscriptions_{nullptr};  // pushed at the head, never unlinked
};

// Values that can be published into a source.
template <class V>
struct LiveValue;

template <>
struct LiveValue<Lanes> {
  // Nothing for a NaN lane; zeros become +0, the rest is clamped to the finite f32 range.
  static std::optional<Lanes> encode(const Lanes& v);
};

// The writer's side: the value goes in whole; a change (or, under a non-zero kind, a repeat
// that is not a jump to the same value) wakes the subscribers.
template <class V>
void publish(Source& source, const V& value);

struct ReadResult {
  enum class Kind : uint8_t { Unchanged, Jump, Animate, AnimateFrom };
  Kind kind = Kind::Unchanged;
  double time = 0;  // seconds: the read's now for Animate, the delay for AnimateFrom
  Lanes first{}, second{};
  bool ramping = false;  // still fading in: read again next frame
};

// One element property bound to a source, with what it showed last.
struct Bound {
  bool cached = false;
  uint64_t word = 0;
  Lanes last_value{};
  uint64_t last_seq = 0;
  std::shared_ptr<Source> source;

  double attach(const Window& window, double now);
  ReadResult read(const Window& window, double now);
};

// What an element carries: the property it binds and the source; the retained node keeps the
// Bound that reads it.
struct Binding {
  uint8_t kind = 0;
  std::shared_ptr<Source> source;
};

// A live piece of text. The text sits behind a mutex; the stamp source's 128-bit value
// changes with every new text, so a reader with the same stamp skips the lock.
class LiveText {
 public:
  struct Cell {
    std::mutex mutex;
    std::shared_ptr<const std::string> text;
    size_t len = 0;
  };
  struct Cache {
    bool valid = false;
    Bits stamp{};
  };
  struct Text {
    std::shared_ptr<const std::string> text;
    size_t len = 0;
  };

  static LiveText make(std::string initial);

  // Any thread: replaces the text, moves the stamp on and notifies the stamp's subscribers.
  void set(std::string text) const;
  // Nothing when the stamp is the cached one.
  std::optional<Text> read(Cache& cache) const;

  std::shared_ptr<Cell> cell;
  std::shared_ptr<Source> stamp_source;
};

template <class V>
void publish(Source& source, const V& value) {
  const std::optional<Lanes> lanes = LiveValue<V>::encode(value);
  if (!lanes) return;
  const Lanes old = source.value.exchange(*lanes);
  const uint64_t kind = source.seq.load(std::memory_order_acquire) & 3;
  const bool same = same_bits(old, *lanes);
  if (kind != 0) {
    if (kind == Source::kJump && same) return;
    source.bump_seq(0);
    source.notify();
    return;
  }
  if (!same) source.notify();
}

}  // namespace quon::element::live
