// The renderer on the soft GPU drawing the same records: one renderer and one offscreen
// target of a format, on an instance with a given rasterizer thread count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"

namespace render_peer {

class Ours {
 public:
  // `threads` rasterizer threads (the soft GPU's own count: 0 is one per core); the target
  // is BGRA8, sRGB or unorm.
  Ours(unsigned threads, uint32_t width, uint32_t height, bool srgb);

  // Empty when ready.
  const std::string& error() const { return error_; }
  // A frame: prepare (uploading what changed of the glyphs and of `images`, when there are)
  // and draw, cleared to `clear`, then wait. The first frame uploads the whole atlas, which
  // another renderer may have taken the changes of.
  void draw(std::span<const quon::render::Instance> records, quon::text::Atlas& atlas,
            quon::media::ImagePages* images, const float clear[4]);
  // The frame as BGRA8, rows from the top.
  std::vector<uint8_t> read_bgra();

 private:
  std::string error_;
  bool fresh_ = true;
  uint32_t width_, height_;
  quon::gpu::TextureFormat format_;
  quon::gpu::Instance instance_;
  quon::gpu::Device device_;
  quon::gpu::Queue queue_;
  std::optional<quon::render::Renderer> renderer_;
  std::optional<quon::render::Offscreen> target_;
};

}  // namespace render_peer
