// Writing the motion trace's frame lines and channel members by hand, so that the rounding and
// the number forms are exactly ours.
#include "quon/motion/trace/motion_trace.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/escape.h"
#include "base/fatal.h"
#include "base/saturating.h"
#include "base/shortest_digits.h"

namespace quon::motion {
namespace trace {

std::string json_str(std::string_view text) {
  return base::quoted_string(text, base::Escapes::line_feed_only);
}

namespace {

// The shortest round-trip digits (taken from the scientific form, so that large whole values
// keep only their significant digits) laid out as a plain decimal: 123456789.0f prints
// "123456790", not the binary value's exact "123456792".
template <typename F>
void append_fixed(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  const base::ShortestDigits d = base::shortest_digits(v);
  const std::string& digits = d.digits;
  const int exponent = d.exponent;
  if (d.negative) out.push_back('-');
  const int count = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= count) {
    out += digits;
    out.append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(exponent + 1));
  }
}

}  // namespace

void append_number(std::string& out, double v) {
  append_fixed(out, v);
}
void append_number(std::string& out, float v) {
  append_fixed(out, v);
}

}  // namespace trace

namespace {

float round_to(float v, float k) {
  return std::round(v * k) / k;
}
float r2(float v) {
  return round_to(v, 100.0f);
}

bool same_values(const std::array<float, 12>& a, const std::array<float, 12>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

void member(std::string& line, std::string_view key, const std::string& items) {
  if (items.empty()) return;
  line += ',';
  line += trace::json_str(key);
  line += ":[";
  line += items;
  line += ']';
}

void item_sep(std::string& list) {
  if (!list.empty()) list += ',';
}

}  // namespace

double TraceChannels::sample(std::string_view name, std::string_view kind, float value) {
  if (!std::isfinite(value)) return double(value);
  if (kind != "level" && kind != "phase" && kind != "position") {
    base::fatal("unknown trace channel kind");
  }
  auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) {
    channels_.push_back(
        {std::nullopt, std::nullopt, std::string(name), std::string(kind), 0, std::nullopt, false});
    it = by_name_.emplace(std::string(name), channels_.size() - 1).first;
  }
  Channel& c = channels_[it->second];
  if (c.kind != kind) {
    c.kind = std::string(kind);
    c.declared = false;
  }
  const double stored = std::round(double(value) * 10000.0) / 10000.0;
  c.current = stored;
  return stored;
}

void TraceChannels::owner(std::string_view name, uint32_t owner,
                          std::optional<std::string_view> unit) {
  const auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return;
  Channel& c = channels_[it->second];
  const bool same_unit = c.unit.has_value() == unit.has_value() && (!unit || *c.unit == *unit);
  if (c.unit && same_unit && c.owner == owner) return;
  c.owner = owner;
  c.unit = unit ? std::optional<std::string>(std::string(*unit)) : std::nullopt;
  c.declared = false;
}

void TraceChannels::remove(std::string_view name) {
  const auto it = by_name_.find(std::string(name));
  if (it != by_name_.end()) channels_[it->second].current.reset();
}

void TraceChannels::write_json(std::string& line) {
  std::string declarations, samples, gone;
  for (size_t i = 0; i < channels_.size(); ++i) {
    Channel& c = channels_[i];
    const size_t id = i + 1;
    if (c.current && !c.declared) {
      item_sep(declarations);
      declarations += fmt::format("{{\"id\":{},\"name\":{},\"kind\":{}", id,
                                  trace::json_str(c.name), trace::json_str(c.kind));
      if (c.unit) {
        declarations +=
            fmt::format(", \"owner\":{},\"unit\":{}", c.owner, trace::json_str(*c.unit));
      }
      declarations += '}';
      c.declared = true;
    }
    if (c.current && (!c.previous || *c.previous != *c.current)) {
      item_sep(samples);
      samples += fmt::format("[{},", id);
      trace::append_number(samples, *c.current);
      samples += ']';
    }
    if (!c.current && c.previous) {
      item_sep(gone);
      gone += fmt::format("{}", id);
    }
    c.previous = c.current;
  }
  member(line, "cm", declarations);
  member(line, "c", samples);
  member(line, "cg", gone);
}

MotionTrace::MotionTrace(std::unique_ptr<TraceSink> sink, double frame_rate, float scale,
                         std::string default_class, std::string default_host)
    : sink_(std::move(sink)),
      frame_rate_(frame_rate),
      scale_(scale),
      default_class_(std::move(default_class)),
      default_host_(std::move(default_host)) {}

MotionTrace::~MotionTrace() {
  if (sink_) (void)sink_->flush();
}

uint32_t MotionTrace::intern(NodeId node) {
  const auto [it, added] = trace_ids_.try_emplace(node, 0);
  if (added) it->second = static_cast<uint32_t>(trace_ids_.size());
  return it->second;
}

bool MotionTrace::set_namespace(NodeId node,
                                std::optional<std::pair<std::string, std::string>> ns) {
  if (!ns) return namespaces_.erase(node) != 0;
  const auto it = namespaces_.find(node);
  if (it != namespaces_.end() && it->second == *ns) return false;
  namespaces_[node] = std::move(*ns);
  return true;
}

bool MotionTrace::set_name(NodeId node, std::optional<std::string> name) {
  if (!name) return names_.erase(node) != 0;
  const auto it = names_.find(node);
  if (it != names_.end() && it->second == *name) return false;
  names_[node] = std::move(*name);
  return true;
}

void MotionTrace::frame(std::span<const Presented> presented, std::span<const NodeId> removed,
                        std::span<const MotionEvent> events, std::span<const Intent> intents,
                        double time_seconds) {
  std::string& line = line_;
  line.clear();

  const double t = time_seconds * 1000.0;
  int64_t n = 1;
  if (previous_time_) {
    const double periods = std::round((t - *previous_time_) / (1000.0 / frame_rate_));
    n = std::max<int64_t>(base::saturating_cast<int64_t>(periods), 1);
  }
  previous_time_ = t;
  line += "{\"t\":";
  trace::append_number(line, std::round(t * 1000.0) / 1000.0);
  line += fmt::format(",\"n\":{},\"sc\":", n);
  trace::append_number(line, scale_);

  std::string list;
  for (const MotionEvent& e : events) {
    item_sep(list);
    if (e.kind == MotionEvent::Kind::Completed) {
      list +=
          trace::json_str(fmt::format("completed #{}{}", e.token, e.finished ? "" : " (replaced)"));
    } else {
      list += trace::json_str(fmt::format("settled {}:{}", e.node, e.prop));
    }
  }
  for (const std::string& note : notes_) {
    item_sep(list);
    list += trace::json_str(note);
  }
  notes_.clear();
  member(line, "ev", list);

  list.clear();
  for (const Intent& in : intents) {
    const uint32_t id = intern(in.id);
    Rect r{};
    for (const Presented& p : presented) {
      if (p.id == in.id) {
        r = p.rect;
        break;
      }
    }
    item_sep(list);
    list += fmt::format("[{},", id);
    for (const float v : {r.x, r.y, r.w, r.h}) {
      trace::append_number(list, r2(v));
      list += ',';
    }
    list += fmt::format("{},", in.code);
    trace::append_number(list, std::round(in.value * 1000.0f));
    list += ']';
  }
  member(line, "ai", list);

  std::string values;
  list.clear();
  for (const Presented& p : presented) {
    const uint32_t id = intern(p.id);

    Described now;
    if (const auto nm = names_.find(p.id); nm != names_.end()) {
      now.name = nm->second;
    } else {
      now.name = fmt::format("{}", p.id);
    }
    if (const auto ns = namespaces_.find(p.id); ns != namespaces_.end()) now.ns = ns->second;
    auto [entry, added] = described_.try_emplace(p.id, now);
    if (added || !(entry->second == now)) {
      entry->second = now;
      item_sep(list);
      list += fmt::format("{{\"id\":{},\"cls\":{},\"nm\":{},\"host\":{}", id,
                          trace::json_str(now.ns ? now.ns->first : default_class_),
                          trace::json_str(now.name),
                          trace::json_str(now.ns ? now.ns->second : default_host_));
      if (p.parent) list += fmt::format(",\"pv\":{}", intern(*p.parent));
      list += '}';
    }

    const Rect& r = p.rect;
    const auto& in = p.mask_insets;
    const bool inner = in[0] > 0.25f || in[1] > 0.25f || in[2] > 0.25f || in[3] > 0.25f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect ir = inner ? Rect{r.x + in[0], r.y + in[1], std::fmax(r.w - in[0] - in[2], 0.0f),
                                 std::fmax(r.h - in[1] - in[3], 0.0f)}
                          : Rect{nan, 0, 0, 0};
    const Values v{r2(r.x),
                   r2(r.y),
                   r2(r.w),
                   r2(r.h),
                   r2(p.opacity),
                   r2(p.radii.top_left),
                   r2(float(p.flags)),
                   r2(ir.x),
                   r2(ir.y),
                   r2(ir.w),
                   r2(ir.h),
                   0.0f};
    const auto last = last_values_.find(id);
    if (last != last_values_.end() && same_values(last->second, v)) continue;
    last_values_[id] = v;
    item_sep(values);
    values += fmt::format("[{}", id);
    for (const float x : {v[0], v[1], v[2], v[3], round_to(p.opacity, 1000.0f), v[5]}) {
      values += ',';
      trace::append_number(values, x);
    }
    values += fmt::format(",{}", p.flags);
    if (inner) {
      for (size_t i = 7; i < 11; ++i) {
        values += ',';
        trace::append_number(values, v[i]);
      }
    }
    values += ']';
  }
  member(line, "m", list);
  member(line, "e", values);

  list.clear();
  for (const NodeId node : removed) {
    const uint32_t id = intern(node);
    item_sep(list);
    list += fmt::format("{}", id);
    last_values_.erase(id);
  }
  member(line, "g", list);

  channels_.write_json(line);
  line += "}\n";
  if (sink_) (void)sink_->write(line);
}

}  // namespace quon::motion
