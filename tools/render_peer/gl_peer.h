// Mesa's llvmpipe on a surfaceless EGL display, drawing renderer records with the GLSL port:
// one draw per run of records of one kind, premultiplied "over" blending, into an sRGB or a
// unorm target.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quon/display/instance.h"
#include "quon/media/image_pages.h"
#include "quon/text/atlas.h"

namespace render_peer {

class GlPeer {
 public:
  // llvmpipe with `threads` rasterizer threads. One peer at a time: the display is shared.
  explicit GlPeer(unsigned threads);
  ~GlPeer();
  GlPeer(const GlPeer&) = delete;
  GlPeer& operator=(const GlPeer&) = delete;

  // Empty when the peer is ready; otherwise why not (no display, no context, not llvmpipe).
  const std::string& error() const { return error_; }
  // Whether llvmpipe itself opened; an error after that is the port's or the frame's.
  bool opened() const { return opened_; }
  unsigned threads() const { return threads_; }

  // Uploads the records, the glyph atlas's primary page and the image atlas's pages (where
  // there are) and makes a width x height target. Fails (error() set) on a kind without a
  // port or glyphs on another page.
  bool load(std::span<const quon::display::Instance> records, const quon::text::Atlas& atlas,
            const quon::media::ImagePages* images, uint32_t width, uint32_t height, bool srgb);
  // Clears to `clear` (linear for an sRGB target), draws every run and waits for the frame.
  void draw(const float clear[4]);
  // The frame as BGRA8, rows from the top.
  std::vector<uint8_t> read_bgra();
  size_t draws() const { return runs_.size(); }

 private:
  struct Run {
    int kind;
    uint32_t first, count;
    int page;  // the image page an image run samples, else -1
  };
  void release_frame();
  bool program_for(int kind);

  unsigned threads_;
  std::string error_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  uint32_t programs_[16] = {};
  uint32_t vao_ = 0, records_ = 0, atlas_ = 0, target_ = 0, fbo_ = 0;
  uint32_t width_ = 0, height_ = 0;
  bool srgb_ = true;
  bool opened_ = false;
  std::vector<Run> runs_;
  std::vector<uint32_t> pages_;  // the image atlas's pages as textures
};

}  // namespace render_peer
