// The fixed-function blend equation.
#include <algorithm>

#include "os/softgpu/render.h"

namespace os::softgpu {
namespace {

float factor(BlendFactor f, int channel, Vec4 src, Vec4 dst, Vec4 constant) {
  bool alpha = channel == 3;
  switch (f) {
    case BlendFactor::Zero:
      return 0;
    case BlendFactor::One:
      return 1;
    case BlendFactor::Src:
      return src[channel];
    case BlendFactor::OneMinusSrc:
      return 1 - src[channel];
    case BlendFactor::SrcAlpha:
      return src.w;
    case BlendFactor::OneMinusSrcAlpha:
      return 1 - src.w;
    case BlendFactor::Dst:
      return dst[channel];
    case BlendFactor::OneMinusDst:
      return 1 - dst[channel];
    case BlendFactor::DstAlpha:
      return dst.w;
    case BlendFactor::OneMinusDstAlpha:
      return 1 - dst.w;
    case BlendFactor::SrcAlphaSaturated:
      return alpha ? 1 : std::min(src.w, 1 - dst.w);
    case BlendFactor::Constant:
      return constant[channel];
    case BlendFactor::OneMinusConstant:
      return 1 - constant[channel];
  }
  return 0;
}

float apply(const BlendComponent& c, int channel, Vec4 src, Vec4 dst, Vec4 constant) {
  float s = src[channel], d = dst[channel];
  switch (c.op) {
    case BlendOp::Add:
      return s * factor(c.src, channel, src, dst, constant) +
             d * factor(c.dst, channel, src, dst, constant);
    case BlendOp::Subtract:
      return s * factor(c.src, channel, src, dst, constant) -
             d * factor(c.dst, channel, src, dst, constant);
    case BlendOp::ReverseSubtract:
      return d * factor(c.dst, channel, src, dst, constant) -
             s * factor(c.src, channel, src, dst, constant);
    case BlendOp::Min:
      return std::min(s, d);
    case BlendOp::Max:
      return std::max(s, d);
  }
  return 0;
}

}  // namespace

Vec4 blend(const BlendState& state, Vec4 src, Vec4 dst, Vec4 constant) {
  return {apply(state.color, 0, src, dst, constant), apply(state.color, 1, src, dst, constant),
          apply(state.color, 2, src, dst, constant), apply(state.alpha, 3, src, dst, constant)};
}

}  // namespace os::softgpu
