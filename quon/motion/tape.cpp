// The rewind tape's recording, trimming and replay.
#include "quon/motion/tape.h"

#include <cmath>
#include <limits>

#include "base/saturating.h"

namespace quon::motion {

namespace tape {

Shot quantize(const std::array<float, 4>& rect, float opacity) {
  Shot s{};
  for (size_t i = 0; i < 4; ++i)
    s[i] = base::saturating_cast<int32_t>(std::round(double(rect[i]) * 100));
  s[4] = base::saturating_cast<int32_t>(std::round(double(opacity) * 1000));
  return s;
}

}  // namespace tape

namespace {

constexpr int32_t kUnset = std::numeric_limits<int32_t>::min();

}  // namespace

Tape::Tape(double age, size_t bytes) : max_age(age), budget(bytes) {}

void Tape::begin(double time, float a, float b) {
  generation =
      (generation == 0 || generation == std::numeric_limits<uint32_t>::max()) ? 1 : generation + 1;
  frame_params = {a, b};
  open = Open{time, stream.size()};
  this_frame.clear();
}

void Tape::record(NodeId node, const tape::Shot& shot, std::string_view name) {
  auto [it, fresh] = indices.try_emplace(node, uint32_t(names.size()));
  uint32_t index = it->second;
  if (fresh) {
    names.emplace_back(name);
    name_bytes += name.size();
    last.push_back({kUnset, kUnset, kUnset, kUnset, kUnset});
    stamps.push_back(0);
    base.emplace_back();
  }
  uint32_t old = stamps[index];
  if (old == generation) return;
  stamps[index] = generation;
  this_frame.push_back(index);
  uint32_t mask = 0;
  if (old != 0 && generation == old + 1) {
    for (uint32_t k = 0; k < 5; ++k)
      if (shot[k] != last[index][k]) mask |= 1u << k;
    if (mask == 0) return;
  } else {
    mask = tape::kAllFields;
  }
  stream.push_back(index * 32 + mask);
  for (uint32_t k = 0; k < 5; ++k)
    if (mask & (1u << k)) stream.push_back(uint32_t(shot[k]));
  last[index] = shot;
}

void Tape::end() {
  if (!open) return;
  Open frame = *open;
  open.reset();
  for (uint32_t index : previous_frame)
    if (stamps[index] != generation) stream.push_back(index * 32);
  std::swap(previous_frame, this_frame);
  marks.push_back({frame.time, uint32_t(stream.size() - frame.stream_at_begin)});
  while (marks.size() >= 2 && (marks.front().time < frame.time - max_age || estimate() > budget)) {
    fold_oldest();
  }
}

size_t Tape::estimate() const {
  return 4 * stream.size() + 16 * marks.size() + name_bytes + 80 * names.size();
}

void Tape::fold_oldest() {
  uint32_t words = marks.front().words;
  marks.pop_front();
  size_t at = 0;
  while (at < words) {
    uint32_t header = stream[at++];
    uint32_t index = header / 32, mask = header % 32;
    if (mask == 0) {
      base[index].reset();
      continue;
    }
    tape::Shot shot = base[index].value_or(tape::Shot{});
    for (uint32_t k = 0; k < 5; ++k)
      if (mask & (1u << k)) shot[k] = int32_t(stream[at++]);
    base[index] = shot;
  }
  stream.erase(stream.begin(), stream.begin() + words);
}

std::vector<std::optional<tape::Shot>> Tape::replay(size_t frame) const {
  std::vector<std::optional<tape::Shot>> state = base;
  size_t at = 0;
  for (size_t m = 0; m <= frame && m < marks.size(); ++m) {
    size_t end = at + marks[m].words;
    while (at < end) {
      uint32_t header = stream[at++];
      uint32_t index = header / 32, mask = header % 32;
      if (mask == 0) {
        state[index].reset();
        continue;
      }
      tape::Shot shot = state[index].value_or(tape::Shot{});
      for (uint32_t k = 0; k < 5; ++k)
        if (mask & (1u << k)) shot[k] = int32_t(stream[at++]);
      state[index] = shot;
    }
  }
  return state;
}

}  // namespace quon::motion
