// Printing and validating paint lists.
#include "quon/runtime/paint/print.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace quon::runtime::paint {

namespace {

constexpr const char* kNames[] = {"rect",   "shadow",   "glyph",  "inset",   "gradient",
                                  "stroke", "triangle", "image",  "layer",   "end",
                                  "dashed", "stop",     "effect", "backdrop"};

std::string lanes(const std::array<float, 4>& v) {
  return fmt::format("({:g}, {:g}, {:g}, {:g})", v[0], v[1], v[2], v[3]);
}

bool is_zero(const std::array<float, 4>& v) {
  return v == std::array<float, 4>{};
}

// The alpha that decides whether the record shows anything; none for kinds without one.
std::optional<float> alpha_of(const Instance& in) {
  switch (in.kind()) {
    case kLayerEnd:
    case kEffectSlot:
    case kLayerBegin:
      return std::nullopt;
    case kImage:
    case kBackdropBlur:
      return in.fill[3];
    case kGradient:
    case kDashedBorder:
    case kGradientStop:
      return std::fmax(std::fmax(in.fill[3], in.border[3]),
                       in.kind() == kGradient ? in.uv[3] : 0.0f);
    case kRoundedRect:
      return std::fmax(in.fill[3], in.params[0] > 0 ? in.border[3] : 0.0f);
    default:
      return in.fill[3];
  }
}

bool inside(const std::array<float, 4>& c, const std::array<float, 4>& outer) {
  return c[0] >= outer[0] && c[1] >= outer[1] && c[2] <= outer[2] && c[3] <= outer[3];
}

}  // namespace

std::string print(std::span<const Instance> list) {
  std::string out;
  int depth = 0;
  for (const Instance& in : list) {
    const uint8_t k = in.kind();
    if (k == kLayerEnd && depth > 0) --depth;
    out.append(size_t(2 * depth), ' ');
    out += k <= kBackdropBlur ? kNames[k] : fmt::format("kind {:g}", in.params[1]);
    if (k == kLayerEnd) {
      out += '\n';
      continue;
    }
    out += " rect=" + lanes(in.rect);
    out += " fill=" + lanes(in.fill);
    if (in.unclipped()) {
      out += " unclipped";
    } else {
      out += " clip=" + lanes(in.clip);
      if (in.fade != std::array<uint32_t, 4>{}) {
        out += fmt::format(" fade={:08x}.{:08x}.{:08x}.{:08x}", in.fade[0], in.fade[1], in.fade[2],
                           in.fade[3]);
      }
    }
    out += " params=" + lanes(in.params);
    if (!is_zero(in.radii)) out += " radii=" + lanes(in.radii);
    if (!is_zero(in.border)) out += " border=" + lanes(in.border);
    if (!is_zero(in.uv)) out += " uv=" + lanes(in.uv);
    out += '\n';
    if (k == kLayerBegin) ++depth;
  }
  return out;
}

std::vector<std::string> validate(std::span<const Instance> list) {
  std::vector<std::string> problems;
  std::vector<size_t> open;
  for (size_t i = 0; i < list.size(); ++i) {
    const Instance& in = list[i];
    const uint8_t k = in.kind();
    if (k == 255) {
      problems.push_back(fmt::format("record {}: no kind {:g}", i, in.params[1]));
      continue;
    }
    if (k == kLayerEnd) {
      if (open.empty()) {
        problems.push_back(fmt::format("record {}: scope end without a scope", i));
      } else {
        open.pop_back();
      }
      continue;
    }
    if (const auto a = alpha_of(in); a && !(*a > 0.0005f)) {
      problems.push_back(fmt::format("record {}: {} with alpha {:g}", i, kNames[k], *a));
    }
    if (!in.unclipped()) {
      for (size_t s : open) {
        const Instance& scope = list[s];
        if (scope.border[1] != 0) break;  // inside a turned scope records are upright
        if (scope.clip == kNoClip) continue;
        if (!inside(in.clip, scope.clip)) {
          problems.push_back(fmt::format("record {}: clip {} outside scope {}'s clip {}", i,
                                         lanes(in.clip), s, lanes(scope.clip)));
          break;
        }
      }
    }
    if (k == kLayerBegin) open.push_back(i);
  }
  for (size_t s : open)
    problems.push_back(fmt::format("record {}: scope never closed", s));
  return problems;
}

}  // namespace quon::runtime::paint
