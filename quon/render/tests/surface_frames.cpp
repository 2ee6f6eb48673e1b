// The surface tests' frames, float target and oracle.
#include "quon/render/tests/surface_frames.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace quon::render::testing {

std::shared_ptr<media::NativeSurfaceState> surface_with(
    media::SurfaceFrame frame, std::shared_ptr<media::NativeSurfaceState> onto) {
  if (!onto) onto = std::make_shared<media::NativeSurfaceState>();
  onto->publish(std::make_shared<const media::SurfaceFrame>(std::move(frame)));
  return onto;
}

media::SurfaceFrame nv12_frame(uint32_t width, uint32_t height, std::vector<uint8_t> luma,
                               std::vector<uint8_t> chroma, media::PixelFormatKind layout,
                               bool bt709_matrix, bool bt709_transfer) {
  media::SurfaceFrame f;
  f.pixels = media::CpuPlanes{std::move(luma), std::move(chroma)};
  f.width = width;
  f.height = height;
  f.layout = layout;
  f.bt709_matrix = bt709_matrix;
  f.bt709_transfer = bt709_transfer;
  return f;
}

media::SurfaceFrame bgra_frame(uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  media::SurfaceFrame f;
  f.pixels = media::CpuPlanes{std::move(bgra), {}};
  f.width = width;
  f.height = height;
  return f;
}

SurfaceDraw draw_of(std::shared_ptr<media::NativeSurfaceState> surface, std::array<float, 4> rect,
                    bool natural) {
  SurfaceDraw d;
  d.rect = rect;
  d.surface = std::move(surface);
  d.natural = natural;
  d.horizontal = d.vertical = media::PixelsAlign::Center;
  return d;
}

std::vector<std::array<float, 4>> draw_linear(RenderContext& t, surface::SurfaceRenderer& r,
                                              std::span<const SurfaceDraw> draws, uint32_t width,
                                              uint32_t height) {
  r.prepare(t.device, t.queue, draws, width, height);
  auto texture =
      t.device.create_texture({"linear target",
                               {width, height, 1},
                               1,
                               1,
                               gpu::TextureFormat::Rgba32Float,
                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  EXPECT_TRUE(texture);
  auto view = texture->create_view();
  const uint32_t pitch = (width * 16 + 255) / 256 * 256;
  auto readback = t.device.create_buffer({"linear readback", uint64_t{pitch} * height,
                                          gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  auto encoder = t.device.create_command_encoder({"frame"});
  {
    auto pass = encoder->begin_render_pass(
        {"frame", {{*view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 0}}}});
    for (size_t i = 0; i < r.draws().size(); ++i)
      r.draw(pass, i, gpu::TextureFormat::Rgba32Float, false);
    pass.end();
  }
  encoder->copy_texture_to_buffer({*texture, 0, {}}, {*readback, {0, pitch, height}},
                                  {width, height, 1});
  EXPECT_TRUE(r.submit(t.queue, *encoder));
  gpu::MapStatus status = gpu::MapStatus::Error;
  readback->map_async(gpu::MapMode::Read, 0, readback->size(),
                      [&](gpu::MapStatus s, const std::string&) { status = s; });
  t.device.poll(true);
  EXPECT_EQ(status, gpu::MapStatus::Success);
  const auto bytes = readback->mapped_range(0, readback->size());
  std::vector<std::array<float, 4>> out(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t{y} * width, bytes.data() + size_t{y} * pitch, width * 16);
  readback->unmap();
  return out;
}

bool have_yuv_oracle() {
  return std::filesystem::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

std::vector<std::array<double, 3>> yuv_oracle(const std::string& spec,
                                              const std::vector<std::array<uint8_t, 3>>& samples) {
  base::testing::TempDir dir;
  const auto path = dir.path() / "samples.txt";
  {
    std::ofstream f(path);
    for (const auto& s : samples)
      f << int(s[0]) << ' ' << int(s[1]) << ' ' << int(s[2]) << '\n';
  }
  const std::string cmd = fmt::format("/usr/bin/python3 {}/quon/render/tests/yuv_oracle.py {} {}",
                                      VORLANE_SOURCE_DIR, spec, path.string());
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> py(popen(cmd.c_str(), "r"), pclose);
  std::vector<std::array<double, 3>> out;
  char line[256];
  std::array<double, 3> v{};
  while (py && std::fgets(line, sizeof line, py.get()))
    if (std::sscanf(line, "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
  return out;
}

bool have_ffmpeg() {
  return std::filesystem::exists("/usr/bin/ffmpeg");
}

std::vector<std::array<float, 3>> ffmpeg_nv12_rgb(uint32_t width, uint32_t height,
                                                  const std::vector<uint8_t>& luma,
                                                  const std::vector<uint8_t>& chroma,
                                                  bool bt709_matrix, bool full_range) {
  base::testing::TempDir dir;
  const auto in = dir.path() / "frame.nv12", out = dir.path() / "frame.gbrpf32";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(luma.data()), std::streamsize(luma.size()));
    f.write(reinterpret_cast<const char*>(chroma.data()), std::streamsize(chroma.size()));
  }
  // Nearest chroma: one chroma pair for each 2 by 2 block of luma, as the shader reads a frame
  // drawn at its natural size.
  const std::string cmd = fmt::format(
      "/usr/bin/ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s {}x{} -i {} -vf "
      "scale=in_color_matrix={}:in_range={}:flags=neighbor+accurate_rnd+full_chroma_int+bitexact "
      "-f rawvideo -pix_fmt gbrpf32le {}",
      width, height, in.string(), bt709_matrix ? "bt709" : "bt601", full_range ? "pc" : "tv",
      out.string());
  if (std::system(cmd.c_str()) != 0) return {};
  const size_t n = size_t{width} * height;
  std::vector<float> planes(3 * n);
  std::ifstream f(out, std::ios::binary);
  f.read(reinterpret_cast<char*>(planes.data()), std::streamsize(planes.size() * sizeof(float)));
  if (size_t(f.gcount()) != planes.size() * sizeof(float)) return {};
  // The planes are G, B, R.
  std::vector<std::array<float, 3>> rgb(n);
  for (size_t i = 0; i < n; ++i)
    rgb[i] = {planes[2 * n + i], planes[i], planes[n + i]};
  return rgb;
}

}  // namespace quon::render::testing
