// Desktop composition: shared pipelines, the backdrop, window targets and the frame's passes.
#include "quon/window/desktop/composite.h"

#include <fmt/core.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quon/window/desktop/shaders.h"

namespace quon::window::desktop {

namespace {

using gpu::TextureFormat;

constexpr gpu::Color kTransparent{0, 0, 0, 0};

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

std::expected<std::vector<uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  if (std::ferror(f.get())) return std::unexpected(std::string(std::strerror(errno)));
  return bytes;
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string too_large(const std::filesystem::path& path, uint64_t w, uint64_t h) {
  return fmt::format("{}: {}x{} pixels; a backdrop is at most {} pixels a side", path.string(), w,
                     h, kMaxBackdropSide);
}

// Reads the size first, so that an oversized image is refused before it is decoded.
std::expected<Decoded, std::string> decode(const std::filesystem::path& path) {
  const std::string name = path.string();
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", name, bytes.error()));
  const std::string ext = lower_extension(path);
  Decoded out;
  if (ext == ".png") {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()))
      return std::unexpected(fmt::format("{}: {}", name, image.message));
    if (std::max(image.width, image.height) > kMaxBackdropSide) {
      png_image_free(&image);
      return std::unexpected(too_large(path, image.width, image.height));
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
      return std::unexpected(fmt::format("{}: {}", name, image.message));
    return out;
  }
  static constexpr const char* kStbFormats[] = {".jpg", ".jpeg", ".bmp", ".tga", ".gif",
                                                ".psd", ".pnm",  ".ppm", ".pgm"};
  if (std::find(std::begin(kStbFormats), std::end(kStbFormats), ext) == std::end(kStbFormats))
    return std::unexpected(fmt::format("{}: the image format could not be determined", name));
  int w = 0, h = 0, channels = 0;
  const auto size = static_cast<int>(std::min<size_t>(bytes->size(), INT32_MAX));
  if (!stbi_info_from_memory(bytes->data(), size, &w, &h, &channels))
    return std::unexpected(fmt::format("{}: {}", name, stbi_failure_reason()));
  // A header may state a side of 0 ("P6 0 5 255"), which the decoder takes.
  if (w <= 0 || h <= 0) return std::unexpected(fmt::format("{}: the image has no pixels", name));
  if (static_cast<uint32_t>(std::max(w, h)) > kMaxBackdropSide)
    return std::unexpected(too_large(path, static_cast<uint64_t>(w), static_cast<uint64_t>(h)));
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes->data(), size, &w, &h, &channels, 4), stbi_image_free);
  if (!pixels) return std::unexpected(fmt::format("{}: {}", name, stbi_failure_reason()));
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.rgba.assign(pixels.get(), pixels.get() + size_t{out.width} * out.height * 4);
  return out;
}

gpu::BlendState premultiplied() {
  return gpu::BlendState{
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
}

template <typename T>
std::expected<T, std::string> text(std::expected<T, gpu::Error> r) {
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

void full_screen_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView& into,
                      const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
  auto pass = encoder.begin_render_pass(
      {"desktop", {{into, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, kTransparent}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
}

}  // namespace

MaskGeometry mask_geometry(float scale, uint32_t width, uint32_t height) {
  MaskGeometry g;
  g.margin = static_cast<uint32_t>(std::ceil(scale * 14.0f * 3.0f * 0.25f));
  g.pad = static_cast<float>(g.margin) * kDown;
  g.width = (width + 3) / 4 + 2 * g.margin;
  g.height = (height + 3) / 4 + 2 * g.margin;
  return g;
}

Crop cover_crop(uint32_t iw, uint32_t ih, uint32_t ow, uint32_t oh) {
  Crop c{0, 0, iw, ih};
  if (uint64_t{iw} * oh > uint64_t{ih} * ow) {
    const double w = std::round(double(ih) * ow / oh);
    c.width = static_cast<uint32_t>(std::clamp(w, 1.0, double(iw)));
  } else {
    const double h = std::round(double(iw) * oh / ow);
    c.height = static_cast<uint32_t>(std::clamp(h, 1.0, double(ih)));
  }
  c.x = (iw - c.width) / 2;
  c.y = (ih - c.height) / 2;
  return c;
}

std::expected<std::pair<uint32_t, uint32_t>, std::string> backdrop_size(
    const std::filesystem::path& path) {
  auto image = decode(path);
  if (!image) return std::unexpected(image.error());
  return std::pair{image->width, image->height};
}

std::expected<std::vector<uint8_t>, std::string> prepare_backdrop(const std::filesystem::path& path,
                                                                  uint32_t ow, uint32_t oh) {
  auto image = decode(path);
  if (!image) return std::unexpected(image.error());
  const Crop c = cover_crop(image->width, image->height, ow, oh);
  const size_t stride = size_t{image->width} * 4;
  const uint8_t* origin = image->rgba.data() + c.y * stride + size_t{c.x} * 4;
  std::vector<uint8_t> out;
  if (c.width == ow && c.height == oh) {
    out.resize(size_t{ow} * oh * 4);
    for (uint32_t y = 0; y < oh; ++y)
      std::memcpy(out.data() + size_t{y} * ow * 4, origin + y * stride, size_t{ow} * 4);
  } else {
    if (uint64_t{ow} * oh >= (uint64_t{1} << 62) || ow > INT32_MAX / 4 || oh > INT32_MAX)
      return std::unexpected(fmt::format("{}x{} pixels is too large", ow, oh));
    out.resize(size_t{ow} * oh * 4);
    if (!stbir_resize_uint8_generic(
            origin, static_cast<int>(c.width), static_cast<int>(c.height), static_cast<int>(stride),
            out.data(), static_cast<int>(ow), static_cast<int>(oh), static_cast<int>(ow * 4), 4, 3,
            0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr))
      return std::unexpected(fmt::format("{}: the backdrop could not be resized", path.string()));
  }
  for (size_t i = 0; i < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    for (size_t k = 0; k < 3; ++k)
      out[i + k] = static_cast<uint8_t>(out[i + k] * a / 255);
    out[i + 3] = 255;
  }
  return out;
}

std::expected<Compositor, std::string> Compositor::create(const gpu::Device& device,
                                                          const gpu::Queue& queue, uint32_t ow,
                                                          uint32_t oh,
                                                          const std::filesystem::path& backdrop) {
  register_ports();
  Compositor c;
  c.device_ = device;
  c.queue_ = queue;
  c.out_width_ = ow;
  c.out_height_ = oh;
  auto module = text(device.create_shader_module({"desktop", kDesktopWgsl}));
  if (!module) return std::unexpected(module.error());
  c.module_ = *module;
  auto layout = text(device.create_bind_group_layout(
      {"desktop",
       {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
         gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}},
        {1, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Float}},
        {2, gpu::ShaderStage::Fragment,
         gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}}}}));
  if (!layout) return std::unexpected(layout.error());
  c.layout_ = *layout;
  auto pipeline_layout = text(device.create_pipeline_layout({"desktop", {c.layout_}}));
  if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
  c.pipeline_layout_ = *pipeline_layout;
  auto sampler = text(device.create_sampler(
      {"desktop shadow", gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge,
       gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear, gpu::FilterMode::Linear,
       gpu::FilterMode::Nearest, 0, 32}));
  if (!sampler) return std::unexpected(sampler.error());
  c.sampler_ = *sampler;

  auto pixels = prepare_backdrop(backdrop, ow, oh);
  if (!pixels) return std::unexpected(pixels.error());
  const uint32_t tw = std::max(ow, 1u), th = std::max(oh, 1u);
  auto texture =
      text(device.create_texture({"desktop backdrop",
                                  {tw, th, 1},
                                  1,
                                  1,
                                  TextureFormat::Rgba8UnormSrgb,
                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc}));
  if (!texture) return std::unexpected(texture.error());
  c.backdrop_ = *texture;
  queue.write_texture({c.backdrop_, 0, {}}, std::as_bytes(std::span(*pixels)), {0, ow * 4, oh},
                      {ow, oh, 1});

  struct PipelineDesc {
    gpu::RenderPipeline* out;
    const char* vs;
    const char* fs;
    TextureFormat format;
    bool blend;
  };
  Pipelines& p = c.pipelines_;
  const PipelineDesc pipelines[] = {
      {&p.window, "vs_window", "fs_window", TextureFormat::Rgba8UnormSrgb, true},
      {&p.shadow, "vs_shadow", "fs_shadow", TextureFormat::Rgba8UnormSrgb, true},
      {&p.mask, "vs_full", "fs_mask", TextureFormat::R16Float, false},
      {&p.blur_x, "vs_full", "fs_blur_x", TextureFormat::R16Float, false},
      {&p.blur_y, "vs_full", "fs_blur_y", TextureFormat::R16Float, false},
  };
  for (const PipelineDesc& s : pipelines) {
    gpu::RenderPipelineDescriptor d;
    d.label = "desktop";
    d.layout = c.pipeline_layout_;
    d.vertex = {c.module_, s.vs, {}, {}};
    d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
    std::optional<gpu::BlendState> blend;
    if (s.blend) blend = premultiplied();
    d.fragment = gpu::FragmentState{c.module_, s.fs, {}, {{s.format, blend}}};
    auto pipeline = text(device.create_render_pipeline(d));
    if (!pipeline) return std::unexpected(pipeline.error());
    *s.out = *pipeline;
  }
  return c;
}

std::expected<WindowTarget, gpu::Error> Compositor::make_target(uint32_t width, uint32_t height,
                                                                float scale) const {
  WindowTarget t;
  t.width = width;
  t.height = height;
  auto texture = device_.create_texture(
      {"desktop window",
       {width, height, 1},
       1,
       1,
       TextureFormat::Rgba8UnormSrgb,
       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
       {TextureFormat::Rgba8Unorm}});
  if (!texture) return std::unexpected(texture.error());
  t.texture = *texture;
  auto view = t.texture.create_view();
  if (!view) return std::unexpected(view.error());
  t.view = *view;
  auto plain = t.texture.create_view({"", TextureFormat::Rgba8Unorm});
  if (!plain) return std::unexpected(plain.error());
  t.plain = *plain;
  const MaskGeometry g = mask_geometry(scale, width, height);
  t.mask_width = std::max(g.width, 1u);
  t.mask_height = std::max(g.height, 1u);
  t.pad = g.pad;
  auto uniform = device_.create_buffer(
      {"desktop window", 64, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  if (!uniform) return std::unexpected(uniform.error());
  t.uniform = *uniform;
  for (ShadowStage* s : {&t.a, &t.b}) {
    auto mask = device_.create_texture(
        {"desktop shadow",
         {t.mask_width, t.mask_height, 1},
         1,
         1,
         TextureFormat::R16Float,
         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
    if (!mask) return std::unexpected(mask.error());
    s->texture = *mask;
    auto mask_view = s->texture.create_view();
    if (!mask_view) return std::unexpected(mask_view.error());
    s->view = *mask_view;
    auto group = device_.create_bind_group(
        {"desktop", layout_, {{0, gpu::BufferBinding{t.uniform}}, {1, s->view}, {2, sampler_}}});
    if (!group) return std::unexpected(group.error());
    s->bind_group = *group;
  }
  auto group = device_.create_bind_group(
      {"desktop", layout_, {{0, gpu::BufferBinding{t.uniform}}, {1, t.view}, {2, sampler_}}});
  if (!group) return std::unexpected(group.error());
  t.bind_group = *group;
  return t;
}

const std::optional<WindowTarget>& Compositor::target(size_t index) const {
  static const std::optional<WindowTarget> none;
  return index < targets_.size() ? targets_[index] : none;
}

std::expected<void, std::string> Compositor::prepare(DeskWindow& window, size_t index,
                                                     const FrameInfo& frame) {
  const Frame f = window.frame();
  const float scale = frame.scale;
  const auto side = [&](float points) {
    return static_cast<uint32_t>(std::max(std::round(double(points) * scale), 1.0));
  };
  const uint32_t w = side(f.width), h = side(f.height);
  const uint32_t max = device_.limits().max_texture_dimension_2d;
  if (std::max(w, h) > max) {
    return std::unexpected(fmt::format(
        "--desktop: window {} is {}x{} pixels, over the GPU's {} a side", window.key(), w, h, max));
  }
  if (targets_.size() <= index) targets_.resize(index + 1);
  auto& target = targets_[index];
  if (!target || target->width != w || target->height != h) {
    target.reset();
    auto made = make_target(w, h, scale);
    if (!made) return std::unexpected(made.error().message());
    target = std::move(*made);
  }
  window.render(device_, queue_, *target, w, h, frame.dt, frame.cpu_ms);
  // The masks and the last composed frame follow the texture.
  if (!window.kept_frame()) {
    target->masks_made.reset();
    target->composed = false;
  }
  const ShadowParams shadow = frame.key_shadow ? kKeyShadow : kPlainShadow;
  W u;
  u.origin = {static_cast<float>(std::round(scale * (f.x - frame.output_origin.first))),
              static_cast<float>(std::round(scale * (f.y - frame.output_origin.second)))};
  u.size = {float(w), float(h)};
  u.out_size = {float(out_width_), float(out_height_)};
  u.shadow_offset = {0, shadow.offset * scale};
  u.mask_size = {float(target->mask_width), float(target->mask_height)};
  u.radius = window.corner_radius() * scale;
  u.pad = target->pad;
  u.sigma = shadow.spread * scale * 0.25f;
  u.opacity = shadow.opacity;
  queue_.write_buffer(target->uniform, 0, std::as_bytes(std::span(&u, 1)));
  draw_list_.push_back({index, window.has_shadow(), {w, h, u.radius, u.pad, u.sigma}, u});
  return {};
}

Compositor::Damage Compositor::damage() const {
  const Damage whole{true};
  if (!last_list_ || last_list_->size() != draw_list_.size()) return whole;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t k = 0; k < draw_list_.size(); ++k) {
    const DrawEntry &now = draw_list_[k], &then = (*last_list_)[k];
    if (now.index != then.index || now.has_shadow != then.has_shadow) return whole;
    // Records compared bit for bit: -0 and 0 are not taken for one another.
    if (std::memcmp(&now.record, &then.record, sizeof(W)) == 0 && targets_[now.index]->composed)
      continue;
    // Where the window and its shadow were and are now.
    for (const DrawEntry* e : {&now, &then}) {
      const W& u = e->record;
      x0 = std::min<double>(x0, u.origin[0]);
      y0 = std::min<double>(y0, u.origin[1]);
      x1 = std::max<double>(x1, double(u.origin[0]) + u.size[0]);
      y1 = std::max<double>(y1, double(u.origin[1]) + u.size[1]);
      if (!e->has_shadow) continue;
      const double sx = double(u.origin[0]) + u.shadow_offset[0] - u.pad;
      const double sy = double(u.origin[1]) + u.shadow_offset[1] - u.pad;
      x0 = std::min(x0, sx);
      y0 = std::min(y0, sy);
      x1 = std::max(x1, sx + u.size[0] + 2.0 * u.pad);
      y1 = std::max(y1, sy + u.size[1] + 2.0 * u.pad);
    }
  }
  if (x0 > x1) return {false};  // nothing changed
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return whole;
  // A pixel of margin past every edge of the quads, within the output.
  const auto within = [](double v, uint32_t side) {
    return static_cast<uint32_t>(std::clamp(v, 0.0, double(side)));
  };
  Damage d{false, within(std::floor(x0) - 1, out_width_), within(std::floor(y0) - 1, out_height_),
           within(std::ceil(x1) + 1, out_width_), within(std::ceil(y1) + 1, out_height_)};
  if (d.x0 >= d.x1 || d.y0 >= d.y1) return {false};  // all of it off the output
  // Past half the output a whole frame costs less than the copies around a part.
  if (uint64_t{d.x1 - d.x0} * (d.y1 - d.y0) * 2 > uint64_t{out_width_} * out_height_) return whole;
  return d;
}

void Compositor::encode(const gpu::CommandEncoder& encoder, const render::Offscreen& output) {
  const gpu::Extent3d size{out_width_, out_height_, 1};
  const Damage d = damage();
  if (!d.whole && d.x0 >= d.x1) {
    encoder.copy_texture_to_texture({last_, 0, {}}, {output.texture, 0, {}}, size);
    return;
  }
  for (const DrawEntry& e : draw_list_) {
    if (!e.has_shadow) continue;
    WindowTarget& t = *targets_[e.index];
    if (t.masks_made == e.shape) continue;
    full_screen_pass(encoder, t.a.view, pipelines_.mask, t.bind_group);
    full_screen_pass(encoder, t.b.view, pipelines_.blur_x, t.a.bind_group);
    full_screen_pass(encoder, t.a.view, pipelines_.blur_y, t.b.bind_group);
    t.masks_made = e.shape;
  }
  // The backdrop is opaque and the output's size: its texels are what drawing it stores. A
  // frame that changed in part is the last one with that part drawn anew: every pixel's
  // result depends on the draws over it alone.
  const gpu::Origin3d at{d.x0, d.y0, 0};
  const gpu::Extent3d part{d.x1 - d.x0, d.y1 - d.y0, 1};
  if (d.whole) {
    encoder.copy_texture_to_texture({backdrop_, 0, {}}, {output.texture, 0, {}}, size);
  } else {
    encoder.copy_texture_to_texture({last_, 0, {}}, {output.texture, 0, {}}, size);
    encoder.copy_texture_to_texture({backdrop_, 0, at}, {output.texture, 0, at}, part);
  }
  auto pass = encoder.begin_render_pass(
      {"desktop", {{output.view, {}, gpu::LoadOp::Load, gpu::StoreOp::Store, kTransparent}}});
  if (!d.whole) pass.set_scissor_rect(d.x0, d.y0, part.width, part.height);
  for (const DrawEntry& e : draw_list_) {
    const WindowTarget& t = *targets_[e.index];
    if (e.has_shadow) {
      pass.set_pipeline(pipelines_.shadow);
      pass.set_bind_group(0, t.a.bind_group);
      pass.draw(6);
    }
    pass.set_pipeline(pipelines_.window);
    pass.set_bind_group(0, t.bind_group);
    pass.draw(6);
  }
  pass.end();
  if (!last_) {
    auto made =
        device_.create_texture({"desktop last frame", size, 1, 1, TextureFormat::Rgba8UnormSrgb,
                                gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    if (!made) {
      last_list_.reset();
      return;
    }
    last_ = *made;
  }
  if (d.whole) {
    encoder.copy_texture_to_texture({output.texture, 0, {}}, {last_, 0, {}}, size);
  } else {
    encoder.copy_texture_to_texture({output.texture, 0, at}, {last_, 0, at}, part);
  }
  last_list_ = draw_list_;
  for (const DrawEntry& e : draw_list_)
    targets_[e.index]->composed = true;
}

}  // namespace quon::window::desktop
