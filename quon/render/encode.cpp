// Frame encoding: the layer pre-pass (isolated groups and their Gaussian passes), the main
// "frame" pass drawn scope by scope, caller passes through draw_range, and submission.
#include <algorithm>
#include <cmath>
#include <string>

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
  // An owned pass can be ended and reopened around backdrop copies.
  const gpu::CommandEncoder* encoder = nullptr;
  gpu::Texture texture;  // the target, when it may be copied from
  gpu::TextureView view;
  std::string label;
  std::array<float, 2> viewport{};  // of a layer target's pass; 0: the whole target
  std::optional<gpu::RenderPassEncoder> owned;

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
  bool interruptible() const { return encoder && texture; }
  void end() {
    if (owned) owned->end();
    owned.reset();
    pass = nullptr;
  }
  void reopen() {
    owned = encoder->begin_render_pass(
        {label, {{view, {}, gpu::LoadOp::Load, gpu::StoreOp::Store, gpu::Color{}}}});
    pass = &*owned;
    if (viewport[0] > 0) pass->set_viewport(0, 0, viewport[0], viewport[1], 0, 1);
    if (scissor) set_scissor(scissor);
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
    if (in_layer || !drawn_region || mirror.size() < to) {
      pass.draw(4, to - from, 0, from);
      continue;
    }
    // A frame drawn in part: the runs of records that can change the redrawn region, in order.
    const auto [x0, y0, x1, y1] = *drawn_region;
    const redraw::Box region{x0, y0, x1, y1};
    uint32_t run = from;
    for (uint32_t i = from; i < to; ++i) {
      const std::optional<redraw::Box> box = redraw::reach(mirror[i]);
      if ((!box || (box->x0 < x1 && box->x1 > x0 && box->y0 < y1 && box->y1 > y0)) &&
          !redraw::adds_nothing_within(mirror[i], region))
        continue;
      if (i > run) pass.draw(4, i - run, 0, run);
      run = i + 1;
    }
    if (to > run) pass.draw(4, to - run, 0, run);
  }
}

void Renderer::State::draw_plain(Pass& p, uint32_t a, uint32_t b,
                                 std::optional<uint32_t> in_layer) {
  // Surfaces are drawn before the record at their position; one at b closes the range (the
  // ranges of a scope's drawing meet without overlapping).
  if (surfaces) {
    const bool dissolve = in_layer && layers[*in_layer].additive;
    const auto& prepared = surfaces->draws();
    for (size_t i = 0; i < prepared.size(); ++i) {
      const uint32_t at = prepared[i].position;
      if (at < a || at > b || at >= surface_end) continue;
      draw_records(p, a, at, in_layer);
      surfaces->draw(p.get(), i, p.format, dissolve);
      a = at;
    }
  }
  draw_records(p, a, b, in_layer);
}

void Renderer::State::draw_records(Pass& p, uint32_t a, uint32_t b,
                                   std::optional<uint32_t> in_layer) {
  // Effect slots reserve their place (the hook draws nothing); backdrop blur records interrupt
  // an owned pass whose target can be copied from, and are skipped otherwise.
  if (pyramid && p.interruptible()) {
    for (const auto& record : backdrop_records) {
      if (record.index < a || record.index >= b) continue;
      draw_uber(p, a, record.index + 1, in_layer);
      blur_backdrop(p, record, in_layer);
      a = record.index + 1;
    }
  }
  draw_uber(p, a, b, in_layer);
}

void Renderer::State::blur_backdrop(Pass& p, const backdrop_blur::Record& record,
                                    std::optional<uint32_t> in_layer) {
  const EffectBackdrop* backdrop = backdrop_for(p.format);
  const gpu::BindGroup* source = pyramid->source(p.format);
  if (!backdrop || !source) return;
  const float ox = p.origin[0], oy = p.origin[1];
  const float used_w = in_layer ? layers[*in_layer].bounds[2] : float(p.width);
  const float used_h = in_layer ? layers[*in_layer].bounds[3] : float(p.height);
  const float x0 = std::max({std::floor(record.low[0]), ox, 0.0f});
  const float y0 = std::max({std::floor(record.low[1]), oy, 0.0f});
  const float x1 =
      std::min({std::ceil(record.high[0]), ox + used_w, float(backdrop->texture.width())});
  const float y1 =
      std::min({std::ceil(record.high[1]), oy + used_h, float(backdrop->texture.height())});
  p.end();
  const gpu::CommandEncoder& encoder = *p.encoder;
  if (in_layer) {
    auto clear = encoder.begin_render_pass(
        {"backdrop clear",
         {{backdrop->view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}});
    clear.end();
  }
  if (x1 > x0 && y1 > y0) {
    encoder.copy_texture_to_texture({p.texture, 0, {uint32_t(x0 - ox), uint32_t(y0 - oy), 0}},
                                    {backdrop->texture, 0, {uint32_t(x0), uint32_t(y0), 0}},
                                    {uint32_t(x1 - x0), uint32_t(y1 - y0), 1});
  }
  // Down the pyramid from the copied backdrop, then back up to level 0.
  const uint32_t n = record.levels;
  auto level_pass = [&](const gpu::TextureView& target, uint32_t level,
                        const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group,
                        uint32_t slot) {
    auto pass = encoder.begin_render_pass(
        {"backdrop blur",
         {{target, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}});
    const float s = float(1u << (level + 1));
    const uint32_t lw = std::max(pyramid->size[0] >> level, 1u);
    const uint32_t lh = std::max(pyramid->size[1] >> level, 1u);
    auto lo = [&](float v, float o, uint32_t size) {
      return uint32_t(std::min(float(size - 1), std::max(std::floor((v - o) / s) - 2, 0.0f)));
    };
    auto hi = [&](float v, float o, uint32_t size) {
      return uint32_t(std::min(float(size), std::max(std::ceil((v - o) / s) + 2, 0.0f)));
    };
    const uint32_t sx0 = lo(record.low[0], record.origin[0], lw);
    const uint32_t sy0 = lo(record.low[1], record.origin[1], lh);
    const uint32_t sx1 = hi(record.high[0], record.origin[0], lw);
    const uint32_t sy1 = hi(record.high[1], record.origin[1], lh);
    pass.set_scissor_rect(sx0, sy0, std::max(sx1, sx0 + 1) - sx0, std::max(sy1, sy0 + 1) - sy0);
    pass.set_pipeline(pipeline);
    const uint32_t offset =
        uint32_t(record.slot * backdrop_blur::kBlockBytes + slot * backdrop_blur::kSlotBytes);
    pass.set_bind_group(0, group, std::span(&offset, 1));
    pass.draw(3, 1, 0, 0);
    pass.end();
  };
  level_pass(pyramid->down_views[0], 0, pyramid->down, *source, 7);
  for (uint32_t k = 1; k < n; ++k)
    level_pass(pyramid->down_views[k], k, pyramid->down, pyramid->down_groups[k], k);
  level_pass(pyramid->up_views[n - 1], n - 1, pyramid->up, pyramid->top_up_groups[n - 1], n - 1);
  for (uint32_t k = n - 1; k-- > 0;)
    level_pass(pyramid->up_views[k], k, pyramid->up, pyramid->up_groups[k], k);

  p.reopen();
  auto& pass = p.get();
  pass.set_pipeline(pyramid->composite_pipeline(device, p.format));
  pass.set_bind_group(0, in_layer ? slots[*in_layer]->draw_group : default_group);
  const uint32_t offset =
      uint32_t(record.slot * backdrop_blur::kBlockBytes + 7 * backdrop_blur::kSlotBytes);
  pass.set_bind_group(1, pyramid->result, std::span(&offset, 1));
  pass.set_vertex_buffer(0, instances);
  pass.draw(4, 1, 0, record.index);
  p.set_scissor(p.scissor);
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
        uint32_t x0 = edge(l.clip[0], p.origin[0], w), y0 = edge(l.clip[1], p.origin[1], h);
        uint32_t x1 = edge(l.clip[2], p.origin[0], w), y1 = edge(l.clip[3], p.origin[1], h);
        // Within the scissor already in force (a redrawn region).
        if (const auto& s = p.scissor) {
          x0 = std::max(x0, (*s)[0]);
          y0 = std::max(y0, (*s)[1]);
          x1 = std::min(x1, (*s)[0] + (*s)[2]);
          y1 = std::min(y1, (*s)[1] + (*s)[3]);
        }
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

void Renderer::State::layer_prepass(const gpu::CommandEncoder& encoder,
                                    const std::optional<FrameTiming>& timing) {
  if (belt) belt->flush(encoder);
  layer_figures.passes = 0;
  if (layers.empty()) return;
  // Nested scopes come later in the list and are drawn before the scopes compositing them.
  for (uint32_t i = uint32_t(layers.size()); i-- > 0;) {
    const layers::Layer& l = layers[i];
    if (!l.draw || !slots[i]) continue;
    layers::Target& t = *slots[i];
    {
      Pass p;
      p.format = gpu::TextureFormat::Rgba16Float;
      p.width = t.texture.width();
      p.height = t.texture.height();
      p.origin = {l.bounds[0], l.bounds[1]};
      p.encoder = &encoder;
      p.texture = t.texture;
      p.view = t.view;
      p.label = "isolated group";
      p.viewport = {l.bounds[2], l.bounds[3]};
      gpu::RenderPassDescriptor d{
          "isolated group",
          {{t.view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}};
      // The frame's beginning timestamp goes to its first pass.
      if (timing && layer_figures.passes == 0)
        d.timestamp_writes = gpu::PassTimestampWrites{timing->set, timing->index, std::nullopt};
      p.owned = encoder.begin_render_pass(d);
      p.pass = &*p.owned;
      p.pass->set_viewport(0, 0, l.bounds[2], l.bounds[3], 0, 1);
      draw_layered(p, l.first + 1, l.last, i);
      p.end();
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

const gpu::RenderPipeline& Renderer::State::queue_clear(gpu::TextureFormat format,
                                                        const std::array<uint32_t, 4>& region,
                                                        gpu::Color clear) {
  const gpu::RenderPipeline* pipeline = nullptr;
  for (const auto& [f, made] : replace_pipelines)
    if (f == format) pipeline = &made;
  if (!pipeline) {
    auto made = pipeline_for(format, {}, std::nullopt);
    if (!made) base::fatal("quon: no pipeline to clear a redrawn region");
    replace_pipelines.emplace_back(format, std::move(*made));
    pipeline = &replace_pipelines.back().second;
  }
  // A plain rectangle past the region on every side, so that each pixel of it is inside.
  Instance r;
  r.rect = {float(region[0]) - 4, float(region[1]) - 4, float(region[2]) + 8, float(region[3]) + 8};
  r.fill = {float(clear.r), float(clear.g), float(clear.b), float(clear.a)};
  r.params = {0, float(display::kRoundedRect), 0, 0};
  r.clip = display::kNoClip;
  if (!clear_record)
    if (auto b = device.create_buffer({"redraw clear", sizeof(Instance),
                                       gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst}))
      clear_record = *b;
  if (!clear_record || !belt ||
      !belt->write_buffer(clear_record, 0, std::as_bytes(std::span(&r, 1))))
    base::fatal("quon: no record to clear a redrawn region");
  return *pipeline;
}

std::expected<void, gpu::Error> Renderer::encode(
    const gpu::CommandEncoder& encoder, const gpu::TextureView& target, gpu::TextureFormat format,
    std::optional<gpu::Color> clear, std::pair<uint32_t, uint32_t> size,
    const gpu::Texture* texture, std::optional<FrameTiming> timing) {
  s_->last_region.reset();
  return s_->encode_frame(encoder, target, format, clear, size, texture, timing, std::nullopt);
}

std::expected<void, gpu::Error> Renderer::State::encode_frame(
    const gpu::CommandEncoder& encoder, const gpu::TextureView& target, gpu::TextureFormat format,
    std::optional<gpu::Color> clear, std::pair<uint32_t, uint32_t> size,
    const gpu::Texture* texture, std::optional<FrameTiming> timing,
    std::optional<std::array<uint32_t, 4>> region) {
  State& s = *this;
  // The clearing record goes on the belt, which the layer pre-pass flushes.
  const gpu::RenderPipeline* clearing =
      region && clear ? &s.queue_clear(format, *region, *clear) : nullptr;
  s.layer_prepass(encoder, timing);
  State::Pass p;
  p.format = format;
  p.width = size.first;
  p.height = size.second;
  p.label = "frame";
  p.view = target;
  // Backdrop records need a pass of the renderer's own that can be ended and reopened.
  if (s.pyramid && !s.backdrop_records.empty()) {
    p.encoder = &encoder;
    if (texture && gpu::has(texture->descriptor().usage, gpu::TextureUsage::CopySrc))
      p.texture = *texture;
  }
  gpu::RenderPassDescriptor d{"frame",
                              {{target,
                                {},
                                clear && !region ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
                                gpu::StoreOp::Store,
                                clear.value_or(gpu::Color{})}}};
  if (timing) {
    // With layer passes recorded the beginning timestamp was written by the first of them.
    std::optional<uint32_t> beginning;
    if (s.layer_figures.passes == 0) beginning = timing->index;
    d.timestamp_writes = gpu::PassTimestampWrites{timing->set, beginning, timing->index + 1};
  } else if (s.surfaces && !s.surfaces->draws().empty()) {
    // The surfaces' GPU times: the main pass's beginning and end.
    if (const auto slot = s.surfaces->timing_slot()) {
      s.surfaces->set_timestamps_written(true);
      d.timestamp_writes = gpu::PassTimestampWrites{slot->first, slot->second, slot->second + 1};
    }
  }
  p.owned = encoder.begin_render_pass(d);
  p.pass = &*p.owned;
  if (region) {
    p.set_scissor(*region);
    if (clearing) {
      p.pass->set_pipeline(*clearing);
      p.pass->set_bind_group(0, s.default_group);
      p.pass->set_vertex_buffer(0, s.clear_record);
      p.pass->draw(4, 1, 0, 0);
    }
  }
  if (region)
    s.drawn_region = {(*region)[0], (*region)[1], int64_t{(*region)[0]} + (*region)[2],
                      int64_t{(*region)[1]} + (*region)[3]};
  if (s.draw_count > 0 || (s.surfaces && !s.surfaces->draws().empty()))
    s.draw_layered(p, 0, s.draw_count, std::nullopt);
  s.drawn_region.reset();
  p.end();
  return {};
}

void Renderer::State::encode_records(const gpu::CommandEncoder& encoder,
                                     const gpu::TextureView& target, gpu::TextureFormat format,
                                     std::pair<uint32_t, uint32_t> size, const redraw::Box& box,
                                     uint32_t a, uint32_t b, const gpu::RenderPipeline* clearing) {
  if (belt) belt->flush(encoder);
  Pass p;
  p.format = format;
  p.width = size.first;
  p.height = size.second;
  p.label = "frame";
  p.view = target;
  p.owned = encoder.begin_render_pass(
      {"frame", {{target, {}, gpu::LoadOp::Load, gpu::StoreOp::Store, gpu::Color{}}}});
  p.pass = &*p.owned;
  p.set_scissor(std::array<uint32_t, 4>{uint32_t(box.x0), uint32_t(box.y0),
                                        uint32_t(box.x1 - box.x0), uint32_t(box.y1 - box.y0)});
  if (clearing) {
    p.pass->set_pipeline(*clearing);
    p.pass->set_bind_group(0, default_group);
    p.pass->set_vertex_buffer(0, clear_record);
    p.pass->draw(4, 1, 0, 0);
  }
  drawn_region = {box.x0, box.y0, box.x1, box.y1};
  draw_uber(p, a, b, std::nullopt);
  drawn_region.reset();
  p.end();
}

bool Renderer::State::draw_underlaid(const gpu::CommandEncoder& encoder, const gpu::Texture& kept,
                                     const gpu::TextureView& target, gpu::TextureFormat format,
                                     gpu::Color clear, std::pair<uint32_t, uint32_t> size,
                                     const std::array<uint32_t, 4>& region) {
  // Pixels the underlay is grown by past the region that keeps it, so that the next regions
  // (a bar a little taller) fall inside it too.
  constexpr int64_t kMargin = 8;
  const auto [width, height] = size;
  if (region[2] == 0 || region[3] == 0) return false;
  const bool surfaced = surfaces && !surfaces->draws().empty();
  const gpu::TextureUsage usage = kept.descriptor().usage;
  if (!layers.empty() || !backdrop_records.empty() || !effects.empty() || surfaced ||
      spring_count || !gpu::has(usage, gpu::TextureUsage::CopySrc) ||
      !gpu::has(usage, gpu::TextureUsage::CopyDst))
    return false;
  const std::array<float, 4> colour{float(clear.r), float(clear.g), float(clear.b), float(clear.a)};
  const redraw::Box box{region[0], region[1], int64_t{region[0]} + region[2],
                        int64_t{region[1]} + region[3]};
  Underlay& u = underlay;
  const bool alike = u.texture && u.texture.format() == kept.format() && u.format == format &&
                     u.clear == colour && u.size == size;
  // An underlay is kept for changes that start at the same record two frames in a row (an
  // animation), not for a change made once. Changes that start past the underlay's split keep a
  // new one there, which leaves more records out of the frames after.
  const bool steady = changed_from == changed_before;
  const bool later = steady && changed_from > u.first && changed_from < draw_count;
  if (u.valid && alike && !later && u.first <= draw_count && box.x0 >= u.box.x0 &&
      box.y0 >= u.box.y0 && box.x1 <= u.box.x1 && box.y1 <= u.box.y1) {
    encoder.copy_texture_to_texture(
        {u.texture, 0, {uint32_t(box.x0 - u.box.x0), uint32_t(box.y0 - u.box.y0), 0}},
        {kept, 0, {region[0], region[1], 0}}, {region[2], region[3], 1});
    encode_records(encoder, target, format, size, box, u.first, draw_count, nullptr);
    ++kept_figures.underlays_used;
    return true;
  }
  // The records split where this frame's changes start: those before stay as they are while
  // the same records change from frame to frame.
  const uint32_t first = changed_from;
  if (!steady || first == 0 || first >= draw_count) return false;
  redraw::Box grown{std::max<int64_t>(box.x0 - kMargin, 0), std::max<int64_t>(box.y0 - kMargin, 0),
                    std::min<int64_t>(box.x1 + kMargin, width),
                    std::min<int64_t>(box.y1 + kMargin, height)};
  // Regions that move about within a few boxes settle on one underlay that holds them all.
  if (u.valid && alike && u.first == first) grown.add(u.box);
  const auto w = uint32_t(grown.x1 - grown.x0), h = uint32_t(grown.y1 - grown.y0);
  // A region of most of the target would keep a copy of most of it.
  if (uint64_t{w} * h * 2 > uint64_t{width} * height) return false;
  if (!u.texture || u.texture.format() != kept.format() || u.texture.width() < w ||
      u.texture.height() < h) {
    const bool wider = u.texture && u.texture.format() == kept.format();
    auto t = device.create_texture({"redraw underlay",
                                    {std::max(w, wider ? u.texture.width() : 0),
                                     std::max(h, wider ? u.texture.height() : 0), 1},
                                    1,
                                    1,
                                    kept.format(),
                                    gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
    if (!t) return false;
    u.texture = *t;
  }
  const std::array<uint32_t, 4> drawn{uint32_t(grown.x0), uint32_t(grown.y0), w, h};
  const gpu::RenderPipeline& clearing = queue_clear(format, drawn, clear);
  encode_records(encoder, target, format, size, grown, 0, first, &clearing);
  encoder.copy_texture_to_texture({kept, 0, {drawn[0], drawn[1], 0}}, {u.texture, 0, {0, 0, 0}},
                                  {w, h, 1});
  encode_records(encoder, target, format, size, grown, first, draw_count, nullptr);
  u.box = grown;
  u.first = first;
  u.format = format;
  u.clear = colour;
  u.size = size;
  u.valid = true;
  last_region = drawn;
  ++kept_figures.underlays_kept;
  return true;
}

std::expected<void, gpu::Error> Renderer::draw_kept(const gpu::CommandEncoder& encoder,
                                                    const gpu::Texture& kept,
                                                    const gpu::TextureView& target,
                                                    gpu::TextureFormat format, gpu::Color clear) {
  State& s = *s_;
  if (s.refused->exchange(false)) {
    s.history.forget();
    s.underlay.valid = false;
  }
  const std::pair<uint32_t, uint32_t> size = s.last_viewport.value_or(s.plan_viewport);
  const auto [width, height] = size;
  std::optional<std::array<uint32_t, 4>> region;
  if (kept.width() == width && kept.height() == height)
    region = s.history.draw_into(kept, format,
                                 {float(clear.r), float(clear.g), float(clear.b), float(clear.a)},
                                 width, height);
  s.last_region = region;
  if (region && s.draw_underlaid(encoder, kept, target, format, clear, size, *region)) return {};
  auto drawn = s.encode_frame(encoder, target, format, clear, size, nullptr, std::nullopt, region);
  if (!drawn) {
    s.history.forget();
    s.underlay.valid = false;
  }
  return drawn;
}

KeptFigures Renderer::kept_figures() const {
  return s_->kept_figures;
}

std::optional<std::array<uint32_t, 4>> Renderer::kept_region() const {
  return s_->last_region;
}

void Renderer::forget_kept() {
  s_->history.forget();
}

std::expected<void, gpu::Error> Renderer::draw(const gpu::CommandEncoder& encoder,
                                               const gpu::TextureView& target,
                                               gpu::TextureFormat format,
                                               std::optional<gpu::Color> clear) {
  return encode(encoder, target, format, clear, s_->plan_viewport, nullptr);
}

std::expected<void, gpu::Error> Renderer::draw(const gpu::CommandEncoder& encoder,
                                               const gpu::Texture& target,
                                               std::optional<gpu::Color> clear) {
  auto view = target.create_view();
  if (!view) return std::unexpected(view.error());
  return encode(encoder, *view, target.format(), clear, {target.width(), target.height()}, &target);
}

std::expected<void, gpu::Error> Renderer::draw_over(const gpu::CommandEncoder& encoder,
                                                    const gpu::TextureView& target,
                                                    gpu::TextureFormat format) {
  return encode(encoder, target, format, std::nullopt, s_->plan_viewport, nullptr);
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
  State::Pass p;
  p.pass = &pass;
  p.format = format;
  // A surface at `end` belongs to the range that starts there, unless nothing follows.
  if (end < s.draw_count) s.surface_end = end;
  s.draw_layered(p, start, end, std::nullopt);
  s.surface_end = UINT32_MAX;
}

void Renderer::before_submit(const gpu::CommandEncoder& encoder) {
  if (s_->belt) s_->belt->flush(encoder);
}

std::expected<uint64_t, gpu::Error> Renderer::submit(const gpu::Queue& queue,
                                                     const gpu::CommandEncoder& encoder) {
  before_submit(encoder);
  auto submitted =
      s_->surfaces ? s_->surfaces->submit(queue, encoder) : Submission{queue, encoder, {}}.run();
  if (!submitted) s_->history.forget();
  return submitted;
}

Submission Renderer::hand_over(const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
  before_submit(encoder);
  Submission submission =
      s_->surfaces ? s_->surfaces->hand_over(queue, encoder) : Submission{queue, encoder, {}};
  submission.refused = s_->refused;
  return submission;
}

std::expected<uint64_t, gpu::Error> Submission::run() {
  auto commands = encoder.finish();
  if (!commands) {
    if (refused) refused->store(true);
    return std::unexpected(commands.error());
  }
  const gpu::CommandBuffer buffers[] = {*commands};
  auto submitted = queue.submit(buffers);
  if (!submitted && refused) refused->store(true);
  if (after) after();
  return submitted;
}

}  // namespace quon::render
