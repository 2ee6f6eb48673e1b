// The frame check: two frames of the same records set against each other channel by channel,
// allowing at each pixel what two faithful rasterisers of those records may differ by there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render_peer {

// Both sides evaluate the same float formulas for coverage and colour, so their results agree
// to far below an 8-bit step; what differs is how each stores them. A store into an 8-bit
// target rounds the blended value to one of the two codes around it (the soft GPU to the
// nearest, llvmpipe through its own sRGB conversion), so one store can land a code apart. A
// translucent store over an earlier one decodes it, scales it by 1 - alpha and encodes again:
// a difference d beneath comes through as at most d (1 - alpha)^(1/2.4) (the sRGB curve's
// slope at the smaller value makes up part of the scale, for a unorm target none of it), and
// the store adds its own code. So at a pixel the frames can differ by B codes, where B starts
// at 1 for the clear and every fragment stored with alpha a > 0 makes it 1 + B (1 - a)^(1/2.4):
// an opaque store leaves 1, a stack of faint ones adds up a code each. An isolated group is
// drawn in half floats (a relative step of 2^-11: under 0.06 of an 8-bit sRGB code at any
// level) and stored in 8 bits once, when composited: it is one fragment of its parent. One more
// code is allowed for an edge whose coverage the formulas put at exactly zero at a pixel centre
// (a whole-pixel edge of softness 0.5 does so along the row beside it), where one side's
// interpolated position can land a hair inside and store a trace that tips one rounding. So a
// channel may differ by ceil(B) + 1 codes (GlPeer::store_bounds gives B); a record dropped or
// moved by a pixel is far beyond that where it is opaque enough to show.
struct Difference {
  int most = 0;       // the largest difference of a channel
  size_t beyond = 0;  // channels further apart than their pixel allows
  double bias = 0;    // the mean of a minus b over every channel
  // The channel furthest beyond its allowance (else the one furthest apart): where, its value
  // in each frame and what its pixel allows.
  uint32_t x = 0, y = 0, channel = 0;
  uint8_t a = 0, b = 0;
  int allowed = 0;
};

// Two BGRA8 frames of `width` pixels a row, with the bound B of every pixel.
Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   const std::vector<float>& bounds, uint32_t width);
// "the frames differ by ..." with where and how much, naming the frames `a_name` and `b_name`.
std::string describe(const Difference& d, const char* a_name, const char* b_name);

}  // namespace render_peer
