// Redrawing only what changed: the pixels a record can reach, and which drawable holds which
// frame, so that a frame drawn into a kept drawable redraws what changed since that drawable's
// own frame and loads the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/display/instance.h"
#include "quon/gpu/gpu.h"
#include "quon/render/layers.h"

namespace quon::render::redraw {

// A box of device pixels, [x0, x1) × [y0, y1); x1 <= x0 or y1 <= y0 holds nothing.
struct Box {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void add(const Box& other);
  friend bool operator==(const Box&, const Box&) = default;
};

// What a frame changed of its target: the box its changed records reach, or std::nullopt when
// the whole target must be drawn.
using Damage = std::optional<Box>;

// The pixels a record can touch: the quad the uber shader's vertex stage draws for it, one
// pixel wider on every side; std::nullopt for a record whose reach its lanes alone do not
// bound (turned, layer scopes, effects, backdrops, lanes that are not finite).
std::optional<Box> reach(const display::Instance& record);

// Whether a record leaves every pixel of `region` as it was: a rounded box with no fill whose
// border ring lies outside the region, where both of its coverages are exactly 1 and its
// fragments exactly transparent. False whenever that is not sure (other kinds, continuous
// corners, values that are not finite, a clip with fades).
bool adds_nothing_within(const display::Instance& record, const Box& region);

// Adds the reach of the record at `index` of a paint list as `layers` (the list's layer plan)
// draw it: inside a layer drawn through a target of its own it reaches all of that layer's
// composite; inside a turned layer it is not bounded.
void add_drawn_reach(Damage& damage, std::span<const layers::Layer> layers, uint32_t index,
                     const display::Instance& record);

// The frames a renderer drew and the drawables that hold them. A drawable that holds frame m
// and now receives frame n needs the damage of frames m + 1 to n; one it never drew, or one
// whose frame is older than the frames kept, needs everything.
class History {
 public:
  static constexpr size_t kFrames = 8;

  // A frame prepared with `damage` (relative to the frame before it).
  void prepared(Damage damage);
  // What a frame drawn now into `target` must redraw, `whole` of `width` × `height` pixels and
  // cleared to `clear` in `format`: the box clamped to the target, or std::nullopt for all of
  // it. The target then counts as holding this frame.
  std::optional<std::array<uint32_t, 4>> draw_into(const gpu::Texture& target,
                                                   gpu::TextureFormat format,
                                                   const std::array<float, 4>& clear,
                                                   uint32_t width, uint32_t height);
  // No drawable's content is known any more (a refused submission, a lost device).
  void forget();

 private:
  struct Held {
    gpu::Texture texture;
    uint64_t frame = 0;
  };
  uint64_t frame_ = 0;          // frames prepared so far
  std::vector<Damage> damage_;  // of the last frames, the newest last
  std::vector<Held> held_;      // the drawables drawn into, with their frames
  std::optional<gpu::TextureFormat> format_;
  std::array<float, 4> clear_{};
};

}  // namespace quon::render::redraw
