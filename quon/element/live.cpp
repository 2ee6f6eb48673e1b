// Live sources, their subscriptions and wake handles, bound reads and live texts.
#include "quon/element/live.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace quon::element::live {

namespace {

constexpr float kMaxF32 = std::numeric_limits<float>::max();

// f64 to f32 with saturation to the finite range; NaN gives 0.
float saturate_f32(double x) {
  if (std::isnan(x)) return 0.0f;
  return float(std::clamp(x, -double(kMaxF32), double(kMaxF32)));
}

bool same_window(const std::weak_ptr<WindowToken>& a, const Window& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

Bits to_bits(const Lanes& v) {
  return std::bit_cast<Bits>(v);
}

Lanes from_bits(const Bits& b) {
  return std::bit_cast<Lanes>(b);
}

bool same_bits(const Lanes& a, const Lanes& b) {
  return to_bits(a) == to_bits(b);
}

// The release stores of the lanes pair with the readers' acquire loads, so a reader that sees a
// lane of a write also sees that write's odd version when it checks again; no fences needed.
Bits Cell128::load_bits() const {
  for (;;) {
    const uint64_t before = version_.load(std::memory_order_acquire);
    if (before & 1) {
      std::this_thread::yield();
      continue;
    }
    Bits b;
    for (size_t i = 0; i < 4; ++i)
      b[i] = lanes_[i].load(std::memory_order_acquire);
    if (version_.load(std::memory_order_acquire) == before) return b;
  }
}

Bits Cell128::exchange_bits(const Bits& b) {
  uint64_t v = version_.load(std::memory_order_relaxed);
  for (;;) {
    if (v & 1) {
      std::this_thread::yield();
      v = version_.load(std::memory_order_relaxed);
      continue;
    }
    if (version_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      break;
  }
  Bits old;
  for (size_t i = 0; i < 4; ++i) {
    old[i] = lanes_[i].load(std::memory_order_relaxed);
    lanes_[i].store(b[i], std::memory_order_release);
  }
  version_.store(v + 2, std::memory_order_release);
  return old;
}

void Wake::visible(bool v) {
  const bool was = visible_.exchange(v, std::memory_order_acq_rel);
  if (v && !was && pending_.load(std::memory_order_acquire)) callback_();
}

void Wake::signal() {
  const bool was = pending_.exchange(true, std::memory_order_acq_rel);
  if (!was && visible_.load(std::memory_order_acquire)) callback_();
}

Source::~Source() {
  Node* n = subscriptions_.load(std::memory_order_acquire);
  while (n) {
    Node* next = n->next;
    delete n;
    n = next;
  }
}

std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
  for (Node* n = subscriptions_.load(std::memory_order_acquire); n; n = n->next) {
    const std::weak_ptr<Wake>& w = n->sub->wake;
    if (!w.owner_before(wake) && !wake.owner_before(w)) {
      n->sub->active.store(true, std::memory_order_release);
      return n->sub;
    }
  }
  auto sub = std::make_shared<Subscription>();
  sub->wake = wake;
  sub->tag = tag.load(std::memory_order_relaxed);
  // Sequentially consistent, like notify's load of the head: a writer whose notify misses this
  // node stored its value before the subscriber's next read of it.
  Node* node = new Node{sub, subscriptions_.load(std::memory_order_relaxed)};
  while (!subscriptions_.compare_exchange_weak(node->next, node, std::memory_order_seq_cst,
                                               std::memory_order_relaxed)) {
  }
  return sub;
}

void Source::notify() {
  for (Node* n = subscriptions_.load(std::memory_order_seq_cst); n; n = n->next) {
    if (!n->sub->active.load(std::memory_order_acquire)) continue;
    if (std::shared_ptr<Wake> w = n->sub->wake.lock()) w->signal();
  }
}

void Source::bump_seq(uint64_t kind) {
  uint64_t s = seq.load(std::memory_order_relaxed);
  while (!seq.compare_exchange_weak(s, ((s & ~uint64_t(3)) + 4) | (kind & 3),
                                    std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

double Source::attachment(const Window& window, double now) {
  std::lock_guard lock(attachments_mutex_);
  std::erase_if(attachments_, [](const Attachment& a) { return a.window.expired(); });
  for (const Attachment& a : attachments_)
    if (same_window(a.window, window)) return a.first_seen;
  attachments_.push_back({window, now});
  return now;
}

std::optional<Lanes> LiveValue<Lanes>::encode(const Lanes& v) {
  Lanes out;
  for (size_t i = 0; i < 4; ++i) {
    if (std::isnan(v[i])) return std::nullopt;
    out[i] = v[i] == 0.0f ? 0.0f : std::clamp(v[i], -kMaxF32, kMaxF32);
  }
  return out;
}

double Bound::attach(const Window& window, double now) {
  if (!source->ramp) return now;
  return source->attachment(window, now);
}

ReadResult Bound::read(const Window& window, double now) {
  Source& s = *source;
  // Stamp, value, stamp: a change that lands between the two reads is read again once. The
  // second stamp is a sequentially consistent load, ordered after the value's acquire loads.
  const uint64_t first_stamp = s.seq.load(std::memory_order_acquire);
  Lanes v = s.value.load();
  const uint64_t stamp = s.seq.load(std::memory_order_seq_cst);
  if (stamp != first_stamp) v = s.value.load();

  ReadResult r;
  if (s.ramp) {
    const double t0 = s.attachment(window, now);
    Lanes shown = v;
    // A duration of 0 or less is no ramp: the value shows at once (a negative one would hold
    // p at 0 and keep the window reading for ever).
    if (s.ramp->duration > 0) {
      const double p = std::max((now - t0) / s.ramp->duration, 0.0);
      if (p < 1) {
        r.ramping = true;
        if (p == 0) {
          shown = s.ramp->from;
        } else {
          for (size_t i = 0; i < 4; ++i)
            shown[i] = saturate_f32(p * double(v[i]) + (1 - p) * double(s.ramp->from[i]));
        }
      }
    }
    if (cached && same_bits(last_value, shown) && last_seq == stamp) return r;
    cached = true;
    last_value = shown;
    last_seq = stamp;
    r.kind = ReadResult::Kind::Jump;
    r.first = shown;
    return r;
  }

  if (cached && same_bits(last_value, v) && last_seq == stamp) return r;
  const bool first_read = !cached;
  cached = true;
  last_value = v;
  last_seq = stamp;
  r.first = r.second = v;
  if (first_read) {
    r.kind = ReadResult::Kind::Jump;
    return r;
  }
  switch (stamp & 3) {
    case Source::kAnimate:
      r.kind = ReadResult::Kind::Animate;
      r.time = now;
      break;
    case Source::kJump:
      r.kind = ReadResult::Kind::Jump;
      break;
    default:
      r.kind = ReadResult::Kind::AnimateFrom;
      r.time = double(s.anim_start_ns.load(std::memory_order_acquire)) * 1e-9;
      r.first = s.anim_from.load();
      break;
  }
  return r;
}

LiveText LiveText::make(std::string initial) {
  LiveText t;
  t.cell = std::make_shared<Cell>();
  t.cell->len = initial.size();
  t.cell->text = std::make_shared<const std::string>(std::move(initial));
  t.stamp_source = std::make_shared<Source>();
  return t;
}

void LiveText::set(std::string text) const {
  {
    auto shared = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(cell->mutex);
    cell->len = shared->size();
    cell->text = std::move(shared);
    // The stamp moves under the cell's lock, so a reader that sees it finds this text or a
    // newer one.
    Bits stamp = stamp_source->value.load_bits();
    uint64_t count = uint64_t(stamp[0]) | (uint64_t(stamp[1]) << 32);
    ++count;
    stamp[0] = uint32_t(count);
    stamp[1] = uint32_t(count >> 32);
    stamp_source->value.exchange_bits(stamp);
  }
  stamp_source->notify();
}

std::optional<LiveText::Text> LiveText::read(Cache& cache) const {
  const Bits stamp = stamp_source->value.load_bits();
  if (cache.valid && cache.stamp == stamp) return std::nullopt;
  std::lock_guard lock(cell->mutex);
  cache.valid = true;
  cache.stamp = stamp;
  return Text{cell->text, cell->len};
}

}  // namespace quon::element::live
