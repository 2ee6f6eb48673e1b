// Cache layers: a steady subtree under a cache root is painted as one layer whose content key
// (a 64-bit Fx hash, never 0) changes exactly when something painted inside changes, so the
// renderer can keep its pixels between frames.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quon/element/visual.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/types.h"

namespace quon::motion {
class Scene;
}  // namespace quon::motion

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint {

// What the runtime keeps per cache root across frames.
struct NodeCache {
  uint64_t key = 0;
  double scale_changed_at = -std::numeric_limits<double>::infinity();
  std::array<float, 4> bounds{};  // left top right bottom, relative to the layer origin
  uint64_t glyph_delta = 0;
  uint64_t generation = 0;
  uint64_t state_hash = 0;
  float recorded_scale = 1;
  float last_scale = 1;
  float pixel_scale = 1;
  bool dirty = false;
};

// The open cache layer of the walk (at most one).
struct CacheLayer {
  uint32_t node = 0;
  NodeId id = 0;
  uint32_t first = 0;  // the opening record in the paint list
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  double scale_changed_at = -std::numeric_limits<double>::infinity();
  uint64_t state_hash = 0;
  uint64_t glyphs_at_open = 0;
  uint64_t stored_glyph_delta = 0;
  float scale = 1;
  float recorded_scale = 1;
  float last_scale = 1;
  float pixel_scale = 1;
  bool elided = false;
  // The identities of the images placed inside, folded in placing order (0: none). The
  // records name an image only by where the atlas put it, and a new image may take an old
  // one's place.
  uint64_t images = 0;
};

inline constexpr float kMaxCacheLayer = 4096;

namespace cache_layer {

// The word-wise Fx hash of the keys.
struct Fx {
  uint64_t h = 0;
  void word(uint64_t w);
  void f32(float f);
  void rounded(float v);  // round(v) as a signed 64-bit word
};

// Fills the per-node tables: which nodes lie under a cache root and which subtrees change on
// their own this frame.
void plan(Core& rt);

// What the key covers besides the records.
struct KeyHead {
  NodeId id = 0;
  float blur = 0;  // the opening record's params.z
  bool srgb = false;
  bool request_flag = false;
  float recorded_scale = 1;
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  std::optional<uint64_t> element_key;  // the root element's own cache key
};
struct Measured {
  uint64_t hash = 0;
  Box bounds;  // unrounded, absolute
};
// One pass over the records inside the scope (after its opening record).
Measured measure(const KeyHead& head, std::span<const Instance> records);

// How far the root's shadows reach beyond its box, in device pixels at this scale, with the
// first four as their geometry tracks stand this frame.
float shadow_reach(const quon::motion::Scene& scene, NodeId id, std::span<const Shadow> shadows,
                   float scale);

// Whole-pixel bounds: grown by the layer's blur margin and rounded outwards.
Box final_bounds(const Box& bounds, float blur);
// Whether an extent fits a cached layer: ceil(width) and ceil(height) at most 4096.
bool fits(const Box& extent);

// Folds an image placed inside the open cache layer, if any, into its key.
void note_image(Core& rt, uint64_t identity);

// Marks the record at `first` as a cached layer of the node with the key, and closes it.
void seal(std::vector<Instance>& list, std::vector<uint32_t>& spring_ids, bool gpu_springs,
          uint32_t first, const std::array<float, 4>& rect, NodeId id, uint64_t key);

// Closes the open cache layer's scope: an empty layer vanishes, a too large one becomes an
// ordinary layer, any other is keyed, recorded in the root's entry and sealed.
void close(Core& rt, const CacheLayer& layer, uint32_t surfaces_at_open);

}  // namespace cache_layer

}  // namespace quon::runtime::paint
