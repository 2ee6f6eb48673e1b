// The runtime's side of interaction tracking: interning, the gate, the installed exporter and
// watchdog, target naming and the rebuilt-subtree report.
#include "quon/runtime/interaction.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/unicode.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/tooling/interaction/watchdog.h"

namespace quon::runtime::interaction {

namespace {

// 0 undecided, 1 off, 2 on.
std::atomic<uint8_t> gate_state{0};

struct Installed {
  std::mutex mutex;
  std::shared_ptr<Exporter> exporter;
  std::shared_ptr<Watchdog> watchdog;
};

Installed& installed() {
  static Installed record;
  return record;
}

}  // namespace

Name Names::intern(Table& table, std::string_view text) {
  if (const auto it = table.find(text); it != table.end()) return it->second;
  Name name = std::make_shared<const std::string>(text);
  table.emplace(std::string(text), name);
  return name;
}

Name Names::route(std::optional<std::string_view> page, std::optional<std::string_view> modal) {
  // The table is keyed by both parts apart, so no page key can pass for a page and a modal.
  scratch_.clear();
  scratch_.push_back(page ? '1' : '0');
  scratch_.append(page.value_or(""));
  scratch_.push_back('\0');
  scratch_.append(modal.value_or(""));
  scratch_.push_back(modal ? '1' : '0');
  if (const auto it = routes_.find(scratch_); it != routes_.end()) return it->second;
  std::string text(page.value_or("/"));
  if (modal) text.append(" modal ").append(*modal);
  Name name = std::make_shared<const std::string>(std::move(text));
  routes_.emplace(scratch_, name);
  return name;
}

Name Names::control(std::string_view key) {
  return intern(controls_, key);
}

Name Names::fixed(std::string_view word) {
  return intern(fixed_, word);
}

size_t Signature::Hash::operator()(const Signature& s) const {
  size_t h = std::hash<const void*>{}(s.route.get());
  h = h * 31 + std::hash<const void*>{}(s.control.get());
  return h * 31 + std::hash<std::string_view>{}(s.action);
}

void install(std::shared_ptr<Exporter> exporter, std::shared_ptr<Watchdog> watchdog) {
  Installed& in = installed();
  const std::lock_guard lock(in.mutex);
  in.exporter = std::move(exporter);
  in.watchdog = std::move(watchdog);
}

void send(std::unique_ptr<Finished> finished) {
  std::shared_ptr<Exporter> exporter;
  {
    Installed& in = installed();
    const std::lock_guard lock(in.mutex);
    exporter = in.exporter;
  }
  if (exporter) exporter->send(std::move(finished));
}

void watchdog::mac::hurry() {
  std::shared_ptr<Watchdog> dog;
  {
    Installed& in = installed();
    const std::lock_guard lock(in.mutex);
    dog = in.watchdog;
  }
  if (dog && dog->watches_current_thread()) dog->hurry();
  // The process's own watchdog, when it watches this thread.
  tooling::interaction::watchdog::mac::hurry();
}

bool gate::decide(bool force) {
  const uint8_t state = gate_state.load(std::memory_order_relaxed);
  if (state != 0 && !force) return state == 2;
  const char* perf = std::getenv("QUON_PERF");
  const bool on = perf && base::trim(perf) == "1";
  gate_state.store(on ? 2 : 1, std::memory_order_relaxed);
  return on;
}

void gate::set(bool on) {
  gate_state.store(on ? 2 : 1, std::memory_order_relaxed);
}

NameRecord name_action(const Core& rt, Tracker& tracker, std::optional<std::string_view> target,
                       std::string_view action, uint8_t kind) {
  std::optional<std::string_view> page;
  if (const std::optional<uint32_t> at =
          target ? commit::index_by_key(rt, *target) : std::nullopt) {
    const double least = std::max(double(rt.viewport[0]) * double(rt.viewport[1]) * 0.5, 1.0);
    for (std::optional<uint32_t> i = at; i && !page; i = rt.nodes[*i].parent) {
      const Node& n = rt.nodes[*i];
      if (n.key && double(n.rect.w) * double(n.rect.h) >= least) page = *n.key;
    }
  }
  std::optional<std::string_view> modal;
  if (const std::optional<uint32_t> m = rt.paint_state.modal_node;
      m && *m < rt.nodes.size() && rt.nodes[*m].key)
    modal = *rt.nodes[*m].key;

  NameRecord record;
  record.route = tracker.names.route(page, modal);
  record.control = target ? tracker.names.control(*target) : tracker.names.fixed("window");
  record.action = action;
  record.kind = kind;
  const Signatures& breached = tracker.breached();
  if (!breached.empty() && breached.contains({record.route, record.control, action}))
    watchdog::mac::hurry();
  return record;
}

void rebuilt_subtrees(Core& rt, std::unique_ptr<Finished> finished) {
  std::vector<std::pair<uint64_t, uint64_t>>& spans = rt.commit_state.reused_spans;
  const std::shared_ptr<Tracker> tracker = rt.tracker;
  if (!finished || !finished->reported || !tracker) {
    spans.clear();
    if (tracker) tracker->roll(false);
    return;
  }

  const size_t n = rt.nodes.size();
  // Per node: covered by a reused span, then the rebuilt nodes of its subtree (kept only at
  // keyed nodes), then the largest count of a keyed node whose nearest keyed ancestor it is.
  std::vector<uint8_t> reused(n, 0);
  uint64_t reused_total = 0;
  for (const auto& [first, count] : spans) {
    reused_total += count;
    for (uint64_t k = first; k < std::min<uint64_t>(first + count, n); ++k)
      reused[k] = 1;
  }
  std::vector<uint64_t> below(n, 0), inner(n, 0);
  for (size_t i = n; i-- > 0;) {
    below[i] += reused[i] ? 0 : 1;
    if (const std::optional<uint32_t> p = rt.nodes[i].parent) below[*p] += below[i];
  }
  std::vector<uint32_t> keyed_above(n, UINT32_MAX);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<uint32_t> p = rt.nodes[i].parent;
    if (!p) continue;
    keyed_above[i] = rt.nodes[*p].key ? *p : keyed_above[*p];
    if (rt.nodes[i].key && below[i] > 0 && keyed_above[i] != UINT32_MAX)
      inner[keyed_above[i]] = std::max(inner[keyed_above[i]], below[i]);
  }

  // The three largest roots, stable: a root displaces only smaller ones.
  std::vector<uint32_t> roots;
  roots.reserve(4);
  for (size_t i = 0; i < n; ++i) {
    if (!rt.nodes[i].key || !(double(below[i]) * 0.9 > double(inner[i]))) continue;
    auto at = std::upper_bound(roots.begin(), roots.end(), below[i],
                               [&](uint64_t c, uint32_t r) { return c > below[r]; });
    if (at - roots.begin() >= 3) continue;
    roots.insert(at, uint32_t(i));
    if (roots.size() > 3) roots.pop_back();
  }

  finished->rebuilt.clear();
  for (const uint32_t r : roots)
    finished->rebuilt.push_back({tracker->names.control(rt.nodes[r].key_path), below[r]});
  finished->reused = reused_total;
  finished->nodes = n;
  send(std::move(finished));
  spans.clear();
  tracker->roll(false);
}

}  // namespace quon::runtime::interaction
