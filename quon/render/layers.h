// Layer scope planning: the scopes of a paint list as layers with whole-pixel bounds, the pooled
// offscreen targets they are drawn into (with a 64 MiB budget for cached content), and the
// Gaussian taps of blurred layers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quon/display/instance.h"

namespace quon::render::layers {

using Instance = display::Instance;
using Box = std::array<float, 4>;  // low x, low y, high x, high y

inline constexpr uint64_t kCacheBudget = 67'108'864;
inline constexpr uint32_t kTargetStep = 64;
inline constexpr uint32_t kMaxTaps = 128;
inline constexpr uint64_t kTapsBytes = 2080;
// The clip of an unclipped record, also the inherited clip at top level.
inline constexpr Box kUnclipped = display::kNoClip;

// One layer scope of the frame, in the order the scopes open.
struct Layer {
  bool has_parent = false;
  uint32_t parent = 0;
  bool cached = false;
  uint64_t cache_key = 0, content_version = 0;
  bool turned = false;
  float angle = 0;
  std::array<float, 2> pivot{};
  // Low and high corners while scanning; after target assignment origin and size in pixels.
  Box bounds{};
  Box pixels{};  // the clipped whole-pixel rectangle (low, high)
  Box clip = kUnclipped;
  Box inherited_clip = kUnclipped;
  std::array<uint32_t, 4> fade{};
  Box region{};  // window part that can show the layer, in its own unturned coordinates
  bool has_region = false;
  uint32_t first = 0, last = 0;
  float opacity = 1;
  float blur = 0;
  float margin = 0;
  bool additive = false;
  bool draw = true;
  std::optional<uint32_t> target;  // the live target slot, when the layer has one
};

// Whether the pool holds a target with this cache key and content version.
using PooledLookup = std::function<bool(uint64_t key, uint64_t version)>;

// The scope scan of one paint list in a window of `width` by `height` pixels. Stops with
// "unclosed layer scope" or "unbalanced layer end" on unbalanced scopes.
std::vector<Layer> scan(std::span<const Instance> instances, uint32_t width, uint32_t height,
                        const PooledLookup& pooled);

// A side rounded up to a multiple of 64 (at least 64).
uint32_t round_up(float side);

// Bytes a target of this texture size counts, without and with its blur textures.
uint64_t target_bytes(uint32_t width, uint32_t height, bool blur);

// One tap of the paired Gaussian: a texel offset and a weight.
struct Tap {
  float offset = 0;
  float weight = 0;
};

// The taps of one axis pass of radius r working at scale s (1 at full size): the centre tap,
// then one tap per pair of texels placed between them, at most 128.
std::vector<Tap> gaussian_taps(float radius, float scale);

// The sigma of one axis pass: sqrt(r^2 - (s^2 - 1) / 4) / s.
float pass_sigma(float radius, float scale);

// How a layer of this size and blur is blurred: full size (2 passes, codes 0 and 1) or reduced
// by k (4 passes, codes 2, 0, 1, 3).
struct BlurPlan {
  float radius = 0;
  float factor = 1;
  std::array<float, 2> full{};
  std::array<float, 2> reduced{};
  bool is_reduced() const { return reduced != full; }
  std::vector<uint32_t> codes() const;
};
BlurPlan blur_plan(float blur, float width, float height);

// The "gaussian taps" uniform of pass `p` (0-based) of a plan, 2080 bytes.
std::array<std::byte, kTapsBytes> taps_uniform(const BlurPlan& plan, uint32_t pass);

// The composite record a target draws into its parent.
Instance composite_record(const Layer& layer);

}  // namespace quon::render::layers
