// Paint-list records drawn by the renderer on the soft GPU into a small offscreen target.
// Input: the target's width and height (1 to 64 pixels, one byte each), a mode byte, then the
// records. Mode bit 0 takes the records as raw 128-byte Instance values; otherwise each record
// is a kind byte and one byte per lane, mapped to pixel-sized values or to edge cases (NaN,
// infinities, huge and tiny numbers). Layer scopes are balanced as the paint build leaves
// them. The glyph atlas and one image page hold a few pixels. Mode bit 7 puts a native-surface
// draw before the records, described by the next 14 bytes (see `surface_draw`).
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "quon/gpu/builtin.h"
#include "quon/media/native_surface.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "tools/fuzz/common/harness.h"

namespace {

using quon::display::Instance;
namespace gpu = quon::gpu;
namespace render = quon::render;

constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Bgra8UnormSrgb;

struct Context {
  gpu::Instance instance = gpu::builtin::create_instance({1});
  gpu::Device device;
  gpu::Queue queue;
  std::optional<render::Renderer> renderer;
  quon::text::Atlas glyphs;
  quon::media::ImagePages images;
  std::map<std::pair<uint32_t, uint32_t>, render::Offscreen> targets;

  Context() {
    auto adapter = instance.request_adapter();
    if (!adapter) fuzz::fail("no adapter");
    auto pair = adapter->request_device();
    if (!pair) fuzz::fail("no device");
    device = pair->first;
    queue = pair->second;
    auto r = render::Renderer::create(device, kFormat);
    if (!r) fuzz::fail("no renderer");
    renderer.emplace(std::move(*r));
    if (auto slot = glyphs.allocate(8, 8)) {
      std::vector<uint8_t> coverage(64);
      for (size_t i = 0; i < coverage.size(); ++i)
        coverage[i] = static_cast<uint8_t>(i * 4);
      glyphs.write(*slot, coverage.data(), 8);
    }
    quon::media::ImagePage page;
    page.width = page.height = 16;
    page.pixels.resize(16 * 16 * 4);
    for (size_t i = 0; i < page.pixels.size(); ++i)
      page.pixels[i] = static_cast<uint8_t>(i * 7);
    page.mark_all_dirty();
    images.pages.push_back(std::move(page));
  }

  const render::Offscreen& target(uint32_t w, uint32_t h) {
    auto it = targets.find({w, h});
    if (it != targets.end()) return it->second;
    auto t = render::Offscreen::with_format(device, w, h, kFormat);
    if (!t) fuzz::fail("no offscreen target");
    return targets.emplace(std::pair{w, h}, std::move(*t)).first->second;
  }
};

float lane(uint8_t b) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kEdges[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.25f,
                                     0.5f,
                                     2.0f,
                                     8.0f,
                                     64.0f,
                                     65.0f,
                                     255.0f,
                                     256.0f,
                                     2048.0f,
                                     4096.0f,
                                     65535.0f,
                                     65536.0f,
                                     1e3f,
                                     -1e3f,
                                     1e6f,
                                     -1e6f,
                                     1e7f,
                                     -1e7f,
                                     1e9f,
                                     -1e9f,
                                     1e20f,
                                     -1e20f,
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::lowest(),
                                     kInf,
                                     -kInf,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::denorm_min(),
                                     1e-6f,
                                     -1e-6f,
                                     1e-30f,
                                     0.999f,
                                     1.001f,
                                     3.5f,
                                     7.0f,
                                     13.0f,
                                     14.0f,
                                     16.0f,
                                     32.0f,
                                     127.0f,
                                     128.0f,
                                     1024.0f,
                                     16384.0f,
                                     16777216.0f,
                                     16777217.0f,
                                     4294967296.0f,
                                     -65536.0f,
                                     -2.0f};
  static_assert(std::size(kEdges) == 56);
  if (b < 200) return (float(b) - 40.0f) * 0.5f;
  return kEdges[b - 200];
}

std::vector<Instance> records(const uint8_t* data, size_t size, bool raw) {
  std::vector<Instance> out;
  if (raw) {
    for (size_t at = 0; at + sizeof(Instance) <= size; at += sizeof(Instance)) {
      Instance r;
      std::memcpy(&r, data + at, sizeof r);
      out.push_back(r);
    }
    return out;
  }
  constexpr size_t kRecord = 33;
  for (size_t at = 0; at + kRecord <= size; at += kRecord) {
    const uint8_t* p = data + at;
    Instance r;
    std::array<float, 4>* lanes[] = {&r.rect,   &r.radii, &r.fill, &r.border,
                                     &r.params, &r.uv,    &r.clip};
    for (size_t a = 0; a < std::size(lanes); ++a) {
      for (size_t i = 0; i < 4; ++i)
        (*lanes[a])[i] = lane(p[1 + 4 * a + i]);
    }
    if (r.clip == std::array<float, 4>{lane(0), lane(0), lane(0), lane(0)}) {
      r.clip = quon::display::kNoClip;
    }
    for (size_t i = 0; i < 4; ++i)
      r.fade[i] = p[29 + i] * 0x01010101u;
    r.params[1] = float(p[0] % 16);  // the kinds and two that are none
    out.push_back(r);
  }
  return out;
}

// The paint build closes every layer scope it opens, and the renderer stops the program on a
// list that does not: ends without a scope are dropped, open scopes are closed at the end.
void balance_layer_scopes(std::vector<Instance>& list) {
  size_t depth = 0;
  std::erase_if(list, [&](const Instance& r) {
    if (r.kind() == quon::display::kLayerBegin) ++depth;
    if (r.kind() != quon::display::kLayerEnd) return false;
    if (depth == 0) return true;
    --depth;
    return false;
  });
  list.insert(list.end(), depth, Instance::end_layer_record());
}

// Bytes: the frame's kind (bits 0-1: BGRA, NV12 (twice: CPU planes are video range), no frame; bit
// 2 the BT.709 matrix, bit 3 its transfer, bits 4-5 the alignment, bit 6 natural size, bit 7
// cover), its width and height (1 + b % 32; 255 a side past the limit), four rectangle lanes,
// four radius lanes, an opacity lane, the draw's position in the list and a pixel seed.
constexpr size_t kSurfaceBytes = 14;

render::SurfaceDraw surface_draw(const uint8_t* p, size_t records) {
  auto state = std::make_shared<quon::media::NativeSurfaceState>();
  const uint32_t kind = p[0] & 3;
  if (kind != 3) {
    const auto side = [](uint8_t b) { return b == 255 ? 20000u : 1 + b % 32u; };
    quon::media::CpuFrame f;
    f.width = side(p[1]);
    f.height = side(p[2]);
    f.nv12 = kind != 0;
    f.bt709_matrix = p[0] & 4;
    f.bt709_transfer = p[0] & 8;
    if (f.nv12) {  // odd sides are refused; make them even so most inputs draw
      f.width += f.width % 2;
      f.height += f.height % 2;
    }
    const size_t area = size_t(f.width) * f.height;
    if (area <= 20000u * 32u) {
      f.plane0.resize(f.nv12 ? area : area * 4);
      f.plane1.resize(f.nv12 ? area / 2 : 0);
      uint8_t v = p[13];
      for (uint8_t& b : f.plane0)
        b = v += 37;
      for (uint8_t& b : f.plane1)
        b = v += 91;
      (void)state->push_bytes(std::move(f), 1);  // a refused size leaves the surface empty
    }
  }
  render::SurfaceDraw d;
  d.rect = {lane(p[3]), lane(p[4]), lane(p[5]), lane(p[6])};
  d.radii = {lane(p[7]), lane(p[8]), lane(p[9]), lane(p[10])};
  d.opacity = lane(p[11]);
  d.position = uint32_t(p[12] % (records + 1));
  d.horizontal = quon::media::PixelsAlign((p[0] >> 4) & 1);
  d.vertical = quon::media::PixelsAlign((p[0] >> 5) & 1);
  d.natural = p[0] & 64;
  d.cover = p[0] & 128;
  d.surface = std::move(state);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static Context cx;
  const uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  const bool surface = data[2] & 0x80;
  const size_t skip = 3 + (surface ? kSurfaceBytes : 0);
  if (size < skip) return 0;
  std::vector<Instance> list = records(data + skip, size - skip, data[2] & 1);
  balance_layer_scopes(list);
  const render::Offscreen& target = cx.target(width, height);
  cx.renderer->upload_images(cx.device, cx.queue, cx.images);
  std::vector<render::SurfaceDraw> surfaces;
  if (surface) surfaces.push_back(surface_draw(data + 3, list.size()));
  cx.renderer->prepare_surfaces(cx.device, cx.queue, surfaces, width, height);
  cx.renderer->prepare(cx.device, cx.queue, cx.glyphs, list, width, height);
  auto encoder = cx.device.create_command_encoder({"frame"});
  if (!encoder) fuzz::fail("no command encoder");
  if (!cx.renderer->draw(*encoder, target.texture, gpu::Color{0.1, 0.2, 0.3, 1})) {
    fuzz::fail("the frame was not recorded");
  }
  if (!cx.renderer->submit(cx.queue, *encoder)) fuzz::fail("the frame was not submitted");
  cx.device.poll(true);
  return 0;
}
