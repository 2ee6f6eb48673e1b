// Drag images: the snapshot readback, the background flattening and the start of a drag-out.
#include "quon/window/drag_out.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "quon/render/offscreen.h"
#include "quon/window/desktop/readback.h"

namespace quon::window::drag_out {

namespace {

bool readable_format(gpu::TextureFormat f) {
  using F = gpu::TextureFormat;
  return f == F::Rgba8Unorm || f == F::Rgba8UnormSrgb || f == F::Bgra8Unorm ||
         f == F::Bgra8UnormSrgb;
}

bool bgra(gpu::TextureFormat f) {
  return f == gpu::TextureFormat::Bgra8Unorm || f == gpu::TextureFormat::Bgra8UnormSrgb;
}

float to_linear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

uint8_t to_srgb_byte(float r) {
  const float v = r <= 0.0031308f ? 12.92f * r : 1.055f * std::pow(r, 1.0f / 2.4f) - 0.055f;
  return uint8_t(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

// The sRGB bytes 0-255 in linear light.
const std::array<float, 256>& linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[size_t(i)] = to_linear(float(i) / 255.0f);
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height,
                                               std::span<const uint8_t> rgba) {
  return render::encode_png(width, height, rgba);
}

void unpremultiply(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      rgba[i + c] = uint8_t(std::min<uint32_t>((255u * rgba[i + c] + a / 2) / a, 255u));
  }
}

std::optional<element::DragImage> snapshot(const gpu::Device& device, const gpu::Queue& queue,
                                           render::Renderer& renderer, uint32_t target_width,
                                           uint32_t target_height, gpu::TextureFormat format,
                                           std::array<float, 4> clear, std::array<float, 4> rect,
                                           float scale) {
  if (!readable_format(format) || !(scale > 0)) return std::nullopt;
  const auto clamp_to = [](float v, uint32_t limit) {
    return uint32_t(std::clamp(v, 0.0f, float(limit)));
  };
  const uint32_t left = clamp_to(std::floor(rect[0] * scale), target_width);
  const uint32_t top = clamp_to(std::floor(rect[1] * scale), target_height);
  const uint32_t right = clamp_to(std::ceil((rect[0] + rect[2]) * scale), target_width);
  const uint32_t bottom = clamp_to(std::ceil((rect[1] + rect[3]) * scale), target_height);
  if (right <= left || bottom <= top) return std::nullopt;
  const uint32_t width = right - left, height = bottom - top;
  const uint32_t pitch = render::Offscreen::pitch_for(width);

  auto texture =
      device.create_texture({"drag image",
                             {target_width, target_height, 1},
                             1,
                             1,
                             format,
                             gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  if (!texture) return std::nullopt;
  auto view = texture->create_view();
  if (!view) return std::nullopt;
  auto buffer =
      device.create_buffer({"drag image readback", uint64_t{pitch} * height,
                            gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst, false});
  if (!buffer) return std::nullopt;
  auto encoder = device.create_command_encoder({"drag image"});
  if (!encoder) return std::nullopt;
  if (!renderer.encode(*encoder, *view, format, gpu::Color{clear[0], clear[1], clear[2], clear[3]},
                       {target_width, target_height}, &*texture))
    return std::nullopt;
  encoder->copy_texture_to_buffer({*texture, 0, {left, top, 0}}, {*buffer, {0, pitch, height}},
                                  {width, height, 1});
  if (!renderer.submit(queue, *encoder)) return std::nullopt;

  bool mapped = false;
  buffer->map_async(
      gpu::MapMode::Read, 0, buffer->size(),
      [&mapped](gpu::MapStatus s, const std::string&) { mapped = s == gpu::MapStatus::Success; });
  if (!device.poll_wait() || !mapped) return std::nullopt;
  const std::span<const std::byte> bytes = buffer->mapped_range(0, buffer->size());
  if (bytes.size() < buffer->size()) return std::nullopt;
  std::vector<uint8_t> rgba = desktop::unpad(bytes, width, height, pitch);
  buffer->unmap();

  if (bgra(format))
    for (size_t i = 0; i < rgba.size(); i += 4)
      std::swap(rgba[i], rgba[i + 2]);
  unpremultiply(rgba);
  std::optional<std::vector<uint8_t>> png = encode_png(width, height, rgba);
  if (!png) return std::nullopt;
  return element::DragImage{.bytes = std::move(*png),
                            .size = std::array{float(width) / scale, float(height) / scale},
                            .placement = element::DragImage::Placement::Origin,
                            .origin = {float(left) / scale, float(top) / scale}};
}

std::optional<element::DragImage> drag_image(const element::DragItem& item,
                                             std::optional<element::DragImage> snapshot) {
  std::optional<element::DragImage> image = item.image ? item.image : std::move(snapshot);
  if (!image || !item.background) return image;
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(image->bytes.data(), int(image->bytes.size()), &w, &h, &channels, 4),
      stbi_image_free);
  if (!pixels || w <= 0 || h <= 0) return image;
  const std::array<float, 256>& linear = linear_table();
  const std::array<float, 3>& bg = *item.background;
  std::vector<uint8_t> flat(size_t(w) * size_t(h) * 4);
  const stbi_uc* in = pixels.get();
  for (size_t i = 0; i < flat.size(); i += 4) {
    const float a = float(in[i + 3]) / 255.0f;
    for (size_t c = 0; c < 3; ++c)
      flat[i + c] = to_srgb_byte(bg[c] * (1 - a) + linear[in[i + c]] * a);
    flat[i + 3] = 255;
  }
  if (std::optional<std::vector<uint8_t>> png = encode_png(uint32_t(w), uint32_t(h), flat))
    image->bytes = std::move(*png);
  return image;
}

void begin(const os::window::Window& window, runtime::host::drag_out::Request request,
           std::optional<element::DragImage> snapshot, platform::drag_out::OutcomeHandler done) {
  std::optional<element::DragImage> image = drag_image(request.item, std::move(snapshot));
  platform::drag_out::start_session(window, std::move(request), std::move(image), std::move(done));
}

}  // namespace quon::window::drag_out
