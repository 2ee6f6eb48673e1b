// What the runtime calls of the tooling's interaction tracking: the process-wide gate, the
// tracker a window's runtime holds, the exporter and the watchdog, declared here so that the
// runtime does not depend on the tooling, which implements them. Also the runtime's own parts:
// naming an action's target and reporting the subtrees an interaction rebuilt.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::interaction {

// An interned name: the interner hands out one string per text, so names compare by identity.
using Name = std::shared_ptr<const std::string>;

// The tracker's name interner. Routes, controls and fixed words are interned apart, so an
// element keyed "window" is not the fixed "window".
class Names {
 public:
  // The route of a page key and a modal key; its text is the page key ("/" without one),
  // then " modal " and the modal key when there is one.
  Name route(std::optional<std::string_view> page, std::optional<std::string_view> modal);
  // The control of an element's key path.
  Name control(std::string_view key);
  Name fixed(std::string_view word);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, Name, Hash, std::equal_to<>>;
  static Name intern(Table& table, std::string_view text);
  Table routes_, controls_, fixed_;
  std::string scratch_;
};

// Action kinds as the tracker ranks them: an interaction is labelled with the highest it saw.
inline constexpr uint8_t kMotion = 1;    // pointer motion and hover
inline constexpr uint8_t kGesture = 2;   // drags, wheel and gestures
inline constexpr uint8_t kDiscrete = 3;  // presses, keys, pastes, drops

struct NameRecord {
  Name route;
  Name control;
  std::string_view action;  // static text
  uint8_t kind = 0;
};

// A (route, control, action name) signature; routes and controls compare by identity.
struct Signature {
  Name route;
  Name control;
  std::string_view action;
  friend bool operator==(const Signature& a, const Signature& b) {
    return a.route == b.route && a.control == b.control && a.action == b.action;
  }
  struct Hash {
    size_t operator()(const Signature& s) const;
  };
};
using Signatures = std::unordered_set<Signature, Signature::Hash>;

// One subtree the commits of an interaction rebuilt: its control name and rebuilt node count.
struct Rebuilt {
  Name control;
  uint64_t count = 0;
};

// A finished interaction as the tracker closes it. The tooling derives its own record from
// this one; the runtime fills in the rebuild summary before it is sent.
struct Finished {
  virtual ~Finished() = default;
  bool reported = false;         // whether it is to be reported at all
  std::vector<Rebuilt> rebuilt;  // largest first, at most three
  uint64_t reused = 0;           // nodes applied clean from memoised subtrees
  uint64_t nodes = 0;            // the node table's size when it was reported
};

// The tooling's interaction tracker, one per window runtime.
class Tracker {
 public:
  virtual ~Tracker() = default;
  // A handled action of the current interaction: its names, the input time stamp of the
  // event behind it (seconds, as actions carry it), when its handler started and how long it
  // ran.
  virtual void noted(const NameRecord& names, double input_time,
                     std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::duration elapsed) = 0;
  // The signatures whose interactions broke their time budget.
  virtual const Signatures& breached() const = 0;
  // Closes the current interaction; none when there was none.
  virtual std::unique_ptr<Finished> finish() = 0;
  // Folds the per-signature statistics now and then, or at once when forced.
  virtual void roll(bool forced) = 0;

  Names names;
};

// The exporter and the watchdog of the tooling, installed once per process.
class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual void send(std::unique_ptr<Finished> finished) = 0;
};
class Watchdog {
 public:
  virtual ~Watchdog() = default;
  virtual bool watches_current_thread() const = 0;
  // Samples the watched thread now.
  virtual void hurry() = 0;
};
// Either may be null, which drops what would go to it.
void install(std::shared_ptr<Exporter> exporter, std::shared_ptr<Watchdog> watchdog);

// Queues a finished interaction for export; dropped without an exporter.
void send(std::unique_ptr<Finished> finished);

namespace watchdog::mac {
// Wakes the watchdog to sample, only when it watches the calling thread.
void hurry();
}  // namespace watchdog::mac

namespace gate {
// The process-wide tracing switch, decided once. Until the tooling decides it (`set`), the
// decision is the environment's: QUON_PERF, trimmed, is exactly "1". `force` decides again.
bool decide(bool force = false);
// The tooling's own decision, which replaces any earlier one.
void set(bool on);
}  // namespace gate

// The names of one tracked action: the route and control of its target key
// path (none: the window), with the watchdog hurried when the signature broke its budget.
NameRecord name_action(const Core& rt, Tracker& tracker, std::optional<std::string_view> target,
                       std::string_view action, uint8_t kind);

// Reports a finished interaction: the rebuilt subtrees, reused and node counts, then sends it
// unless it is not to be reported; the reused spans are emptied and the tracker rolled.
void rebuilt_subtrees(Core& rt, std::unique_ptr<Finished> finished);

}  // namespace quon::runtime::interaction
