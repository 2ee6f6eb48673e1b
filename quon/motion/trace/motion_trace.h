// The motion trace: one JSON line per frame of what a scene presented, with interned element
// ids, values written only when they change, and named numeric channels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/motion/ids.h"
#include "quon/motion/scene/scene.h"
#include "quon/motion/store/motion_event.h"

namespace quon::motion {

// Where trace lines go. Errors are reported by returning false and are ignored by the trace.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual bool write(std::string_view text) = 0;
  virtual bool flush() = 0;
};

// Collects the lines in memory (tests and in-process tooling).
class StringTraceSink : public TraceSink {
 public:
  explicit StringTraceSink(std::string& out) : out_(out) {}
  bool write(std::string_view text) override {
    out_.append(text);
    return true;
  }
  bool flush() override { return true; }

 private:
  std::string& out_;
};

namespace trace {

// The JSON string literal of `text`.
std::string json_str(std::string_view text);

// A number in its shortest round-trip decimal form without exponent ("3" for 3.0); "null"
// for NaN and infinities, which JSON cannot hold.
void append_number(std::string& out, double v);
void append_number(std::string& out, float v);

}  // namespace trace

class TraceChannels {
 public:
  struct Channel {
    std::optional<double> current;
    std::optional<double> previous;
    std::string name;
    std::string kind;
    uint32_t owner = 0;
    std::optional<std::string> unit;
    bool declared = false;
  };

  // Stores the value rounded to four decimals and returns it; non-finite values are ignored.
  // Fatal for a kind other than "level", "phase" or "position".
  double sample(std::string_view name, std::string_view kind, float value);
  void owner(std::string_view name, uint32_t owner, std::optional<std::string_view> unit);
  void remove(std::string_view name);
  // Appends the "cm", "c" and "cg" members for the changes since the previous call.
  void write_json(std::string& line);
  std::span<const Channel> channels() const { return channels_; }

 private:
  std::vector<Channel> channels_;
  std::unordered_map<std::string, size_t> by_name_;
};

class MotionTrace {
 public:
  MotionTrace(std::unique_ptr<TraceSink> sink, double frame_rate, float scale,
              std::string default_class, std::string default_host);
  ~MotionTrace();
  MotionTrace(const MotionTrace&) = delete;
  MotionTrace& operator=(const MotionTrace&) = delete;

  void frame(std::span<const Presented> presented, std::span<const NodeId> removed,
             std::span<const MotionEvent> events, std::span<const Intent> intents,
             double time_seconds);
  double channel(std::string_view name, std::string_view kind, float value) {
    return channels_.sample(name, kind, value);
  }
  TraceChannels& channels() { return channels_; }
  // True when something changed: a new or different entry, or an entry removed.
  bool set_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> ns);
  // True when the stored name changed.
  bool set_name(NodeId node, std::optional<std::string> name);
  void note(std::string text) { notes_.push_back(std::move(text)); }
  // The trace id of an element, interned when new.
  uint32_t intern(NodeId node);

 private:
  struct Described {
    std::string name;
    std::optional<std::pair<std::string, std::string>> ns;
    friend bool operator==(const Described&, const Described&) = default;
  };
  using Values = std::array<float, 12>;

  std::unique_ptr<TraceSink> sink_;
  double frame_rate_;
  float scale_;
  std::string default_class_;
  std::string default_host_;
  std::optional<double> previous_time_;
  std::string line_;
  std::unordered_map<NodeId, uint32_t> trace_ids_;
  std::unordered_map<NodeId, std::string> names_;
  std::unordered_map<NodeId, std::pair<std::string, std::string>> namespaces_;
  std::unordered_map<NodeId, Described> described_;
  std::unordered_map<uint32_t, Values> last_values_;
  std::vector<std::string> notes_;
  TraceChannels channels_;
};

}  // namespace quon::motion
