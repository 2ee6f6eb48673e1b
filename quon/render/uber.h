// The uber shader: one instanced quad per paint-list record, its WGSL text and the registration
// of the C++ port that runs it on the soft GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/softgpu/vec.h"

namespace quon::render::uber {

// The texts the shader is assembled from, beside the paint record's declaration.
extern const char* const kClipWgsl;
extern const char* const kUberWgsl;
extern const char* const kUberWgslTail;
extern const char* const kSpringWgsl;

// The uber text: its head, the record's declaration and its tail.
std::string uber_text();
// Clip maths + uber text: the ordinary uber pipeline's module.
const std::string& plain_source();
// Clip maths + uber text + newline + spring text: the module of the GPU-spring variant.
const std::string& spring_source();

// Registers the ports of "vs", "fs" and (spring variant) "vs_springs"; idempotent.
void register_ports();

// How far the vertex stage grows a record's quad beyond its rectangle, in pixels. The
// softness it grows by is the one the fragment stage draws with (a shadow's sigma at least
// 0.01, every other edge's softness at least 0.5), so a zero or negative `params.z` never
// shrinks the quad into the shape it draws.
float vertex_margin(float kind, float softness);

// The clip maths' ports, for the other shaders that start with the clip text.
float sd_rounded_port(float px, float py, float half_x, float half_y, const float radii[4]);
float clip_alpha_port(float px, float py, const float clip[4], const uint32_t fade[4]);

// A clip's fade words decoded once, for ports that apply one clip to many fragments.
struct ClipFade {
  float widths[4];
  float opacity[4];
  // A fragment at least this far inside edge i gets exactly 1 from it: ramp(d, 0) is 1 from
  // d >= 0.5 and ramp(d, w) from d >= |w|, whatever the opacity. NaN (never passes) for a
  // width that is not finite.
  float inside[4];
  bool rounded;
  os::softgpu::Vec4 radii;
};
ClipFade decode_fade_port(const uint32_t fade[4]);
float clip_alpha_port(float px, float py, const float clip[4], const ClipFade& fade);
// Whether a rounded clip's cheap test takes the point at (px, py) as surely inside, its alpha
// exactly 1 without clip_alpha's steps; false for any clip that is not rounded.
bool clip_sure_port(float px, float py, const float clip[4], const uint32_t fade[4]);

// A drop shadow's Gaussian term at (x, y) from its centre, for a box of half size (half_x,
// half_y), blur sigma and corner radius: the shader's own scalar steps, and eight points at once
// as the span entry takes them where the CPU has AVX2 (the scalar steps elsewhere).
float shadow_port(float x, float y, float half_x, float half_y, float sigma, float corner);
void shadow_lanes_port(const float x[8], const float y[8], float half_x, float half_y, float sigma,
                       float corner, float out[8]);
// Points from x, y (a multiple of eight) eight at a time through the rows a shadow keeps from
// one group to the next, as a span's groups take them.
void shadow_run_port(const float* x, const float* y, size_t count, float half_x, float half_y,
                     float sigma, float corner, float* out);
// The band of a row at y outside the flat middle where every edge term has saturated: points
// with |x| at most this take the weights' sum alone; negative where the row has none.
float shadow_band_port(float y, float half_x, float half_y, float sigma, float corner);
// The y whose rows all lie on the straight sides (one row's terms serve them all): from ends[0]
// to ends[1], none where ends[0] > ends[1].
void shadow_straight_port(float half_x, float half_y, float sigma, float corner, float ends[2]);

// The uniform block `g`: viewport, the spring clock (whole seconds, fraction) and flags.
struct Globals {
  float viewport[2];
  float pad[2];
  float flags[4];
};
static_assert(sizeof(Globals) == 32);

// One track of a GPU spring and a node of three tracks, in storage layout.
struct SpringTrack {
  float abcd[4];
  float rates[2];
  float goal;
  uint32_t kind;  // 0 at rest, 1 under-damped, 2 critically damped, 3 over-damped
  float start[2];
  float duration;
  float pad;
};
static_assert(sizeof(SpringTrack) == 48);

struct SpringNode {
  SpringTrack x, y, opacity;
};
static_assert(sizeof(SpringNode) == 144);

}  // namespace quon::render::uber
