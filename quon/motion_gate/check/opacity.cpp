// The opacity and text rules: a dip that comes back ("flicker"), words swapped in one frame
// ("text-swap") and an opacity that blinks instead of fading ("fade-snap").
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

namespace opacity {
namespace {

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

void dips(const Recording& rec, size_t track, Spans& spans, std::vector<Candidate>& out) {
  const Track& t = rec.tracks[track];
  const auto& ss = t.samples;
  const uint64_t window = uint64_t(rec.fps * 0.3);
  const float drop = threshold("flicker");
  for (size_t j = 0; j < ss.size();) {
    const auto& [frame, s] = ss[j];
    if (!(frame > rec.settle && s.opacity >= 0.6f && s.opacity > 0.02f && (s.flags & SHOWS) &&
          !(s.flags & LEAVING) && visible_area(s, rec.width, rec.height) >= 1.0f)) {
      ++j;
      continue;
    }
    float low = s.opacity;
    size_t at = j;
    std::optional<size_t> found;
    for (size_t k = j + 1; k < ss.size(); ++k) {
      if (ss[k].first > frame + window || ss[k].first != ss[k - 1].first + 1) break;
      const float o = ss[k].second.opacity;
      if (o < low) {
        low = o;
        at = k;
      }
      if (low <= s.opacity - drop && o >= s.opacity - 0.1f) {
        found = k;
        break;
      }
    }
    if (!found) {
      ++j;
      continue;
    }
    const size_t k = *found;
    const uint64_t back = ss[k].first;
    const auto inputs = std::count_if(rec.inputs.begin(), rec.inputs.end(), [&](const auto& in) {
      return frame < in.first && in.first <= back;
    });
    if (inputs < 2) {
      out.push_back({track,
                     {short_key(t.name),
                      fmt::format("opacity {:.2f} → {:.2f} → {:.2f} over frames {}–{}", s.opacity,
                                  low, ss[k].second.opacity, frame, back),
                      "flicker", ss[at].first}});
      spans.emplace_back(frame, back);
    }
    j = k + 1;
  }
}

void text_swaps(const Recording& rec, const Working& w, size_t track, std::vector<Candidate>& out) {
  const Track& t = rec.tracks[track];
  if (w.containers.contains(track)) return;
  for (size_t i = 1; i < t.texts.size(); ++i) {
    const auto& [pf, p] = t.texts[i - 1];
    const auto& [f, c] = t.texts[i];
    if (f == 0 || f <= rec.settle) continue;
    const Snap* sp = snap_at(t, f - 1);
    const Snap* sc = snap_at(t, f);
    if (!sp || !sc) continue;
    if (c.starts_with(p) || p.starts_with(c)) continue;
    if (!rec.exact_text && mask_digits(p) == mask_digits(c)) continue;
    if ((sp->flags | sc->flags) & (LEAVING | INTENT | EXEMPT)) continue;
    if (!(sc->opacity > 0.02f && std::fmin(sp->opacity, sc->opacity) >= threshold("text-swap") &&
          visible_area(*sc, rec.width, rec.height) >= 1.0f))
      continue;
    out.push_back(
        {track,
         {short_key(t.name), fmt::format("\"{}\" → \"{}\" in one frame", p, c), "text-swap", f}});
  }
}

void fade_snaps(const Recording& rec, size_t track, const Spans& spans,
                std::vector<Candidate>& out) {
  const Track& t = rec.tracks[track];
  for (size_t i = 1; i < t.samples.size(); ++i) {
    const auto& [pf, p] = t.samples[i - 1];
    const auto& [cf, c] = t.samples[i];
    if (cf != pf + 1 || cf <= rec.settle) continue;
    if (!(std::fabs(c.opacity - p.opacity) >= threshold("fade-snap"))) continue;
    if (std::any_of(spans.begin(), spans.end(),
                    [&](const auto& s) { return s.first <= cf && cf <= s.second; }))
      continue;
    const Snap& o = c.opacity > p.opacity ? c : p;
    if (!(o.opacity > 0.02f && visible_area(o, rec.width, rec.height) >= 16.0f &&
          (o.flags & SHOWS)))
      continue;
    if ((p.flags | c.flags) & (LEAVING | EXEMPT)) continue;
    out.push_back({track,
                   {short_key(t.name),
                    fmt::format("opacity {:.2f} → {:.2f} in one frame", p.opacity, c.opacity),
                    "fade-snap", cf}});
  }
}

}  // namespace
}  // namespace opacity

std::string mask_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (out.empty() || out.back() != '#') out += '#';
    } else {
      out += ch;
    }
  }
  return out;
}

void opacity_scan(const Recording& rec, const Working& w, size_t track,
                  std::vector<Candidate>& out) {
  opacity::Spans spans;
  opacity::dips(rec, track, spans, out);
  opacity::text_swaps(rec, w, track, out);
  opacity::fade_snaps(rec, track, spans, out);
}

}  // namespace quon::motion_gate::check
