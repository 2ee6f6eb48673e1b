// What a clipboard backend remembers of this application's copies: the held copy it must
// remove when its delay runs out, and the last rich copy with pills, so that reading it back
// unchanged can be told apart from another application's copy. Only keyed hashes of the
// copied text are kept, never the text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/clipboard/clipboard.h"

namespace quon::clipboard {

using Instant = std::chrono::steady_clock::time_point;

// SipHash-1-3 of the bytes under the 128-bit key (k0, k1).
uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes);

struct PillSpan {
  size_t start = 0;
  size_t end = 0;
  std::string value;
  friend bool operator==(const PillSpan&, const PillSpan&) = default;
};
// The pills of parsed HTML whose range is not empty, in the text, on character boundaries
// and without a line feed, in document order.
std::vector<PillSpan> pill_spans(std::string_view html);

// The clipboard as the tracker sees it: the system pasteboard or the in-memory content.
class Board {
 public:
  virtual ~Board() = default;
  virtual int64_t change_count() = 0;
  // The plain text now on the clipboard; none when there is none to read.
  virtual std::optional<ZeroingText> plain_text() = 0;
  virtual std::expected<void, std::string> clear() = 0;
  virtual std::expected<void, std::string> write(const ClipboardWrite& write) = 0;
};

struct Notify {
  std::shared_ptr<std::atomic<bool>> written;
  Wake wake;
};

struct HeldCopy {
  int64_t change = 0;
  std::optional<Instant> deadline;  // none: the delay overflowed, it never runs out
  std::shared_ptr<Slot> slot;
  std::optional<Notify> notify;
  uint64_t text_hash = 0;
};

struct RichCopy {
  int64_t change = 0;
  std::vector<PillSpan> pills;
  uint64_t text_hash = 0;
};

class CopyTracker {
 public:
  CopyTracker();  // random keys
  CopyTracker(uint64_t k0, uint64_t k1);

  // The text's bytes followed by 0xFF, under the tracker's key.
  uint64_t hash(std::string_view text) const;

  // Before each request: a rich copy whose change moved is forgotten; a held copy past its
  // deadline is expired, else one whose change moved has ended.
  void check(Board& board, Instant now);
  // Removes the held copy (only `filter`'s when given) if the clipboard still holds it.
  void expire(Board& board, const Slot* filter);
  void finish(WriteOutcome outcome);
  // Performs a write request: skipped when cancelled, the outcome on failure, and after a
  // success the held and rich copies it starts.
  void write(Board& board, Request::Write request, Instant now);
  // Sets the own flag of content read back that is the recorded rich copy, unchanged.
  void own_check(Board& board, ClipboardContent& content) const;
  // When the worker must look again without a request: the deadline or the 250 ms period.
  std::optional<Instant> next_check(Instant now) const;

  // The notifications of outcomes decided since the last call, for `fire` once the backend
  // holds no lock.
  std::vector<Notify> take_decided() { return std::exchange(decided_, {}); }

  std::optional<HeldCopy> held;
  std::optional<RichCopy> rich;

 private:
  void decided(const std::optional<Notify>& n);
  std::vector<Notify> decided_;
  uint64_t k0_, k1_;
};

// Sets each written flag, then calls each wake.
void fire(const std::vector<Notify>& due);

inline constexpr std::chrono::milliseconds kHeldPeriod{250};

}  // namespace quon::clipboard
