// The renderer's state, shared by its preparation, layer planning and encoding sources.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/render/backdrop_blur.h"
#include "quon/render/backdrop_pyramid.h"
#include "quon/render/instance_layout.h"
#include "quon/render/layer_blur.h"
#include "quon/render/layer_targets.h"
#include "quon/render/redraw.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_renderer.h"

namespace quon::render {

inline constexpr uint8_t kNoFlags =
    2;  // a last-flags value matching no flag, so frame one writes it

struct ExtraPage {
  gpu::Texture texture;
  gpu::BindGroup group;
};

struct ImageEntry {
  gpu::Texture texture;
  gpu::BindGroup group;
};

inline bool same(const Instance& a, const Instance& b) {
  return std::memcmp(&a, &b, sizeof(Instance)) == 0;
}

struct Renderer::State {
  gpu::Device device;
  gpu::BindGroupLayout layout0;
  gpu::BindGroupLayout layout1;
  gpu::PipelineLayout pipeline_layout;
  gpu::ShaderModule module;
  std::string vs_entry = "vs";

  gpu::TextureFormat primary_format{};
  gpu::RenderPipeline primary;
  std::vector<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> formats;

  gpu::Texture glyph_texture;
  gpu::TextureView glyph_view;
  gpu::Texture image_placeholder;
  gpu::TextureView image_placeholder_view;
  gpu::Buffer globals;
  uint64_t projection_offset = 32;
  gpu::Buffer instances;
  uint32_t capacity = kInitialCapacity;
  gpu::BindGroup default_group;
  bool not_srgb = false;
  bool uber_built_in = false;  // the primary pipeline came from the embedded library
  bool srgb_blend = false;

  gpu::Buffer spring_nodes;
  gpu::Buffer spring_ids;
  gpu::BindGroup spring_group;
  std::optional<uint32_t> spring_count;
  double springs_end = 0;

  uint64_t serial = 0;

  std::shared_ptr<gpu::Staging> belt;
  uint64_t loss_mark = 0;
  uint64_t image_loss_mark = 0;

  std::vector<ExtraPage> extra_pages;
  uint64_t page_generation = 0;
  std::vector<std::optional<ImageEntry>> image_pages;

  std::vector<Instance> mirror;
  std::optional<std::pair<uint32_t, uint32_t>> last_viewport;
  uint8_t last_flags = kNoFlags;
  uint32_t draw_count = 0;
  bool plan_valid = false;
  bool has_layers = false;
  std::vector<Batch> batches;
  std::vector<EffectSlot> effects;
  std::pair<uint32_t, uint32_t> plan_viewport{};
  PrepareStats uploads;

  // Redrawing what changed into kept drawables (redraw.h): whether the images changed since the
  // last prepare, the frames drawables hold, and what clears a region.
  bool images_changed = true;
  std::vector<uint32_t> fresh_records;  // the changed and added records of the last prepare
  bool had_surfaces = false;
  redraw::History history;
  std::optional<std::array<uint32_t, 4>> last_region;
  // The lowest record the last prepare changed, added or took away (draw_count: none), the same
  // for the prepare before it, and the kept underlay: a redrawn box with only the records before
  // `first` drawn on the clear colour. A later frame drawn in part within the box, whose records
  // before `first` are the same, copies its region back from it and draws only the records from
  // `first` on (a bar moving over a still shadow draws the bar alone).
  uint32_t changed_from = 0, changed_before = 0;
  struct Underlay {
    gpu::Texture texture;
    redraw::Box box;
    uint32_t first = 0;
    gpu::TextureFormat format{};
    std::array<float, 4> clear{};
    std::pair<uint32_t, uint32_t> size{};
    bool valid = false;
  };
  Underlay underlay;
  KeptFigures kept_figures;
  // The region (x0, y0, x1, y1 in target pixels) a frame drawn in part redraws, while its main
  // pass is encoded: records whose reach misses it are left out of the pass's draws.
  std::optional<std::array<int64_t, 4>> drawn_region;
  std::vector<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> replace_pipelines;
  gpu::Buffer clear_record;
  // Set by a submission that could not run, on the thread that ran it.
  std::shared_ptr<std::atomic<bool>> refused = std::make_shared<std::atomic<bool>>(false);
  std::optional<surface::SurfaceRenderer> surfaces;
  uint32_t surface_end = UINT32_MAX;  // surfaces at this position or later are not drawn
  std::vector<std::array<float, 4>> surface_projections;
  uint32_t created_targets = 0;

  // The layer plan of the frame (layer_plan.cpp).
  std::vector<layers::Layer> layers;
  std::vector<std::optional<layers::Target>> slots;  // one per layer of this frame
  std::vector<layers::Target> pool;
  uint64_t plan_generation = 0;
  uint64_t cache_budget = layers::kCacheBudget;
  uint32_t max_texture_side = 4096;
  std::optional<layer_blur::Gaussian> gaussian;
  // Uber pipelines with the plain vs entry point, compositing layers into each format.
  std::vector<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> composite_pipelines;
  std::optional<gpu::RenderPipeline> additive_uber, additive_composite;
  LayerStats layer_figures;

  // Effect backdrops (one per target format) and the backdrop blur (backdrop_plan.cpp).
  struct EffectBackdrop {
    gpu::TextureFormat format;
    gpu::Texture texture;
    gpu::TextureView view;
  };
  std::vector<EffectBackdrop> backdrops;
  std::optional<backdrop_blur::Pyramid> pyramid;
  std::vector<backdrop_blur::Record> backdrop_records;
  void plan_backdrops(gpu::Staging& belt, std::span<const Instance> instances, uint32_t width,
                      uint32_t height);
  const EffectBackdrop* backdrop_for(gpu::TextureFormat format) const {
    for (const auto& b : backdrops)
      if (b.format == format) return &b;
    return nullptr;
  }

  void plan_layers(gpu::Staging& belt, std::span<const Instance> instances, uint32_t width,
                   uint32_t height);
  void ensure_layer_pipelines(bool additive);
  const gpu::RenderPipeline* composite_pipeline(gpu::TextureFormat format) const {
    for (const auto& [f, p] : composite_pipelines)
      if (f == format) return &p;
    return nullptr;
  }
  // Draws the frame's instances [a, b) into the current pass (encode.cpp).
  struct Pass;
  void draw_layered(Pass& pass, uint32_t a, uint32_t b, std::optional<uint32_t> in_layer);
  // Records [a, b) with the surfaces at positions a..b among them.
  void draw_plain(Pass& pass, uint32_t a, uint32_t b, std::optional<uint32_t> in_layer);
  void draw_records(Pass& pass, uint32_t a, uint32_t b, std::optional<uint32_t> in_layer);
  void draw_uber(Pass& pass, uint32_t a, uint32_t b, std::optional<uint32_t> in_layer);
  void blur_backdrop(Pass& pass, const backdrop_blur::Record& record,
                     std::optional<uint32_t> in_layer);
  void layer_prepass(const gpu::CommandEncoder& encoder, const std::optional<FrameTiming>& timing);
  // The frame pass into `target`: cleared to `clear`, or loaded; with a `region`, only the
  // region is drawn, cleared to `clear` first.
  std::expected<void, gpu::Error> encode_frame(
      const gpu::CommandEncoder& encoder, const gpu::TextureView& target, gpu::TextureFormat format,
      std::optional<gpu::Color> clear, std::pair<uint32_t, uint32_t> size,
      const gpu::Texture* texture, std::optional<FrameTiming> timing,
      std::optional<std::array<uint32_t, 4>> region);
  // A frame drawn in part into `kept` over the kept underlay, or drawn keeping a new one; false,
  // with nothing encoded, where neither can be (layers, effects, surfaces, backdrops, springs, a
  // drawable that cannot be copied, a region too large or no change to split the records at).
  bool draw_underlaid(const gpu::CommandEncoder& encoder, const gpu::Texture& kept,
                      const gpu::TextureView& target, gpu::TextureFormat format, gpu::Color clear,
                      std::pair<uint32_t, uint32_t> size, const std::array<uint32_t, 4>& region);
  // A loading pass of records [a, b) into `target` within `box`, which `clearing` (when given)
  // first replaces with the clear colour; the frame has no layers, surfaces or backdrops.
  void encode_records(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                      gpu::TextureFormat format, std::pair<uint32_t, uint32_t> size,
                      const redraw::Box& box, uint32_t a, uint32_t b,
                      const gpu::RenderPipeline* clearing);
  // Puts on the belt the record that replaces the region's pixels with `clear`, and returns the
  // pipeline that draws it into `format` without blending.
  const gpu::RenderPipeline& queue_clear(gpu::TextureFormat format,
                                         const std::array<uint32_t, 4>& region, gpu::Color clear);

  gpu::Staging& staging(const gpu::Queue& queue) {
    if (!belt) belt = std::make_shared<gpu::Staging>(device, queue);
    return *belt;
  }

  std::expected<gpu::BindGroup, gpu::Error> group(const gpu::TextureView& atlas,
                                                  const gpu::TextureView& images,
                                                  std::string label) const {
    return group(atlas, images, globals, projection_offset, std::move(label));
  }
  // A group-0 bind group with its projection read from `projection` at `offset`.
  std::expected<gpu::BindGroup, gpu::Error> group(const gpu::TextureView& atlas,
                                                  const gpu::TextureView& images,
                                                  const gpu::Buffer& projection, uint64_t offset,
                                                  std::string label) const {
    return device.create_bind_group({std::move(label),
                                     layout0,
                                     {{0, gpu::BufferBinding{globals, 0, sizeof(uber::Globals)}},
                                      {1, atlas},
                                      {2, images},
                                      {3, gpu::BufferBinding{projection, offset, 16}}}});
  }

  // Each prepared surface draw's projection: its nearest enclosing layer with a target, else
  // the window; with layers, the surface pipelines for their float targets.
  void project_surfaces(const gpu::Queue& queue, uint32_t width, uint32_t height);

  std::expected<gpu::RenderPipeline, gpu::Error> pipeline_for(
      gpu::TextureFormat format, std::string entry = {},
      std::optional<gpu::BlendState> blend = gpu::kPremultipliedOver) const {
    gpu::RenderPipelineDescriptor d;
    d.label = "uber";
    d.layout = pipeline_layout;
    d.vertex = {module, entry.empty() ? vs_entry : entry, {}, {instance_vertex_layout()}};
    d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
    d.primitive.cull_mode = gpu::CullMode::None;
    d.fragment = gpu::FragmentState{module, "fs", {}, {{format, blend}}};
    return device.create_render_pipeline(d);
  }

  const gpu::RenderPipeline* find_pipeline(gpu::TextureFormat format) const {
    if (format == primary_format) return &primary;
    for (const auto& [f, p] : formats)
      if (f == format) return &p;
    return nullptr;
  }
};

}  // namespace quon::render
