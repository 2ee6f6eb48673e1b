// The identity and viewport rules: one thing shown as two ("remount", "twice"), a scroll that
// lets go of its end ("unpinned") and an element that flies out of sight ("lands-unseen").
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/unicode.h"
#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

namespace identity {
namespace {

std::string_view base_name(std::string_view name) {
  static constexpr std::string_view kLeaving = " (leaving)";
  while (name.ends_with(kLeaving))
    name.remove_suffix(kLeaving.size());
  return name;
}

std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = name.find('/', start);
    out.push_back(name.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// Same number of components, differing in exactly one.
bool one_apart(std::string_view a, std::string_view b) {
  const auto x = components(base_name(a));
  const auto y = components(base_name(b));
  if (x.size() != y.size()) return false;
  size_t differ = 0;
  for (size_t i = 0; i < x.size(); ++i)
    differ += x[i] != y[i];
  return differ == 1;
}

std::optional<std::string_view> text_at(const Track& t, uint64_t frame) {
  const auto it = std::upper_bound(t.texts.begin(), t.texts.end(), frame,
                                   [](uint64_t f, const auto& e) { return f < e.first; });
  if (it != t.texts.begin()) return std::prev(it)->second;
  if (t.first_text) return *t.first_text;
  return std::nullopt;
}

// The track or one of its ancestors is leaving at the frame.
bool leaving(const Recording& rec, size_t track, uint64_t frame) {
  const auto at = [&](size_t i) {
    const Snap* s = snap_at(rec.tracks[i], frame);
    return s && (s->flags & LEAVING);
  };
  if (at(track)) return true;
  const auto up = ancestors(rec, track);
  return std::any_of(up.begin(), up.end(), at);
}

// The first `count` code points of UTF-8 text, never cutting one.
std::string_view first_chars(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace
}  // namespace identity

void remount(const Recording& rec, std::vector<Finding>& out) {
  const uint64_t window = uint64_t(threshold("remount"));
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    const Track& t = rec.tracks[i];
    std::optional<uint64_t> leave;
    for (size_t k = 1; k < t.samples.size() && !leave; ++k) {
      const auto& [pf, p] = t.samples[k - 1];
      const uint64_t cf = t.samples[k].first;
      if (cf == pf + 1 && pf > rec.settle && !identity::leaving(rec, i, pf) &&
          identity::leaving(rec, i, cf) && shows(p, rec.width, rec.height))
        leave = cf;
    }
    if (!leave) continue;
    const uint64_t at = *leave;
    const auto text = identity::text_at(t, at);
    if (!text) continue;
    const std::string_view words = base::trim(*text);
    if (words.size() < 8) continue;
    for (size_t j = 0; j < rec.tracks.size(); ++j) {
      const Track& u = rec.tracks[j];
      if (j == i || u.samples.empty() || !identity::one_apart(t.name, u.name)) continue;
      const uint64_t m = u.samples[0].first;
      if (m <= rec.settle || m + window < at || m > at + window) continue;
      if (identity::leaving(rec, j, m) || identity::text_at(u, m) != words) continue;
      out.push_back({short_key(t.name),
                     fmt::format("\"{}\" leaves as a copy mounts at {}",
                                 identity::first_chars(words, 40), short_key(u.name)),
                     "remount", at});
      break;
    }
  }
}

void unpinned(const Recording& rec, std::vector<Finding>& out) {
  const float limit = threshold("unpinned");
  for (const Track& c : rec.tracks) {
    if (!c.parent || *c.parent >= rec.tracks.size()) continue;
    const Track& p = rec.tracks[*c.parent];
    bool armed = false;
    uint64_t pin = 0;
    for (const auto& [frame, s] : c.samples) {
      const Snap* viewport = snap_at(p, frame);
      bool content = viewport && s.rect[3] - s.visible[3] > 1.0f;
      for (size_t k = 0; content && k < 4; ++k)
        content = std::fabs(viewport->rect[k] - s.visible[k]) <= 0.5f;
      if (!content) {
        armed = false;
        continue;
      }
      const float gap = (s.rect[1] + s.rect[3]) - (s.visible[1] + s.visible[3]);
      if (std::fabs(gap) < 0.5f) {
        pin = frame;
        armed = true;
        continue;
      }
      if (!armed || frame <= rec.settle || gap < limit) continue;
      const bool input = std::any_of(rec.inputs.begin(), rec.inputs.end(), [&](const auto& in) {
        return pin <= in.first && in.first <= frame && !in.second.starts_with("event");
      });
      if (input) continue;
      out.push_back(
          {short_key(c.name),
           fmt::format("its end, pinned at frame {}, is {:.1f} pt below the viewport", pin, gap),
           "unpinned", frame});
      armed = false;
    }
  }
}

void twice(const Recording& rec, std::vector<Finding>& out) {
  for (const Track& t : rec.tracks) {
    const size_t bar = t.name.rfind('/');
    const std::string_view last = bar == std::string::npos
                                      ? std::string_view(t.name)
                                      : std::string_view(t.name).substr(bar + 1);
    if (last.find("#dup") == std::string_view::npos) continue;
    for (const auto& [frame, s] : t.samples) {
      if (faint(s) || !(s.visible[2] > 0) || !(s.visible[3] > 0)) continue;
      out.push_back({short_key(t.name), "a second element under its key", "twice", frame});
      break;
    }
  }
}

void lands_unseen(const Recording& rec, std::vector<Finding>& out) {
  const float travel = threshold("lands-unseen");
  const uint64_t reach = uint64_t(rec.fps * 1.5);
  std::map<size_t, uint64_t> landed;
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    const Track& t = rec.tracks[i];
    for (size_t k = 1; k < t.samples.size(); ++k) {
      const auto& [pf, p] = t.samples[k - 1];
      const auto& [cf, c] = t.samples[k];
      const float w = p.rect[2], h = p.rect[3];
      if (!(w >= 4.0f && h >= 4.0f)) continue;
      if (!(std::fmax(p.visible[2], 0.0f) * std::fmax(p.visible[3], 0.0f) >= 0.9f * w * h))
        continue;
      bool rests = true;
      for (size_t e = 0; e < 4; ++e)
        rests = rests && std::fabs(c.rect[e] - p.rect[e]) < 0.5f;
      if (!rests || cf != pf + 1 || faint(p) || !(p.flags & SHOWS) ||
          ((p.flags | c.flags) & LEAVING))
        continue;
      if (!(visible_area(c, rec.width, rec.height) < 1.0f)) continue;
      bool flew = false;
      for (size_t e = k - 1; e-- > 0 && !flew;) {
        const auto& [ef, s] = t.samples[e];
        if (ef + reach < pf) break;
        flew = std::fabs(s.rect[2] - w) <= 1.0f && std::fabs(s.rect[3] - h) <= 1.0f &&
               shows(s, rec.width, rec.height) &&
               std::fabs(s.rect[0] - p.rect[0]) + std::fabs(s.rect[1] - p.rect[1]) >= travel;
      }
      if (!flew) continue;
      landed.emplace(i, cf);
      const auto parent = t.parent ? landed.find(size_t(*t.parent)) : landed.end();
      if (parent == landed.end() || parent->second != cf)
        out.push_back({short_key(t.name), "travelled in view, then its clip hid it where it rests",
                       "lands-unseen", cf});
      break;
    }
  }
}

}  // namespace quon::motion_gate::check
