// The layer plan inside Renderer::prepare: scopes scanned into layers, targets taken from the
// pool (cached content reused within the 64 MiB budget), blur kernels and composite records
// written, and the layer pipelines made when first needed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "quon/render/renderer_state.h"

namespace quon::render {
namespace {

using gpu::BufferUsage;
using gpu::TextureUsage;
using layers::Layer;
using layers::Target;

float width_of(const layers::Box& b) {
  return std::max(0.0f, b[2] - b[0]);
}
float height_of(const layers::Box& b) {
  return std::max(0.0f, b[3] - b[1]);
}

bool plain_clip(const Layer& l) {
  return l.clip == layers::kUnclipped;
}

// Index of the least recently used pooled target (smallest generation, earliest on ties).
size_t oldest(const std::vector<Target>& pool) {
  size_t best = 0;
  for (size_t i = 1; i < pool.size(); ++i)
    if (pool[i].last_used < pool[best].last_used) best = i;
  return best;
}

uint64_t pool_bytes(const std::vector<Target>& pool) {
  uint64_t total = 0;
  for (const auto& t : pool)
    total += t.bytes();
  return total;
}

}  // namespace

void Renderer::State::ensure_layer_pipelines(bool additive) {
  if (!find_pipeline(gpu::TextureFormat::Rgba16Float)) {
    auto p = pipeline_for(gpu::TextureFormat::Rgba16Float);
    if (!p) base::fatal("quon: the layer pipeline could not be made: " + p.error().message());
    formats.emplace_back(gpu::TextureFormat::Rgba16Float, *p);
  }
  std::vector<gpu::TextureFormat> wanted{primary_format};
  for (const auto& [f, p] : formats)
    wanted.push_back(f);
  for (auto f : wanted) {
    if (composite_pipeline(f)) continue;
    if (vs_entry == "vs") {
      composite_pipelines.emplace_back(f, *find_pipeline(f));
      continue;
    }
    auto p = pipeline_for(f, "vs");
    if (!p)
      base::fatal("quon: the layer composite pipeline could not be made: " + p.error().message());
    composite_pipelines.emplace_back(f, *p);
  }
  if (additive && !additive_uber) {
    auto u = pipeline_for(gpu::TextureFormat::Rgba16Float, {}, gpu::kAdditive);
    auto c = pipeline_for(gpu::TextureFormat::Rgba16Float, "vs", gpu::kAdditive);
    if (!u || !c) base::fatal("quon: the additive layer pipelines could not be made");
    additive_uber = *u;
    additive_composite = *c;
  }
}

void Renderer::State::plan_layers(gpu::Staging& belt, std::span<const Instance> instances,
                                  uint32_t width, uint32_t height) {
  // Every target of the last frame becomes available again.
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    slots[i]->last_slot = i;
    pool.push_back(std::move(*slots[i]));
  }
  slots.clear();
  layers.clear();
  layer_figures = {0, 0, 0, created_targets};
  if (has_layers) {
    layers = layers::scan(instances, width, height, [&](uint64_t key, uint64_t version) {
      return std::any_of(pool.begin(), pool.end(), [&](const Target& t) {
        return t.cached && t.key == key && t.version == version;
      });
    });
  }
  if (layers.empty() && pool.empty()) return;
  ++plan_generation;
  slots.resize(layers.size());
  uint64_t cached_bytes = 0;
  const uint32_t max_side = std::min(device.limits().max_texture_dimension_2d, max_texture_side);

  auto finish_target = [&](Target& t, const Layer& l) {
    const float projection[4] = {l.bounds[0], l.bounds[1], l.bounds[2], l.bounds[3]};
    belt.write_buffer(t.projection, 0, std::as_bytes(std::span(projection)));
    Instance record = layers::composite_record(l);
    if (l.cached && !l.draw &&
        (std::fabs(t.content[0] - l.bounds[2]) > 0.5f ||
         std::fabs(t.content[1] - l.bounds[3]) > 0.5f))
      record.uv = {0, 0, t.content[0], t.content[1]};
    belt.write_buffer(t.composite, 0, std::as_bytes(std::span(&record, 1)));
  };

  // First pass: sizes, and cached content reused as it is.
  for (uint32_t i = 0; i < layers.size(); ++i) {
    Layer& l = layers[i];
    l.bounds = {l.bounds[0], l.bounds[1], width_of(l.bounds), height_of(l.bounds)};
    if (l.bounds[2] == 0 || l.bounds[3] == 0) l.opacity = 0;
    if (!l.cached || l.opacity <= 0) continue;
    auto it = std::find_if(pool.begin(), pool.end(), [&](const Target& t) {
      return t.cached && t.key == l.cache_key && t.version == l.content_version;
    });
    if (it == pool.end()) continue;
    const bool over = cached_bytes + it->bytes() > cache_budget;
    // An empty scope has nothing to redraw, so its content is kept even over the budget.
    if (over && l.last > l.first + 1) continue;
    if (!over) cached_bytes += it->bytes();
    l.draw = false;
    it->last_used = plan_generation;
    slots[i] = std::move(*it);
    pool.erase(it);
    l.target = i;
    finish_target(*slots[i], l);
  }

  // Second pass: targets for every layer still to be drawn.
  for (uint32_t i = 0; i < layers.size(); ++i) {
    Layer& l = layers[i];
    if (!l.draw) continue;
    if (l.opacity <= 0) continue;
    uint32_t tw = layers::round_up(l.bounds[2]), th = layers::round_up(l.bounds[3]);
    std::optional<Target> taken;
    if (l.cached) {
      if (tw > max_side || th > max_side ||
          cached_bytes + layers::target_bytes(tw, th, false) > cache_budget) {
        l.cached = false;
        auto it = std::find_if(pool.begin(), pool.end(),
                               [&](const Target& t) { return t.cached && t.key == l.cache_key; });
        if (it != pool.end()) pool.erase(it);
        l.bounds = {l.pixels[0], l.pixels[1], width_of(l.pixels), height_of(l.pixels)};
        if (l.bounds[2] == 0 || l.bounds[3] == 0) {
          l.opacity = 0;
          continue;
        }
        tw = layers::round_up(l.bounds[2]);
        th = layers::round_up(l.bounds[3]);
      } else {
        cached_bytes += layers::target_bytes(tw, th, false);
        auto it = std::find_if(pool.begin(), pool.end(),
                               [&](const Target& t) { return t.cached && t.key == l.cache_key; });
        if (it != pool.end()) {
          taken = std::move(*it);
          pool.erase(it);
        } else {
          while (!pool.empty() && pool_bytes(pool) + cached_bytes > cache_budget)
            pool.erase(pool.begin() + ptrdiff_t(oldest(pool)));
        }
      }
    }
    const bool parent_additive = l.has_parent && layers[l.parent].additive;
    if (!l.cached && l.opacity == 1 && !l.additive && !parent_additive && l.blur == 0 &&
        l.fade[3] == 0 && plain_clip(l) && !l.turned)
      continue;
    if (!taken) {
      // The target this slot had last frame, unless cached content claimed it.
      auto it = std::find_if(pool.begin(), pool.end(),
                             [&](const Target& t) { return !t.cached && t.last_slot == i; });
      if (it != pool.end()) {
        taken = std::move(*it);
        pool.erase(it);
      }
    }
    const float ew = l.bounds[2], eh = l.bounds[3];
    if (taken) {
      const float w = float(taken->texture.width()), h = float(taken->texture.height());
      const bool fits = w >= ew && h >= eh;
      const bool snug =
          (taken->texture.width() == tw && taken->texture.height() == th) || w * h <= 2 * ew * eh;
      if (!fits || !snug) {
        taken->last_slot.reset();
        pool.push_back(std::move(*taken));
        taken.reset();
      }
    }
    if (!taken) {
      Target t;
      auto tex = device.create_texture(
          {"isolated group",
           {tw, th, 1},
           1,
           1,
           gpu::TextureFormat::Rgba16Float,
           TextureUsage::CopySrc | TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
      auto projection = device.create_buffer(
          {"layer projection", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
      auto composite = device.create_buffer(
          {"instances", sizeof(Instance), BufferUsage::Vertex | BufferUsage::CopyDst});
      if (!tex || !projection || !composite) {
        l.opacity = 0;
        continue;
      }
      t.texture = *tex;
      t.view = *t.texture.create_view();
      t.projection = *projection;
      t.composite = *composite;
      t.id = created_targets++;
      taken = std::move(t);
    }
    Target& t = *taken;
    if (!t.draw_group || t.groups_generation != page_generation) {
      t.draw_group = *group(glyph_view, image_placeholder_view, t.projection, 0, "isolated group");
      t.image_groups.clear();
      for (const auto& page : image_pages) {
        t.image_groups.push_back(page ? *group(glyph_view, *page->texture.create_view(),
                                               t.projection, 0, "isolated group")
                                      : t.draw_group);
      }
      t.glyph_groups.clear();
      for (const auto& page : extra_pages) {
        auto view = *page.texture.create_view();
        t.glyph_groups.push_back(*group(view, view, t.projection, 0, "isolated group"));
      }
      t.groups_generation = page_generation;
    }
    t.cached = l.cached;
    t.key = l.cached ? l.cache_key : 0;
    t.version = l.cached ? l.content_version : 0;
    t.last_used = plan_generation;
    t.content = {ew, eh};

    if (l.blur > 0) {
      if (!gaussian) {
        auto g = layer_blur::Gaussian::create(device);
        if (!g) base::fatal("quon: the layer gaussian could not be made: " + g.error().message());
        gaussian = std::move(*g);
      }
      const auto plan = layers::blur_plan(l.blur, ew, eh);
      if (!t.blur) {
        layers::TargetBlur b;
        b.scratch =
            *device.create_texture({"layer gaussian scratch",
                                    {t.texture.width(), t.texture.height(), 1},
                                    1,
                                    1,
                                    gpu::TextureFormat::Rgba16Float,
                                    TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
        b.scratch_view = *b.scratch.create_view();
        for (auto& u : b.taps)
          u = *device.create_buffer(
              {"gaussian taps", layers::kTapsBytes, BufferUsage::Uniform | BufferUsage::CopyDst});
        t.blur = std::move(b);
      }
      layers::TargetBlur& b = *t.blur;
      if (!b.written || b.full != plan.full || b.radius != plan.radius ||
          b.additive != l.additive) {
        if (plan.is_reduced() && !b.reduced) {
          b.reduced = *device.create_texture(
              {"gaussian reduced work",
               {t.texture.width(), t.texture.height(), 1},
               1,
               1,
               gpu::TextureFormat::Rgba16Float,
               TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
          b.reduced_view = *b.reduced.create_view();
        }
        const auto codes = plan.codes();
        // Sources of the passes: T, S at full size; T, S, R, S reduced.
        const gpu::TextureView* sources[4] = {&t.view, &b.scratch_view, &b.reduced_view,
                                              &b.scratch_view};
        for (uint32_t p = 0; p < codes.size(); ++p) {
          const auto bytes = layers::taps_uniform(plan, p);
          belt.write_buffer(b.taps[p], 0, std::span<const std::byte>(bytes));
          b.inputs[p] = *gaussian->input(
              device, *sources[p], b.taps[p],
              plan.is_reduced() && p == 2 ? "gaussian reduced input" : "gaussian input");
        }
        b.passes = uint32_t(codes.size());
        b.full = plan.full;
        b.reduced_size = plan.reduced;
        b.radius = plan.radius;
        b.additive = l.additive;
        b.written = true;
      }
    } else {
      t.blur.reset();
    }
    slots[i] = std::move(t);
    l.target = i;
    finish_target(*slots[i], l);
  }

  while (!pool.empty() && pool_bytes(pool) + cached_bytes > cache_budget)
    pool.erase(pool.begin() + ptrdiff_t(oldest(pool)));

  // Composite bind groups follow the nearest enclosing layer that has a target.
  bool any = false, additive = false;
  for (uint32_t i = 0; i < layers.size(); ++i) {
    if (!slots[i]) continue;
    any = true;
    additive = additive || layers[i].additive;
    std::optional<uint32_t> enclosing;
    for (const Layer* p = &layers[i]; p->has_parent; p = &layers[p->parent]) {
      if (slots[p->parent]) {
        enclosing = p->parent;
        break;
      }
    }
    Target& t = *slots[i];
    const std::optional<uint32_t> made_for =
        enclosing ? std::optional<uint32_t>(slots[*enclosing]->id) : std::nullopt;
    if (t.composite_made && t.composite_for == made_for) continue;
    const gpu::Buffer& projection = enclosing ? slots[*enclosing]->projection : globals;
    const uint64_t offset = enclosing ? 0 : projection_offset;
    t.composite_group = *group(glyph_view, t.view, projection, offset, "isolated group");
    t.composite_for = made_for;
    t.composite_made = true;
  }
  if (any) ensure_layer_pipelines(additive);

  layer_figures.targets = 0;
  layer_figures.bytes = 0;
  for (const auto& t : slots) {
    if (!t) continue;
    ++layer_figures.targets;
    layer_figures.bytes += t->bytes();
  }
  layer_figures.cached_bytes = cached_bytes;
  layer_figures.pooled = uint32_t(pool.size());
  layer_figures.pooled_bytes = pool_bytes(pool);
  layer_figures.created = created_targets;
}

}  // namespace quon::render
