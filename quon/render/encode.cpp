// Frame encoding: the layer pre-pass (isolated groups and their Gaussian passes), the main
// "frame" pass drawn scope by scope, caller passes through draw_range, and submission.
#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "quon/render/renderer_state.h"

namespace quon::render {

// The render pass being recorded: the caller's or one of the renderer's, with the size and
// origin of what it draws into and the scissor in force.
struct Renderer::State::Pass {
  gpu::RenderPassEncoder* pass = nullptr;
  gpu::TextureFormat format{};
  uint32_t width = 0, height = 0;  // 0: not known (a caller's pass), no scissor clamping
  std::array<float, 2> origin{};
  std::optional<std::array<uint32_t, 4>> scissor;

  gpu::RenderPassEncoder& get() {
    if (!pass) base::fatal("active pass");
    return *pass;
  }
  void set_scissor(const std::optional<std::array<uint32_t, 4>>& s) {
    scissor = s;
    if (s) {
      get().set_scissor_rect((*s)[0], (*s)[1], (*s)[2], (*s)[3]);
    } else if (width > 0) {
      get().set_scissor_rect(0, 0, width, height);
    }
  }
};

void Renderer::State::draw_uber(Pass& p, uint32_t a, uint32_t b, std::optional<uint32_t> in_layer) {
  if (a >= b) return;
  const layers::Target* target = in_layer ? &*slots[*in_layer] : nullptr;
  const gpu::RenderPipeline* pipeline = nullptr;
  if (in_layer && layers[*in_layer].additive) {
    if (!additive_uber) base::fatal("prepared dissolve");
    pipeline = &*additive_uber;
  } else {
    pipeline = find_pipeline(p.format);
    if (!pipeline) base::fatal("Renderer::add_format first");
  }
  auto& pass = p.get();
  pass.set_pipeline(*pipeline);
  if (spring_count) pass.set_bind_group(1, spring_group);
  pass.set_vertex_buffer(0, instances);
  for (const Batch& batch : batches) {
    if (batch.end <= a || batch.begin >= b) continue;
    const gpu::BindGroup* g = target ? &target->draw_group : &default_group;
    if (batch.bind.kind == BatchBind::Kind::ImagePage) {
      if (target) {
        if (batch.bind.page < target->image_groups.size())
          g = &target->image_groups[batch.bind.page];
      } else if (batch.bind.page < image_pages.size() && image_pages[batch.bind.page]) {
        g = &image_pages[batch.bind.page]->group;
      }
    } else if (target) {
      if (batch.bind.page < target->glyph_groups.size()) g = &target->glyph_groups[batch.bind.page];
    } else if (batch.bind.page < extra_pages.size()) {
      g = &extra_pages[batch.bind.page].group;
    }
    pass.set_bind_group(0, *g);
    const uint32_t from = std::max(a, batch.begin), to = std::min(b, batch.end);
    pass.draw(4, to - from, 0, from);
  }
}

void Renderer::State::draw_plain(Pass& p, uint32_t a, uint32_t b,
                                 std::optional<uint32_t> in_layer) {
  // Effect slots and backdrop records reserve their place in the stream; with the hook that
  // draws nothing, and no interruptible pass here, the uber range covers them.
  draw_uber(p, a, b, in_layer);
}

void Renderer::State::draw_layered(Pass& p, uint32_t a, uint32_t b,
                                   std::optional<uint32_t> in_layer) {
  while (true) {
    auto it = std::find_if(layers.begin(), layers.end(),
                           [&](const layers::Layer& l) { return l.first >= a && l.first < b; });
    if (it == layers.end()) {
      draw_plain(p, a, b, in_layer);
      return;
    }
    const layers::Layer& l = *it;
    const uint32_t index = uint32_t(it - layers.begin());
    if (l.last >= b) base::fatal("draw_range must not split a layer scope");
    draw_plain(p, a, l.first, in_layer);
    if (!slots[index]) {
      if (l.opacity == 1 && l.clip == layers::kUnclipped) {
        draw_layered(p, l.first + 1, l.last, in_layer);
      } else if (l.opacity == 1) {
        auto edge = [](float v, float origin, uint32_t size) {
          const float t = std::trunc(v - origin);
          return uint32_t(std::clamp(t, 0.0f, float(size)));
        };
        const uint32_t w = p.width ? p.width : UINT32_MAX, h = p.height ? p.height : UINT32_MAX;
        const uint32_t x0 = edge(l.clip[0], p.origin[0], w), y0 = edge(l.clip[1], p.origin[1], h);
        const uint32_t x1 = edge(l.clip[2], p.origin[0], w), y1 = edge(l.clip[3], p.origin[1], h);
        if (x1 > x0 && y1 > y0) {
          const auto previous = p.scissor;
          p.set_scissor(std::array<uint32_t, 4>{x0, y0, x1 - x0, y1 - y0});
          draw_layered(p, l.first + 1, l.last, in_layer);
          p.set_scissor(previous);
        }
      }
    } else {
      const gpu::RenderPipeline* pipeline = nullptr;
      if (in_layer && layers[*in_layer].additive) {
        if (!additive_composite) base::fatal("prepared dissolve");
        pipeline = &*additive_composite;
      } else {
        pipeline = composite_pipeline(p.format);
        if (!pipeline) base::fatal("Renderer::add_format first");
      }
      auto& pass = p.get();
      pass.set_pipeline(*pipeline);
      if (spring_count) pass.set_bind_group(1, spring_group);
      pass.set_bind_group(0, slots[index]->composite_group);
      pass.set_vertex_buffer(0, slots[index]->composite);
      pass.draw(4, 1, 0, 0);
    }
    a = l.last + 1;
  }
}

void Renderer::State::layer_prepass(const gpu::CommandEncoder& encoder) {
  if (belt) belt->flush(encoder);
  layer_figures.passes = 0;
  if (layers.empty()) return;
  // Nested scopes come later in the list and are drawn before the scopes compositing them.
  for (uint32_t i = uint32_t(layers.size()); i-- > 0;) {
    const layers::Layer& l = layers[i];
    if (!l.draw || !slots[i]) continue;
    layers::Target& t = *slots[i];
    {
      auto pass = encoder.begin_render_pass(
          {"isolated group",
           {{t.view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}});
      pass.set_viewport(0, 0, l.bounds[2], l.bounds[3], 0, 1);
      Pass p{&pass,
             gpu::TextureFormat::Rgba16Float,
             t.texture.width(),
             t.texture.height(),
             {l.bounds[0], l.bounds[1]},
             std::nullopt};
      draw_layered(p, l.first + 1, l.last, i);
      pass.end();
      ++layer_figures.passes;
    }
    if (!t.blur) continue;
    if (!gaussian) base::fatal("quon: a blurred layer without the gaussian resources");
    const layers::TargetBlur& b = *t.blur;
    const bool reduced = b.passes == 4;
    if (reduced && !b.reduced) base::fatal("quon: a reduced blur without its reduced texture");
    struct Step {
      const gpu::TextureView* to;
      uint32_t pipeline;
      bool full;
    };
    std::vector<Step> steps;
    if (!reduced) {
      steps = {{&b.scratch_view, l.additive ? 1u : 0u, true}, {&t.view, 0, true}};
    } else {
      steps = {{&b.scratch_view, l.additive ? 3u : 2u, false},
               {&b.reduced_view, 0, false},
               {&b.scratch_view, 0, false},
               {&t.view, 4, true}};
    }
    for (size_t k = 0; k < steps.size(); ++k) {
      auto pass = encoder.begin_render_pass(
          {"layer gaussian axis",
           {{*steps[k].to, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}});
      const auto& size = steps[k].full ? b.full : b.reduced_size;
      pass.set_viewport(0, 0, size[0], size[1], 0, 1);
      pass.set_pipeline(gaussian->pipelines[steps[k].pipeline]);
      pass.set_bind_group(0, b.inputs[k]);
      pass.draw(3, 1, 0, 0);
      pass.end();
      ++layer_figures.passes;
    }
  }
}

std::expected<void, gpu::Error> Renderer::encode(const gpu::CommandEncoder& encoder,
                                                 const gpu::TextureView& target,
                                                 gpu::TextureFormat format,
                                                 std::optional<gpu::Color> clear,
                                                 std::pair<uint32_t, uint32_t> size) {
  State& s = *s_;
  s.layer_prepass(encoder);
  auto pass = encoder.begin_render_pass({"frame",
                                         {{target,
                                           {},
                                           clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
                                           gpu::StoreOp::Store,
                                           clear.value_or(gpu::Color{})}}});
  State::Pass p{&pass, format, size.first, size.second, {0, 0}, std::nullopt};
  if (s.draw_count > 0) s.draw_layered(p, 0, s.draw_count, std::nullopt);
  pass.end();
  return {};
}

std::expected<void, gpu::Error> Renderer::draw(const gpu::CommandEncoder& encoder,
                                               const gpu::TextureView& target,
                                               gpu::TextureFormat format,
                                               std::optional<gpu::Color> clear) {
  return encode(encoder, target, format, clear, s_->plan_viewport);
}

std::expected<void, gpu::Error> Renderer::draw_over(const gpu::CommandEncoder& encoder,
                                                    const gpu::TextureView& target,
                                                    gpu::TextureFormat format) {
  return encode(encoder, target, format, std::nullopt, s_->plan_viewport);
}

void Renderer::draw_range(gpu::RenderPassEncoder& pass, gpu::TextureFormat format, uint32_t start,
                          uint32_t end) {
  State& s = *s_;
  if (start >= end && end != s.draw_count) return;
  if (s.belt) s.belt->submit();
  for (const auto& l : s.layers) {
    auto inside = [&](uint32_t v) { return l.first < v && v <= l.last; };
    if (inside(start) || inside(end)) base::fatal("draw_range must not split a layer scope");
  }
  State::Pass p{&pass, format, 0, 0, {0, 0}, std::nullopt};
  s.draw_layered(p, start, end, std::nullopt);
}

void Renderer::before_submit(const gpu::CommandEncoder& encoder) {
  if (s_->belt) s_->belt->flush(encoder);
}

std::expected<uint64_t, gpu::Error> Renderer::submit(const gpu::Queue& queue,
                                                     const gpu::CommandEncoder& encoder) {
  before_submit(encoder);
  auto cb = encoder.finish();
  if (!cb) return std::unexpected(cb.error());
  gpu::CommandBuffer buffers[] = {*cb};
  return queue.submit(buffers);
}

}  // namespace quon::render
