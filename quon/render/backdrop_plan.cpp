// Preparation of effect backdrops and the backdrop blur: backdrop textures per format, the
// pyramid and its size, the frame's records and the level uniform.
#include <algorithm>

#include "base/fatal.h"
#include "quon/render/renderer_state.h"

namespace quon::render {

void Renderer::State::plan_backdrops(gpu::Staging& belt, std::span<const Instance> instances,
                                     uint32_t width, uint32_t height) {
  backdrop_records.clear();
  bool blur = false, wanted = false;
  std::vector<uint32_t> blurred;
  for (const auto& e : effects) {
    const float kind = e.record.params[1];
    if (kind == 13) {
      blur = true;
      blurred.push_back(e.index);
    }
    if (kind == 13 || (kind == 12 && e.record.params[0] != 0)) wanted = true;
  }
  const bool live_targets =
      std::any_of(slots.begin(), slots.end(), [](const auto& t) { return t.has_value(); });
  std::vector<gpu::TextureFormat> formats_wanted{primary_format};
  for (const auto& [f, p] : formats)
    if (f != gpu::TextureFormat::Rgba16Float || live_targets) formats_wanted.push_back(f);
  if (live_targets && std::find(formats_wanted.begin(), formats_wanted.end(),
                                gpu::TextureFormat::Rgba16Float) == formats_wanted.end())
    formats_wanted.push_back(gpu::TextureFormat::Rgba16Float);

  if (wanted) {
    const uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    for (auto format : formats_wanted) {
      auto it = std::find_if(backdrops.begin(), backdrops.end(),
                             [&](const EffectBackdrop& b) { return b.format == format; });
      if (it != backdrops.end() && it->texture.width() == w && it->texture.height() == h) continue;
      auto texture =
          device.create_texture({"effect backdrop",
                                 {w, h, 1},
                                 1,
                                 1,
                                 format,
                                 gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding |
                                     gpu::TextureUsage::RenderAttachment});
      if (!texture) continue;
      EffectBackdrop b{format, *texture, *texture->create_view()};
      if (pyramid) pyramid->source_group(device, format, b.view);
      if (it != backdrops.end()) {
        *it = std::move(b);
      } else {
        backdrops.push_back(std::move(b));
      }
    }
  }

  if (width == 0 || height == 0 || !blur) return;
  if (!pyramid) {
    auto p = backdrop_blur::Pyramid::create(device, layout0);
    if (!p) base::fatal("quon: the backdrop blur could not be made: " + p.error().message());
    pyramid = std::move(*p);
    for (const auto& b : backdrops)
      pyramid->source_group(device, b.format, b.view);
  }
  for (auto format : formats_wanted)
    pyramid->composite_pipeline(device, format);
  auto plan = backdrop_blur::plan(instances, blurred, width, height);
  const auto size = backdrop_blur::pyramid_size(plan.needed, pyramid->size, width, height);
  if (size != pyramid->size) pyramid->resize(device, size);
  const auto bytes = backdrop_blur::level_uniform(plan.records, pyramid->size, width, height);
  if (!bytes.empty()) belt.write_buffer(pyramid->levels, 0, bytes);
  backdrop_records = std::move(plan.records);
}

}  // namespace quon::render
