// The surface renderer: imports, uniforms, pipelines, recording and timing reports.
#include "quon/render/surface_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "base/channel.h"
#include "base/fatal.h"
#include "base/thread.h"
#include "os/cv/texture_cache.h"
#include "quon/gpu/metal/metal.h"

namespace quon::render {

std::vector<SurfaceDraw> surface_draws(std::span<const display::SurfaceDraw> painted) {
  auto align = [](uint32_t code) {
    return code == 1   ? media::PixelsAlign::Start
           : code == 2 ? media::PixelsAlign::End
                       : media::PixelsAlign::Center;
  };
  std::vector<SurfaceDraw> out;
  out.reserve(painted.size());
  for (const display::SurfaceDraw& p : painted) {
    SurfaceDraw d;
    d.rect = p.rect;
    d.radii = p.radii;
    d.clip = p.clip;
    d.fade = p.fade;
    d.surface = p.state;
    d.horizontal = align(p.fit & 3u);
    d.vertical = align((p.fit >> 2) & 3u);
    d.natural = (p.fit & 16u) != 0;
    d.cover = p.fit_mode == uint8_t(element::Fit::Cover);
    d.tag = p.mode;
    d.opacity = p.opacity;
    d.position = p.position;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace quon::render

namespace quon::render::surface {

namespace pipeline {

TimingSlot::~TimingSlot() {
  std::lock_guard lock(pool->lock);
  pool->free.push_back(first);
}

}  // namespace pipeline

namespace {

media::Instant monotonic_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return {uint64_t(ns / 1000000000), uint32_t(ns % 1000000000)};
}

float align_factor(media::PixelsAlign a) {
  return a == media::PixelsAlign::Start ? 0.0f : a == media::PixelsAlign::End ? 1.0f : 0.5f;
}

bool near_whole(float v) {
  return std::fabs(v - std::round(v)) < 0.001f;
}

// One drawn surface awaiting its completion report.
struct Record {
  std::shared_ptr<media::NativeSurfaceState> surface;
  std::shared_ptr<const pipeline::Imported> imported;
  uint64_t serial = 0;
};

void report_all(const std::vector<Record>& records, const media::FrameTiming& base) {
  for (const Record& r : records) {
    media::FrameTiming t = base;
    t.frame_serial = r.serial;
    r.surface->report_timing(t);
  }
}

}  // namespace

// The thread that polls the device after each submission so that completion work runs.
struct SurfaceRenderer::Completion {
  base::Sender<int> signal;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;

  ~Completion() {
    stop->store(true);
    signal.reset();
    if (thread.joinable()) thread.join();
  }
};

SurfaceUniforms uniforms_for(const SurfaceDraw& draw, const media::SurfaceFrame& frame,
                             bool mirrored, bool passthrough_transfer, uint32_t width,
                             uint32_t height) {
  const float x = draw.rect[0], y = draw.rect[1], w = draw.rect[2], h = draw.rect[3];
  const float fw = float(frame.width), fh = float(frame.height);
  const auto& o = frame.orientation;
  // A quarter turn swaps the sides.
  const float dw = o[0] != 0 ? fw : fh, dh = o[0] != 0 ? fh : fw;
  float s = 1;
  if (!draw.natural) {
    const float sx = w / dw, sy = h / dh;
    s = draw.cover ? std::max(sx, sy) : std::min(sx, sy);
  }
  const float iw = s * dw, ih = s * dh;
  float ix = x + align_factor(draw.horizontal) * (w - iw);
  float iy = y + align_factor(draw.vertical) * (h - ih);
  if (std::fabs(s - 1) < 0.000001f) {
    ix = std::round(ix);
    iy = std::round(iy);
  }
  const bool exact = std::fabs(iw - dw) < 0.001f && std::fabs(ih - dh) < 0.001f && near_whole(ix) &&
                     near_whole(iy);
  SurfaceUniforms u;
  u.viewport = {float(width), float(height), 0, 0};
  u.node = draw.rect;
  u.image = {ix, iy, iw, ih};
  u.radii = draw.radii;
  u.clip = draw.clip;
  u.fade = draw.fade;
  const float transfer = passthrough_transfer ? 2.0f : frame.bt709_transfer ? 1.0f : 0.0f;
  u.color = {float(uint8_t(frame.layout)), frame.bt709_matrix ? 1.0f : 0.0f, transfer,
             draw.opacity};
  u.sampling = {exact ? 1.0f : 0.0f, fw, fh, mirrored ? 1.0f : 0.0f};
  u.orient = {float(o[0]), float(o[1]), float(o[2]), float(o[3])};
  return u;
}

SurfaceRenderer SurfaceRenderer::create(const gpu::Device& device, gpu::TextureFormat format) {
  register_ports();
  SurfaceRenderer r;
  r.device_ = device;
  r.format_ = format;
  if (gpu::has(device.features(), gpu::Features::TimestampQuery)) {
    auto set = device.create_query_set(
        {"video frame timestamps", gpu::QueryType::Timestamp, pipeline::TimingPool::kQueries});
    if (set) {
      r.timing_pool_ = std::make_shared<pipeline::TimingPool>();
      r.timing_pool_->queries = *set;
      for (uint32_t i = 0; i < pipeline::TimingPool::kQueries; i += 2)
        r.timing_pool_->free.push_back(i);
    }
  }
  auto [tx, rx] = base::channel<int>();
  r.completion_ = std::make_unique<Completion>();
  r.completion_->signal = std::move(tx);
  auto thread = base::spawn_named(
      "quon-video-completion", [device, rx = std::make_shared<base::Receiver<int>>(std::move(rx)),
                                stop = r.completion_->stop] {
        while (rx->recv()) {
          while (!stop->load() && !device.poll(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
  if (!thread) base::fatal("video completion thread");
  r.completion_->thread = std::move(*thread);

  auto layout = device.create_bind_group_layout(
      {"video",
       {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{}},
        {1, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Float}},
        {2, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Float}},
        {3, gpu::ShaderStage::Fragment,
         gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}}}});
  if (!layout) base::fatal("quon: the video bind group layout: " + layout.error().message());
  r.layout_ = *layout;
  gpu::SamplerDescriptor sd;
  sd.label = "video linear";
  sd.mag_filter = gpu::FilterMode::Linear;
  sd.min_filter = gpu::FilterMode::Linear;
  sd.mipmap_filter = gpu::FilterMode::Nearest;
  sd.lod_min_clamp = 0;
  sd.lod_max_clamp = 32;
  auto sampler = device.create_sampler(sd);
  if (!sampler) base::fatal("quon: the video sampler: " + sampler.error().message());
  r.sampler_ = *sampler;
  r.main_ = r.make_pipeline(device, format, false);
  return r;
}

SurfaceRenderer::SurfaceRenderer(SurfaceRenderer&&) noexcept = default;
SurfaceRenderer& SurfaceRenderer::operator=(SurfaceRenderer&&) noexcept = default;
SurfaceRenderer::~SurfaceRenderer() = default;

gpu::RenderPipeline SurfaceRenderer::make_pipeline(const gpu::Device& device,
                                                   gpu::TextureFormat format, bool dissolve) const {
  auto module = device.create_shader_module({"video", shader_source()});
  if (!module) base::fatal("quon: the video shader: " + module.error().message());
  auto pl = device.create_pipeline_layout({"video", {layout_}});
  if (!pl) base::fatal("quon: the video pipeline layout: " + pl.error().message());
  gpu::RenderPipelineDescriptor d;
  d.label = "video";
  d.layout = *pl;
  d.vertex = {*module, "vs"};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  d.primitive.cull_mode = gpu::CullMode::None;
  d.fragment = gpu::FragmentState{
      *module, "fs", {}, {{format, dissolve ? gpu::kAdditive : gpu::kPremultipliedOver}}};
  auto pipeline = device.create_render_pipeline(d);
  if (!pipeline) base::fatal("quon: the video pipeline: " + pipeline.error().message());
  return *pipeline;
}

void SurfaceRenderer::add_format(const gpu::Device& device, gpu::TextureFormat format) {
  if (has_pipeline(format)) return;
  extra_.emplace_back(format, make_pipeline(device, format, false));
}

void SurfaceRenderer::prepare_dissolve(const gpu::Device& device, gpu::TextureFormat format) {
  if (dissolve_ && dissolve_->first == format) return;
  dissolve_.emplace(format, make_pipeline(device, format, true));
}

bool SurfaceRenderer::has_pipeline(gpu::TextureFormat format, bool dissolve) const {
  if (dissolve) return dissolve_ && dissolve_->first == format;
  if (format == format_) return true;
  return std::any_of(extra_.begin(), extra_.end(),
                     [&](const auto& e) { return e.first == format; });
}

std::expected<std::shared_ptr<const pipeline::Imported>, std::string> SurfaceRenderer::import(
    const gpu::Device& device, const gpu::Queue& queue,
    const std::shared_ptr<const media::SurfaceFrame>& frame) {
  const uint32_t limit = device.limits().max_texture_dimension_2d;
  if (frame->width > limit || frame->height > limit)
    return std::unexpected("video dimensions exceed this GPU device's texture limit");
  auto imported = std::make_shared<pipeline::Imported>();
  imported->frame = frame;

  // One plane as a texture: plane `index` of the frame in `format` at `pw` by `ph`.
  using Plane = std::function<std::expected<gpu::Texture, std::string>(
      size_t index, gpu::TextureFormat format, uint32_t pw, uint32_t ph)>;
  // One plane written from bytes in memory, rows `row` bytes apart.
  const auto upload = [&](std::span<const uint8_t> bytes, uint32_t row, gpu::TextureFormat format,
                          uint32_t pw, uint32_t ph) -> std::expected<gpu::Texture, std::string> {
    auto texture =
        device.create_texture({"video plane",
                               {pw, ph, 1},
                               1,
                               1,
                               format,
                               gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
    if (!texture) return std::unexpected(texture.error().message());
    queue.write_texture({*texture, 0, {}}, std::as_bytes(bytes), {0, row, ph}, {pw, ph, 1});
    return *texture;
  };
  Plane plane;
  const auto* buffer = std::get_if<os::cv::PixelBufferRef>(&frame->pixels);
  os::metal::Device* metal = buffer ? gpu::metal::metal_device(device) : nullptr;
  if (buffer && !metal) {
    // A device of another backend has no texture cache (the simulated desktop's windows draw
    // with the built-in one): the buffer's planes are written like CPU planes.
    plane = [&, buffer](size_t index, gpu::TextureFormat format, uint32_t pw,
                        uint32_t ph) -> std::expected<gpu::Texture, std::string> {
      const os::cv::PixelBuffer& b = **buffer;
      if (b.planes.empty())
        return upload(b.packed, uint32_t(b.packed_bytes_per_row), format, pw, ph);
      if (index >= b.planes.size()) return std::unexpected("missing video plane");
      const os::cv::Plane& p = b.planes[index];
      return upload(p.bytes, uint32_t(p.bytes_per_row), format, pw, ph);
    };
  } else if (buffer) {
    if (!texture_cache_) {
      std::shared_ptr<os::cv::MetalTextureCache> cache;
      const os::cv::Return status = os::cv::metal_texture_cache_create(*metal, cache);
      if (status != os::cv::kSuccess)
        return std::unexpected("CVMetalTextureCacheCreate: CoreVideo status " +
                               std::to_string(status));
      if (!cache) return std::unexpected("null texture cache");
      texture_cache_ = std::move(cache);
    }
    plane = [&, buffer](size_t index, gpu::TextureFormat format, uint32_t pw,
                        uint32_t ph) -> std::expected<gpu::Texture, std::string> {
      const os::metal::PixelFormat metal_format =
          format == gpu::TextureFormat::R8Unorm    ? os::metal::PixelFormat::R8Unorm
          : format == gpu::TextureFormat::Rg8Unorm ? os::metal::PixelFormat::Rg8Unorm
                                                   : os::metal::PixelFormat::Bgra8Unorm;
      std::shared_ptr<os::cv::MetalTexture> texture;
      const os::cv::Return status = os::cv::metal_texture_cache_create_texture(
          *texture_cache_, *buffer, metal_format, pw, ph, index, texture);
      if (status != os::cv::kSuccess || !texture)
        return std::unexpected("CVMetalTextureCacheCreateTextureFromImage: CoreVideo status " +
                               std::to_string(status));
      imported->retained.push_back(texture);
      gpu::Texture wrapped = gpu::metal::wrap_texture(
          device, os::cv::metal_texture_get_texture(*texture),
          {"video plane", {pw, ph, 1}, 1, 1, format, gpu::TextureUsage::TextureBinding});
      if (!wrapped) return std::unexpected("NativeSurface needs a Metal device");
      return wrapped;
    };
  } else {
    const auto& cpu = std::get<media::CpuPlanes>(frame->pixels);
    plane = [&](size_t index, gpu::TextureFormat format, uint32_t pw,
                uint32_t ph) -> std::expected<gpu::Texture, std::string> {
      // Rows of the frame's width in bytes: one luma byte, half as many chroma pairs, or four
      // bytes of BGRA a pixel.
      const uint32_t row = format == gpu::TextureFormat::Bgra8Unorm ? pw * 4 : frame->width;
      return upload(index == 0 ? cpu.plane0 : cpu.plane1, row, format, pw, ph);
    };
  }

  const uint32_t w = frame->width, h = frame->height;
  if (frame->layout == media::PixelFormatKind::Bgra) {
    auto bgra = plane(0, gpu::TextureFormat::Bgra8Unorm, w, h);
    if (!bgra) return std::unexpected(bgra.error());
    imported->plane0 = imported->plane1 = *bgra;
    return imported;
  }
  auto luma = plane(0, gpu::TextureFormat::R8Unorm, w, h);
  if (!luma) return std::unexpected(luma.error());
  auto chroma = plane(1, gpu::TextureFormat::Rg8Unorm, w / 2, h / 2);
  if (!chroma) return std::unexpected(chroma.error());
  imported->plane0 = *luma;
  imported->plane1 = *chroma;
  return imported;
}

void SurfaceRenderer::prepare(const gpu::Device& device, const gpu::Queue& queue,
                              std::span<const SurfaceDraw> draws, uint32_t width, uint32_t height,
                              gpu::Staging* belt) {
  timestamps_written_ = false;
  slot_.reset();
  if (draws.empty()) {
    imports_.clear();
    prepared_.clear();
    if (texture_cache_) os::cv::metal_texture_cache_flush(*texture_cache_);
    return;
  }
  if (timing_pool_) {
    std::lock_guard lock(timing_pool_->lock);
    if (!timing_pool_->free.empty()) {
      const uint32_t first = timing_pool_->free.back();
      timing_pool_->free.pop_back();
      slot_ = std::make_shared<pipeline::TimingSlot>(timing_pool_, first);
    }
  }
  std::erase_if(imports_, [&](const auto& entry) {
    return std::none_of(draws.begin(), draws.end(),
                        [&](const SurfaceDraw& d) { return d.surface.get() == entry.first; });
  });

  size_t i = 0;
  for (const SurfaceDraw& d : draws) {
    if (!d.surface) continue;
    auto current = d.surface->current_frame();
    if (!current || !(d.rect[2] > 0) || !(d.rect[3] > 0)) continue;
    const auto& [frame, mirrored] = *current;
    std::shared_ptr<const pipeline::Imported> imported;
    if (auto it = imports_.find(d.surface.get());
        it != imports_.end() && it->second->frame == frame)
      imported = it->second;
    if (!imported) {
      auto made = import(device, queue, frame);
      if (!made) {
        d.surface->set_error(made.error());
        imports_.erase(d.surface.get());
        continue;
      }
      imported = *made;
      imports_[d.surface.get()] = imported;
      d.surface->set_error(std::nullopt);
    }
    const SurfaceUniforms u =
        uniforms_for(d, *frame, mirrored, passthrough_transfer, width, height);
    const auto bytes = std::as_bytes(std::span(&u, 1));
    if (i < prepared_.size() && prepared_[i].imported == imported) {
      pipeline::Prepared& p = prepared_[i];
      if (!belt || !belt->write_buffer(p.uniforms, 0, bytes))
        queue.write_buffer(p.uniforms, 0, bytes);
      p.drawn = false;
      p.surface = d.surface;
      p.natural = d.natural;
      p.horizontal = d.horizontal;
      p.vertical = d.vertical;
      p.tag = d.tag;
      p.position = d.position;
    } else {
      pipeline::Prepared p;
      auto buffer =
          device.create_buffer({"video node", sizeof(SurfaceUniforms),
                                gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst, true});
      if (!buffer) base::fatal("quon: a video uniform buffer: " + buffer.error().message());
      std::memcpy(buffer->mapped_range(0, sizeof u).data(), &u, sizeof u);
      buffer->unmap();
      auto view0 = imported->plane0.create_view();
      auto view1 = imported->plane1.create_view();
      if (!view0 || !view1) base::fatal("quon: a video plane view could not be made");
      auto group = device.create_bind_group({"video frame",
                                             layout_,
                                             {{0, gpu::BufferBinding{*buffer, 0, sizeof u}},
                                              {1, *view0},
                                              {2, *view1},
                                              {3, sampler_}}});
      if (!group) base::fatal("quon: the video bind group: " + group.error().message());
      p.surface = d.surface;
      p.natural = d.natural;
      p.horizontal = d.horizontal;
      p.vertical = d.vertical;
      p.uniforms = *buffer;
      p.group = *group;
      p.imported = imported;
      p.tag = d.tag;
      p.position = d.position;
      if (i < prepared_.size()) {
        prepared_[i] = std::move(p);
      } else {
        prepared_.push_back(std::move(p));
      }
    }
    ++i;
  }
  prepared_.resize(i);
  if (texture_cache_) os::cv::metal_texture_cache_flush(*texture_cache_);
}

void SurfaceRenderer::project(size_t index, const std::array<float, 4>& viewport,
                              const gpu::Queue& queue, gpu::Staging* belt) {
  const auto bytes = std::as_bytes(std::span(viewport));
  const gpu::Buffer& b = prepared_.at(index).uniforms;
  if (!belt || !belt->write_buffer(b, 0, bytes)) queue.write_buffer(b, 0, bytes);
}

void SurfaceRenderer::draw(gpu::RenderPassEncoder& pass, size_t index, gpu::TextureFormat format,
                           bool dissolve) {
  pipeline::Prepared& p = prepared_.at(index);
  const gpu::RenderPipeline* pipeline = nullptr;
  if (dissolve) {
    if (!dissolve_) base::fatal("prepared dissolve surface");
    if (dissolve_->first != format)
      base::fatal("the dissolve surface pipeline is for another format than the pass");
    pipeline = &dissolve_->second;
  } else if (format == format_) {
    pipeline = &main_;
  } else {
    for (const auto& [f, pl] : extra_)
      if (f == format) pipeline = &pl;
    if (!pipeline) base::fatal("SurfaceRenderer::add_format first");
  }
  p.drawn = true;
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, p.group);
  pass.draw(4, 1, 0, 0);
}

std::optional<std::pair<gpu::QuerySet, uint32_t>> SurfaceRenderer::timing_slot() const {
  if (!slot_) return std::nullopt;
  return std::pair{timing_pool_->queries, slot_->first};
}

Submission SurfaceRenderer::hand_over(const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
  const media::Instant t = monotonic_now();
  std::vector<Record> records;
  for (const pipeline::Prepared& p : prepared_) {
    if (!p.drawn) continue;
    records.push_back({p.surface, p.imported, p.imported->frame->frame_serial});
  }
  report_all(records, media::FrameTiming{std::nullopt, std::nullopt, t, std::nullopt, 0});

  std::function<void()> after;
  if (timestamps_written_ && slot_) {
    auto resolve =
        device_.create_buffer({"video timestamp resolve", 16,
                               gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
    auto readback = device_.create_buffer(
        {"video timestamp readback", 16, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (resolve && readback) {
      const double period = queue.timestamp_period();
      encoder.resolve_query_set(timing_pool_->queries, slot_->first, 2, *resolve, 0);
      encoder.copy_buffer_to_buffer(*resolve, 0, *readback, 0, 16);
      after = [records, slot = slot_, readback = *readback, period, t]() mutable {
        readback.map_async(
            gpu::MapMode::Read, 0, 16,
            [records = std::move(records), slot = std::move(slot), readback, period, t](
                gpu::MapStatus status, const std::string&) mutable {
              media::FrameTiming timing{std::nullopt, std::nullopt, t, monotonic_now(), 0};
              if (status == gpu::MapStatus::Success) {
                uint64_t ticks[2] = {};
                const auto bytes = readback.mapped_range(0, 16);
                if (bytes.size() == 16) std::memcpy(ticks, bytes.data(), 16);
                if (ticks[1] >= ticks[0] && ticks[1] != 0) {
                  timing.gpu_begin = double(ticks[0]) * period * 1e-9;
                  timing.gpu_end = double(ticks[1]) * period * 1e-9;
                }
                readback.unmap();
              }
              slot.reset();
              report_all(records, timing);
            });
      };
    }
  }
  if (!after) {
    after = [records, queue, t]() mutable {
      queue.on_submitted_work_done([records = std::move(records), t](bool, const std::string&) {
        report_all(records, media::FrameTiming{std::nullopt, std::nullopt, t, monotonic_now(), 0});
      });
    };
  }
  return Submission{queue, encoder, std::move(after)};
}

std::expected<uint64_t, gpu::Error> SurfaceRenderer::submit(const gpu::Queue& queue,
                                                            const gpu::CommandEncoder& encoder) {
  auto submitted = hand_over(queue, encoder).run();
  completion_->signal.send(1);
  return submitted;
}

}  // namespace quon::render::surface
