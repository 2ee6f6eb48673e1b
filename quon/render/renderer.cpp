// Renderer construction, its pipelines per format, and the per-frame preparation: glyph pages,
// instances uploaded by difference, globals, the batch plan and the effect slots.
#include "quon/render/renderer.h"
#include "quon/render/renderer_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/fatal.h"
#include "base/saturating.h"
#include "quon/gpu/format.h"
#include "quon/render/uber_library.h"

namespace quon::render {
namespace {

using gpu::BufferUsage;
using gpu::ShaderStage;
using gpu::TextureUsage;

constexpr uint32_t kBlock = 64;  // instances compared per block in the upload by difference

std::atomic<uint64_t> g_serial{0};

}  // namespace

uint64_t next_renderer_serial() {
  return ++g_serial;
}

bool metallib_disabled() {
  const char* v = std::getenv("QUON_DISABLE_METALLIB");
  if (!v) return false;
  std::string_view s(v);
  return s == "1" || s == "true" || s == "TRUE" || s == "yes";
}

Renderer::Renderer(std::unique_ptr<State> state) : s_(std::move(state)) {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::expected<Renderer, gpu::Error> Renderer::create(const gpu::Device& device,
                                                     gpu::TextureFormat format) {
  return build(device, format, std::nullopt);
}

std::expected<Renderer, gpu::Error> Renderer::build(const gpu::Device& device,
                                                    gpu::TextureFormat format,
                                                    std::optional<Springs> springs) {
  uber::register_ports();
  auto s = std::make_unique<State>();
  s->device = device;
  s->serial = next_renderer_serial();
  s->primary_format = format;
  s->not_srgb = !gpu::is_srgb(format);

  if (springs) {
    auto m = device.create_shader_module({"uber", uber::spring_source()});
    if (!m) return std::unexpected(m.error());
    s->module = *m;
    s->vs_entry = "vs_springs";
  }

  const auto visible = ShaderStage::Vertex | ShaderStage::Fragment;
  auto l0 = device.create_bind_group_layout(
      {"uber",
       {{0, visible, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}},
        {1, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
        {2, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
        {3, visible, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}}}});
  if (!l0) return std::unexpected(l0.error());
  s->layout0 = *l0;

  s->projection_offset =
      std::max<uint64_t>(32, device.limits().min_uniform_buffer_offset_alignment);
  auto globals = device.create_buffer(
      {"globals", s->projection_offset + 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  if (!globals) return std::unexpected(globals.error());
  s->globals = *globals;

  auto glyph = device.create_texture({"glyph atlas",
                                      {kGlyphPageSize, kGlyphPageSize, 1},
                                      1,
                                      1,
                                      gpu::TextureFormat::R8Unorm,
                                      TextureUsage::CopyDst | TextureUsage::TextureBinding});
  if (!glyph) return std::unexpected(glyph.error());
  s->glyph_texture = *glyph;
  s->glyph_view = *s->glyph_texture.create_view();
  auto image = device.create_texture({"image atlas",
                                      {1, 1, 1},
                                      1,
                                      1,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      TextureUsage::CopyDst | TextureUsage::TextureBinding});
  if (!image) return std::unexpected(image.error());
  s->image_placeholder = *image;
  s->image_placeholder_view = *s->image_placeholder.create_view();
  auto group = s->group(s->glyph_view, s->image_placeholder_view, "uber");
  if (!group) return std::unexpected(group.error());
  s->default_group = *group;

  std::vector<gpu::BindGroupLayout> layouts{s->layout0};
  if (springs) {
    auto l1 = device.create_bind_group_layout(
        {"spring properties",
         {{0, ShaderStage::Vertex,
           gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage}},
          {1, ShaderStage::Vertex,
           gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage}}}});
    if (!l1) return std::unexpected(l1.error());
    s->layout1 = *l1;
    layouts.push_back(s->layout1);
  }
  auto pl = device.create_pipeline_layout({"uber", layouts});
  if (!pl) return std::unexpected(pl.error());
  s->pipeline_layout = *pl;

  if (!springs) {
    // On the own Metal backend the uber functions come from the embedded library unless
    // QUON_DISABLE_METALLIB asks for WGSL; the generic backend has no pass-through shaders,
    // so there the pipeline always comes from the WGSL source.
    if (device.adapter_info().backend == gpu::BackendKind::Metal) install_uber_library();
    auto m = device.create_shader_module({"uber", uber::plain_source()});
    if (!m) return std::unexpected(m.error());
    s->module = *m;
  }
  auto pipeline = s->pipeline_for(format);
  if (!pipeline) return std::unexpected(pipeline.error());
  s->primary = *pipeline;
  s->uber_built_in = s->primary.precompiled();

  auto instances = device.create_buffer({"instances", uint64_t{kInitialCapacity} * sizeof(Instance),
                                         BufferUsage::Vertex | BufferUsage::CopyDst});
  if (!instances) return std::unexpected(instances.error());
  s->instances = *instances;

  if (springs) {
    if (springs->nodes.empty() || springs->ids.empty())
      base::fatal("GPU springs need nodes and ids");
    for (uint32_t id : springs->ids)
      if (id >= springs->nodes.size()) base::fatal("a spring id names no spring node");
    double end = 0;
    for (const auto& n : springs->nodes) {
      for (const uber::SpringTrack* t : {&n.x, &n.y, &n.opacity})
        end = std::max(end, double(t->start[0]) + double(t->start[1]) + double(t->duration));
    }
    s->springs_end = end;
    auto nodes =
        device.create_buffer({"spring nodes", springs->nodes.size() * sizeof(uber::SpringNode),
                              BufferUsage::Storage | BufferUsage::CopyDst, true});
    auto ids =
        device.create_buffer({"spring ids", springs->ids.size() * 4, BufferUsage::Storage, true});
    if (!nodes) return std::unexpected(nodes.error());
    if (!ids) return std::unexpected(ids.error());
    std::memcpy(nodes->mapped_range(0, nodes->size()).data(), springs->nodes.data(), nodes->size());
    nodes->unmap();
    std::memcpy(ids->mapped_range(0, ids->size()).data(), springs->ids.data(), ids->size());
    ids->unmap();
    s->spring_nodes = *nodes;
    s->spring_ids = *ids;
    auto sg = device.create_bind_group(
        {"spring properties",
         s->layout1,
         {{0, gpu::BufferBinding{*nodes}}, {1, gpu::BufferBinding{*ids}}}});
    if (!sg) return std::unexpected(sg.error());
    s->spring_group = *sg;
    s->spring_count = static_cast<uint32_t>(springs->ids.size());
  }
  return Renderer(std::move(s));
}

std::expected<void, gpu::Error> Renderer::set_format(const gpu::Device& device,
                                                     gpu::TextureFormat format) {
  State& s = *s_;
  if (format == s.primary_format) return {};
  gpu::RenderPipeline pipeline;
  auto it = std::find_if(s.formats.begin(), s.formats.end(),
                         [&](const auto& e) { return e.first == format; });
  if (it != s.formats.end()) {
    pipeline = it->second;
    *it = std::move(s.formats.back());
    s.formats.pop_back();
  } else {
    auto p = s.pipeline_for(format);
    if (!p) return std::unexpected(p.error());
    pipeline = *p;
  }
  s.formats.emplace_back(s.primary_format, s.primary);
  s.primary = pipeline;
  s.primary_format = format;
  s.not_srgb = !gpu::is_srgb(format);
  if (s.surfaces) {
    s.surfaces->passthrough_transfer = s.not_srgb;
    s.surfaces->add_format(device, format);
  }
  return {};
}

std::expected<void, gpu::Error> Renderer::add_format(const gpu::Device& device,
                                                     gpu::TextureFormat format) {
  State& s = *s_;
  if (s.find_pipeline(format)) return {};
  auto p = s.pipeline_for(format);
  if (!p) return std::unexpected(p.error());
  s.formats.emplace_back(format, *p);
  if (s.surfaces) s.surfaces->add_format(device, format);
  return {};
}

void Renderer::upload_images(const gpu::Device& device, const gpu::Queue& queue,
                             media::ImagePages& atlas) {
  State& s = *s_;
  s.uploads.image_bytes = 0;
  if (atlas.pages.empty() && s.image_pages.empty()) return;
  gpu::Staging& belt = s.staging(queue);
  if (belt.lost() != s.image_loss_mark) {
    s.image_loss_mark = belt.lost();
    for (auto& page : atlas.pages)
      page.mark_all_dirty();
  }
  bool changed = s.image_pages.size() != atlas.pages.size();
  s.image_pages.resize(atlas.pages.size());
  for (size_t i = 0; i < atlas.pages.size(); ++i) {
    auto& page = atlas.pages[i];
    auto& entry = s.image_pages[i];
    if (page.pixels.empty()) {
      if (entry) changed = true;
      entry.reset();
      continue;
    }
    uint32_t from = page.dirty_top, to = std::min(page.dirty_bottom, page.height);
    if (!entry || entry->texture.width() != page.width || entry->texture.height() != page.height) {
      auto t = device.create_texture({"image atlas",
                                      {page.width, page.height, 1},
                                      1,
                                      1,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      TextureUsage::CopyDst | TextureUsage::TextureBinding});
      if (!t) continue;
      auto g = s.group(s.glyph_view, *t->create_view(), "uber");
      if (!g) continue;
      entry = ImageEntry{*t, *g};
      changed = true;
      from = 0;
      to = page.height;
    } else if (!page.dirty) {
      continue;
    }
    if (from < to) {
      size_t row = size_t{page.width} * 4;
      auto bytes = std::as_bytes(std::span(page.pixels)).subspan(from * row, (to - from) * row);
      if (belt.write_texture_rows(entry->texture, from, bytes))
        s.uploads.image_bytes += bytes.size();
    }
    page.dirty = false;
    page.dirty_top = page.dirty_bottom = 0;
  }
  if (changed) ++s.page_generation;
  if (changed || s.uploads.image_bytes > 0) s.images_changed = true;
}

void Renderer::prepare_surfaces(const gpu::Device& device, const gpu::Queue& queue,
                                std::span<const SurfaceDraw> draws, uint32_t width,
                                uint32_t height) {
  State& s = *s_;
  if (!draws.empty() && !s.surfaces) {
    s.surfaces = surface::SurfaceRenderer::create(device, s.primary_format);
    for (const auto& [f, p] : s.formats)
      s.surfaces->add_format(device, f);
  }
  if (s.surfaces) {
    s.surfaces->passthrough_transfer = s.not_srgb;
    s.surfaces->prepare(device, queue, draws, width, height, &s.staging(queue));
  }
  s.project_surfaces(queue, width, height);
}

void Renderer::State::project_surfaces(const gpu::Queue& queue, uint32_t width, uint32_t height) {
  surface_projections.clear();
  if (!surfaces) return;
  // Surfaces inside layers draw into the layers' float targets.
  if (!layers.empty()) surfaces->add_format(device, gpu::TextureFormat::Rgba16Float);
  if (additive_uber) surfaces->prepare_dissolve(device, gpu::TextureFormat::Rgba16Float);
  auto& draws = surfaces->draws();
  for (size_t i = 0; i < draws.size(); ++i) {
    const uint32_t position = draws[i].position;
    // The innermost layer holding the draw, then outward to the first one with a target.
    std::optional<size_t> at;
    for (size_t l = 0; l < layers.size(); ++l)
      if (layers[l].first < position && position <= layers[l].last) at = l;
    while (at && !layers[*at].target)
      at = layers[*at].has_parent ? std::optional<size_t>(layers[*at].parent) : std::nullopt;
    std::array<float, 4> p{float(width), float(height), 0, 0};
    if (at) {
      const auto& b = layers[*at].bounds;  // origin and size once targets are assigned
      p = {b[2], b[3], b[0], b[1]};
    }
    surface_projections.push_back(p);
    if (p[0] == 0 || p[1] == 0) continue;
    surfaces->project(i, p, queue, &staging(queue));
  }
}

void Renderer::prepare(const gpu::Device& device, const gpu::Queue& queue, text::Atlas& atlas,
                       std::span<const Instance> instances, uint32_t width, uint32_t height) {
  State& s = *s_;
  s.uploads.instance_bytes = 0;
  s.uploads.instance_runs = 0;
  s.uploads.glyph_bytes = 0;
  s.uploads.globals_bytes = 0;
  s.uploads.plan_rebuilt = false;
  const uint32_t n = static_cast<uint32_t>(instances.size());
  // What this frame changes of the last one's pixels (redraw.h).
  redraw::Damage damage = redraw::Box{};

  if (s.spring_count && *s.spring_count != n) {
    base::fatal("the instance count differs from the count the GPU springs were made for");
  }

  gpu::Staging& belt = s.staging(queue);
  if (belt.lost() != s.loss_mark) {
    s.loss_mark = belt.lost();
    s.mirror.clear();
    damage.reset();
    s.plan_valid = false;
    s.last_viewport.reset();
    s.last_flags = kNoFlags;
    atlas.invalidate();
  }
  // Another renderer took the uploads so far: this one's textures lack them.
  if (atlas.uploaded_to != 0 && atlas.uploaded_to != s.serial) atlas.invalidate();
  atlas.uploaded_to = s.serial;

  // Glyph pages: page 1 is the primary texture, page k > 1 the extra texture k - 2.
  auto upload_page = [&](text::AtlasPage& page, const gpu::Texture& texture) {
    uint32_t from = page.dirty_from, to = std::min(page.dirty_to, kGlyphPageSize);
    if (page.dirty && from < to) {
      size_t row = size_t{texture.width()} * gpu::bytes_per_texel(texture.format());
      if (page.pixels.size() >= to * row) {
        auto bytes = std::as_bytes(std::span(page.pixels)).subspan(from * row, (to - from) * row);
        if (belt.write_texture_rows(texture, from, bytes)) s.uploads.glyph_bytes += bytes.size();
      }
    }
    page.dirty = false;
    page.dirty_from = page.dirty_to = 0;
  };
  upload_page(atlas.primary, s.glyph_texture);
  bool pages_changed = false;
  if (atlas.pages.size() < s.extra_pages.size()) {
    s.extra_pages.resize(atlas.pages.size());
    pages_changed = true;
  }
  for (size_t i = 0; i < atlas.pages.size(); ++i) {
    if (i >= s.extra_pages.size()) {
      auto t = device.create_texture({"glyph atlas",
                                      {kGlyphPageSize, kGlyphPageSize, 1},
                                      1,
                                      1,
                                      gpu::TextureFormat::R8Unorm,
                                      TextureUsage::CopyDst | TextureUsage::TextureBinding});
      if (!t) break;
      auto view = *t->create_view();
      auto g = s.group(view, view, "uber");
      if (!g) break;
      s.extra_pages.push_back({*t, *g});
      pages_changed = true;
    }
    upload_page(atlas.pages[i], s.extra_pages[i].texture);
  }
  if (pages_changed) ++s.page_generation;

  if (n > s.capacity) {
    uint32_t capacity = std::max<uint32_t>(std::bit_ceil(n), 1);
    auto b = device.create_buffer({"instances", uint64_t{capacity} * sizeof(Instance),
                                   BufferUsage::Vertex | BufferUsage::CopyDst});
    if (b) {
      s.instances = *b;
      s.capacity = capacity;
      s.mirror.clear();
      damage.reset();
      s.plan_valid = false;
    }
  }

  // Upload by difference: equal blocks are skipped, runs closer than a block are merged.
  const uint32_t old = static_cast<uint32_t>(s.mirror.size());
  // Records going away reach what the last frame's layers drew of them; the records coming
  // in are placed by this frame's layers, once they are planned.
  std::vector<uint32_t>& fresh = s.fresh_records;
  fresh.clear();
  for (uint32_t i = n; i < old && damage; ++i)
    redraw::add_drawn_reach(damage, s.layers, i, s.mirror[i]);
  s.mirror.resize(n);
  bool changed = n != old;
  std::optional<std::pair<uint32_t, uint32_t>> pending;
  auto flush = [&] {
    if (!pending) return;
    auto [first, last] = *pending;
    for (uint32_t i = first; i < last; ++i) {
      if (std::memcmp(&s.mirror[i].params, &instances[i].params, sizeof(Instance::params)) != 0)
        changed = true;
    }
    std::memcpy(&s.mirror[first], &instances[first], size_t{last - first} * sizeof(Instance));
    auto bytes = std::as_bytes(instances.subspan(first, last - first));
    if (belt.write_buffer(s.instances, uint64_t{first} * sizeof(Instance), bytes)) {
      s.uploads.instance_bytes += bytes.size();
      ++s.uploads.instance_runs;
    }
    pending.reset();
  };
  auto add_run = [&](uint32_t first, uint32_t last) {
    if (pending && first - pending->second <= kBlock) {
      pending->second = last;
      return;
    }
    flush();
    pending = {first, last};
  };
  const uint32_t prefix = std::min(old, n);
  for (uint32_t b = 0; b < prefix; b += kBlock) {
    uint32_t e = std::min(b + kBlock, prefix);
    if (std::memcmp(&s.mirror[b], &instances[b], size_t{e - b} * sizeof(Instance)) == 0) continue;
    uint32_t first = b;
    while (same(s.mirror[first], instances[first]))
      ++first;
    uint32_t last = e - 1;
    while (same(s.mirror[last], instances[last]))
      --last;
    for (uint32_t i = first; i <= last && damage; ++i) {
      if (same(s.mirror[i], instances[i])) continue;
      redraw::add_drawn_reach(damage, s.layers, i, s.mirror[i]);
      fresh.push_back(i);
    }
    add_run(first, last + 1);
  }
  for (uint32_t i = old; i < n && damage; ++i)
    fresh.push_back(i);
  if (n > old) add_run(old, n);
  flush();
  if (changed) s.plan_valid = false;

  // Globals: written only when they change.
  if (s.uploads.glyph_bytes > 0 || pages_changed) damage.reset();
  if (!s.last_viewport || *s.last_viewport != std::pair{width, height}) {
    damage.reset();
    float viewport[2] = {float(width), float(height)};
    if (belt.write_buffer(s.globals, 0, std::as_bytes(std::span(viewport))))
      s.uploads.globals_bytes += sizeof viewport;
    s.last_viewport = {width, height};
  }
  uint8_t flags = s.srgb_blend ? 1 : 0;
  if (flags != s.last_flags) {
    damage.reset();
    float f[4] = {flags ? 1.0f : 0.0f, 0, 0, 0};
    if (belt.write_buffer(s.globals, 16, std::as_bytes(std::span(f))))
      s.uploads.globals_bytes += sizeof f;
    s.last_flags = flags;
  }
  s.draw_count = n;

  if (!s.plan_valid) {
    s.batches.clear();
    s.effects.clear();
    s.has_layers = false;
    int32_t depth = 0;
    BatchBind current{};
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const Instance& r = instances[i];
      float kind = r.params[1];
      std::optional<BatchBind> bind;
      if (kind == 12 || kind == 13) {
        s.effects.push_back({i, r});
      } else if (kind == kKindLayer) {
        s.has_layers = true;
        ++depth;
      } else if (kind == kKindLayerEnd) {
        if (--depth < 0) base::fatal("unbalanced layer end");
      } else if (kind == 7) {
        // Page numbers convert as integers do: NaN and negatives give 0, large ones saturate.
        bind = BatchBind{BatchBind::Kind::ImagePage, base::saturating_cast<uint32_t>(r.params[0])};
      } else if (kind == 2) {
        uint32_t page = base::saturating_cast<uint32_t>(r.params[2]);
        if (page <= 1) {
          // The primary page is bound by every image-page batch.
          if (current.kind == BatchBind::Kind::GlyphPage)
            bind = BatchBind{BatchBind::Kind::ImagePage, 0};
        } else {
          bind = BatchBind{BatchBind::Kind::GlyphPage, page - 2};
        }
      }
      if (bind && *bind != current) {
        if (i > start) s.batches.push_back({start, i, current});
        start = i;
        current = *bind;
      }
    }
    if (depth > 0) base::fatal("unclosed layer scope");
    if (n > start) s.batches.push_back({start, n, current});
    s.plan_valid = true;
    s.uploads.plan_rebuilt = true;
    s.plan_viewport = {width, height};
  } else {
    for (auto& e : s.effects)
      e.record = instances[e.index];
  }

  s.plan_layers(belt, instances, width, height);
  s.plan_backdrops(belt, instances, width, height);
  s.project_surfaces(queue, width, height);
  // Effects, native surfaces and springs draw what their records alone do not bound.
  const bool with_surfaces = s.surfaces && !s.surfaces->draws().empty();
  for (const uint32_t i : fresh) {
    if (!damage) break;
    redraw::add_drawn_reach(damage, s.layers, i, instances[i]);
  }
  if (s.images_changed || !s.effects.empty() || with_surfaces || s.had_surfaces || s.spring_count)
    damage.reset();
  s.images_changed = false;
  s.had_surfaces = with_surfaces;
  // Records taken away change the list from the first of them on.
  uint32_t lowest = std::min(old, n);
  for (const uint32_t i : fresh)
    lowest = std::min(lowest, i);
  s.changed_before = s.changed_from;
  s.changed_from = damage ? lowest : 0;
  if (!damage || lowest < s.underlay.first) s.underlay.valid = false;
  s.history.prepared(damage);
  atlas.retained_layers.clear();
  for (const auto& t : s.slots)
    if (t && t->cached) atlas.retained_layers[t->key] = t->version;
}

LayerStats Renderer::layer_stats() const {
  return s_->layer_figures;
}

std::vector<LayerView> Renderer::layer_plan() const {
  std::vector<LayerView> out;
  for (uint32_t i = 0; i < s_->layers.size(); ++i) {
    const auto& l = s_->layers[i];
    const auto& t = s_->slots[i];
    out.push_back({l.bounds, l.opacity, l.draw, t.has_value(), t ? t->id : 0,
                   t ? t->texture.width() : 0, t ? t->texture.height() : 0,
                   t && t->blur ? t->blur->passes : 0});
  }
  return out;
}

gpu::TextureFormat Renderer::primary_format() const {
  return s_->primary_format;
}
bool Renderer::not_srgb() const {
  return s_->not_srgb;
}
bool Renderer::uber_built_in() const {
  return s_->uber_built_in;
}
void Renderer::set_srgb_blend(bool on) {
  s_->srgb_blend = on;
}
bool Renderer::srgb_blend() const {
  return s_->srgb_blend;
}
uint32_t Renderer::draw_count() const {
  return s_->draw_count;
}
uint32_t Renderer::capacity() const {
  return s_->capacity;
}
bool Renderer::plan_valid() const {
  return s_->plan_valid;
}
bool Renderer::has_layers() const {
  return s_->has_layers;
}
const std::vector<Batch>& Renderer::batches() const {
  return s_->batches;
}
const std::vector<EffectSlot>& Renderer::effects() const {
  return s_->effects;
}
const PrepareStats& Renderer::stats() const {
  return s_->uploads;
}
size_t Renderer::extra_glyph_pages() const {
  return s_->extra_pages.size();
}
uint64_t Renderer::page_generation() const {
  return s_->page_generation;
}
size_t Renderer::image_pages() const {
  return s_->image_pages.size();
}
uint64_t Renderer::serial() const {
  return s_->serial;
}
bool Renderer::has_surface_renderer() const {
  return s_->surfaces.has_value();
}
surface::SurfaceRenderer* Renderer::surface_renderer() {
  return s_->surfaces ? &*s_->surfaces : nullptr;
}
const std::vector<std::array<float, 4>>& Renderer::surface_projections() const {
  return s_->surface_projections;
}
const gpu::Buffer& Renderer::instance_buffer() const {
  return s_->instances;
}
const gpu::Texture& Renderer::glyph_texture() const {
  return s_->glyph_texture;
}
const gpu::Texture* Renderer::image_texture(size_t page) const {
  if (page >= s_->image_pages.size() || !s_->image_pages[page]) return nullptr;
  return &s_->image_pages[page]->texture;
}
const gpu::ShaderModule& Renderer::module() const {
  return s_->module;
}
const gpu::RenderPipeline* Renderer::pipeline(gpu::TextureFormat format) const {
  return s_->find_pipeline(format);
}

}  // namespace quon::render
