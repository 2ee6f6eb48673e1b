// What the image workers decode and what they give back: the request sources, the mip chain
// of a decoded image, and the decoders one job runs.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quon::media::image {

// One level of a chain: RGBA8, colour premultiplied in linear light and sRGB-encoded.
struct Mip {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
};

// Level 0 first, each next level halved (at least 1), down to 1 by 1; never empty.
struct Decoded {
  std::vector<Mip> mips;
};

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct Encoded {
  Bytes bytes;
};
struct Rgba {
  uint32_t width = 0, height = 0;
  Bytes rgba;  // straight alpha, row-major
};
struct Icon {
  uint32_t size = 0;
  std::string path;
};
struct Svg {
  uint32_t size = 0;  // 0: the drawing's natural size
  std::shared_ptr<const std::string> text;
};
struct Path {
  uint32_t size = 0;  // the pixel size when the file is SVG
  std::string path;
};
struct Url {
  uint32_t size = 0;
  std::string url;
};

// What to decode; the alternatives' indices are the source tags.
using ImageSource = std::variant<Encoded, Rgba, Icon, Svg, Path, Url>;

// Straight-alpha RGBA8 before the chain is built.
struct Raster {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

template <class T>
using Result = std::expected<T, std::string>;

// The decoder limits: pixels a side, and bytes one image may allocate.
inline constexpr uint32_t kMaxSide = 8192;
inline constexpr uint64_t kMaxBytes = 268'435'456;
inline constexpr const char* kLimitsMessage =
    "image exceeds the decoder limits (8192 pixels a side, 256 MiB)";

Result<Decoded> decode(const ImageSource& source);
Result<Decoded> decode_encoded(std::span<const uint8_t> bytes);
Result<Raster> rasterize_svg(std::span<const uint8_t> bytes, uint32_t size);
Result<Raster> app_icon_rgba(std::string_view path, uint32_t size);
Result<Decoded> build_mips(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
Result<std::string> from_url(std::string_view url);

// Whether the bytes are SVG text (or gzip, taken as compressed SVG).
bool sniff_svg(std::span<const uint8_t> bytes);
// PNG, JPEG or TIFF bytes with their orientation applied, straight alpha.
Result<Raster> decode_raster(std::span<const uint8_t> bytes);

// The sRGB tables of the chain: byte to linear light, and linear light back to the byte whose
// interval holds it.
float srgb_to_linear(uint8_t code);
uint8_t linear_to_srgb(float v);

}  // namespace quon::media::image
