// Mesa's llvmpipe on a surfaceless EGL display, drawing renderer records with the GLSL port:
// one draw per run of records of one kind, premultiplied "over" blending, into an sRGB or a
// unorm target; layer scopes that need it are drawn into half-float targets of their own first
// and composited where they open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quon/display/instance.h"
#include "quon/media/image_pages.h"
#include "quon/text/atlas.h"
#include "tools/render_peer/groups.h"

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
  // port, glyphs on another page or scopes the port cannot draw.
  bool load(std::span<const quon::display::Instance> records, const quon::text::Atlas& atlas,
            const quon::media::ImagePages* images, uint32_t width, uint32_t height, bool srgb);
  // Draws the groups, innermost first, then clears the frame to `clear` (linear for an sRGB
  // target), draws every run and composite into it and waits for the frame.
  void draw(const float clear[4]);
  // The frame as BGRA8, rows from the top.
  std::vector<uint8_t> read_bgra();
  // After a draw, per pixel, rows from the top: the bound B of frame_check.h, how many codes
  // two faithful drawings of the frame's records can differ by there, from the fragments this
  // frame stored (its own draws again, into a float target).
  std::vector<float> store_bounds();
  // Draw calls per frame, composites included.
  size_t draws() const;
  // Targets per frame besides the frame: the isolated groups.
  size_t groups() const { return plan_.groups.size(); }

 private:
  struct GroupTarget {
    uint32_t texture = 0, fbo = 0;
  };
  void release_frame();
  bool program_for(int kind);
  void draw_list(const std::vector<Draw>& list);

  unsigned threads_;
  std::string error_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  uint32_t programs_[16] = {};
  uint32_t vao_ = 0, records_ = 0, atlas_ = 0, target_ = 0, fbo_ = 0;
  uint32_t bounds_ = 0, bounds_fbo_ = 0;  // the store bounds' float target
  uint32_t blocks_ = 0;                   // the target blocks: one per group, then the frame's
  int32_t block_step_ = 0;  // their spacing, the uniform buffer offset alignment at least
  uint32_t width_ = 0, height_ = 0;
  bool srgb_ = true;
  bool opened_ = false;
  Plan plan_;
  std::vector<GroupTarget> targets_;  // one per group of the plan
  std::vector<uint32_t> pages_;       // the image atlas's pages as textures
};

}  // namespace render_peer
