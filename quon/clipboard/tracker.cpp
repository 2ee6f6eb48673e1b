// Copy tracking shared by the worker and the in-memory clipboard, and its keyed text hash.
#include "quon/clipboard/tracker.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

namespace quon::clipboard {

namespace tracker_detail {

uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i)
    m |= uint64_t(p[i]) << (8 * i);
  return m;
}

}  // namespace tracker_detail

namespace td = tracker_detail;

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes) {
  td::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                 k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    s.compress(td::load_le(p + i, 8));
  s.compress(td::load_le(p + i, n - i) | (uint64_t(n & 0xff) << 56));
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r)
    s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::vector<PillSpan> pill_spans(std::string_view html) {
  const edit::TextEdit parsed = edit::html::parse_rich(html);
  const std::string_view text = parsed.text;
  std::vector<PillSpan> spans;
  for (const edit::MarkRange& m : parsed.marks) {
    if (m.mark.kind != edit::model::kPill) continue;
    if (m.start >= m.end || m.end > text.size()) continue;
    if (edit::html::char_floor(text, m.start) != m.start) continue;
    if (m.end < text.size() && edit::html::char_floor(text, m.end) != m.end) continue;
    if (text.substr(m.start, m.end - m.start).find('\n') != std::string_view::npos) continue;
    spans.push_back({m.start, m.end, m.mark.value});
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const PillSpan& a, const PillSpan& b) { return a.start < b.start; });
  return spans;
}

CopyTracker::CopyTracker() {
  std::random_device rd;
  k0_ = (uint64_t(rd()) << 32) | rd();
  k1_ = (uint64_t(rd()) << 32) | rd();
}

CopyTracker::CopyTracker(uint64_t k0, uint64_t k1) : k0_(k0), k1_(k1) {}

uint64_t CopyTracker::hash(std::string_view text) const {
  ZeroingText bytes(text.begin(), text.end());
  bytes.push_back(char(0xff));
  return siphash13(k0_, k1_, view_of(bytes));
}

void CopyTracker::check(Board& board, Instant now) {
  if (!held && !rich) return;
  const int64_t change = board.change_count();
  if (rich && rich->change != change) rich.reset();
  if (!held) return;
  if (held->deadline && *held->deadline <= now) {
    expire(board, nullptr);
  } else if (held->change != change) {
    finish({WriteOutcome::Kind::Ended, {}});
  }
}

void CopyTracker::expire(Board& board, const Slot* filter) {
  if (!held || (filter && held->slot.get() != filter)) return;
  bool ours = board.change_count() == held->change;
  if (ours) {
    const std::optional<ZeroingText> now = board.plain_text();
    ours = now && hash(view_of(*now)) == held->text_hash;
  }
  if (!ours) return finish({WriteOutcome::Kind::Ended, {}});
  // A clear that fails leaves the copy, possibly a secret, where it was: not a success.
  if (std::expected<void, std::string> cleared = board.clear(); !cleared)
    return finish({WriteOutcome::Kind::Failed, std::move(cleared.error())});
  rich.reset();
  finish({WriteOutcome::Kind::Cleared, {}});
}

void CopyTracker::finish(WriteOutcome outcome) {
  if (!held) return;
  HeldCopy h = std::move(*held);
  held.reset();
  if (h.slot) h.slot->set(std::move(outcome));
  decided(h.notify);
}

void CopyTracker::write(Board& board, Request::Write request, Instant now) {
  const ClipboardWrite& w = request.write;
  std::shared_ptr<Slot> slot = w.unwritten ? w.unwritten->slot : nullptr;
  std::optional<Notify> notify;
  if (slot) notify = Notify{std::move(request.written), std::move(request.wake)};
  if (slot && slot->cancelled.load(std::memory_order_acquire)) return;
  if (std::expected<void, std::string> done = board.write(w); !done) {
    if (slot) slot->set({WriteOutcome::Kind::Failed, std::move(done.error())});
    decided(notify);
    return;
  }
  finish({WriteOutcome::Kind::Ended, {}});
  const int64_t change = board.change_count();
  rich.reset();
  constexpr std::string_view kPillSpan = "<span data-pill=";
  if (!w.clear_after && w.content.html &&
      w.content.html_view().find(kPillSpan) != std::string_view::npos) {
    std::vector<PillSpan> spans = pill_spans(w.content.html_view());
    if (!spans.empty()) rich = RichCopy{change, std::move(spans), hash(w.content.view())};
  }
  if (!w.clear_after) return;
  if (slot) slot->set({WriteOutcome::Kind::Held, {}});
  std::optional<Instant> deadline;
  const auto room = Instant::max() - now;
  if (*w.clear_after < room) deadline = now + *w.clear_after;
  held = HeldCopy{change, deadline, slot, notify, hash(w.content.view())};
  decided(notify);
  if (slot && slot->cancelled.load(std::memory_order_acquire)) expire(board, slot.get());
}

void CopyTracker::own_check(Board& board, ClipboardContent& content) const {
  if (!rich || !content.html || board.change_count() != rich->change) return;
  // The hash first: parsing the HTML is the costly part.
  if (hash(content.view()) != rich->text_hash) return;
  if (pill_spans(content.html_view()) == rich->pills) content.own = true;
}

void CopyTracker::decided(const std::optional<Notify>& n) {
  if (n) decided_.push_back(*n);
}

void fire(const std::vector<Notify>& due) {
  for (const Notify& n : due) {
    if (n.written) n.written->store(true, std::memory_order_release);
    call(n.wake);
  }
}

std::optional<Instant> CopyTracker::next_check(Instant now) const {
  if (!held) return std::nullopt;
  const Instant period = now + kHeldPeriod;
  return held->deadline ? std::min(period, *held->deadline) : period;
}

}  // namespace quon::clipboard
