// One image job: dispatch by source, the SVG sniff, the ICNS walk and file URLs.
#include <cstring>
#include <new>

#include "base/file.h"
#include "base/unicode.h"
#include "quon/media/image.h"

namespace quon::media::image {

namespace {

uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The PNG data of the largest PNG entry of an ICNS container; empty when there is none.
std::span<const uint8_t> icns_png(std::span<const uint8_t> b) {
  if (b.size() < 8 || be32(b, 4) != b.size() || b.size() <= 8) return {};
  size_t at = 8;
  std::span<const uint8_t> best;
  uint64_t best_area = 0;
  while (b.size() - at >= 8) {
    const uint32_t m = be32(b, at + 4);
    if (m < 8 || m > b.size() - at) break;
    const std::span<const uint8_t> data = b.subspan(at + 8, m - 8);
    if (m > 31 && std::memcmp(data.data(), kPngSignature, 8) == 0) {
      const uint32_t w = be32(b, at + 24), h = be32(b, at + 28);
      const uint64_t area = uint64_t(w) * h;
      if (w <= kMaxSide && h <= kMaxSide && (best.empty() || area > best_area)) {
        best = data;
        best_area = area;
      }
    }
    at += m;
  }
  return at == b.size() ? best : std::span<const uint8_t>{};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool svg_extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ascii_iequal(ext, "svg") || ascii_iequal(ext, "svgz");
}

Result<Decoded> svg_mips(std::span<const uint8_t> bytes, uint32_t size) {
  auto r = rasterize_svg(bytes, size);
  if (!r) return std::unexpected(std::move(r.error()));
  return build_mips(r->width, r->height, r->rgba);
}

Result<Decoded> decode_path(const std::string& path, uint32_t size) {
  const auto read = base::read_file(path);
  if (!read) return std::unexpected(path + ": " + read.error());
  const std::span bytes(reinterpret_cast<const uint8_t*>(read->data()), read->size());
  if (svg_extension(path) || sniff_svg(bytes)) return svg_mips(bytes, size);
  return decode_encoded(bytes);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool sniff_svg(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B) return true;
  size_t i = 0;
  if (b.size() > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  while (i < b.size() && (b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == ' '))
    ++i;
  return i < b.size() && b[i] == '<';
}

Result<Decoded> decode_encoded(std::span<const uint8_t> bytes) {
  if (sniff_svg(bytes)) return svg_mips(bytes, 0);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "icns", 4) == 0) {
    const std::span<const uint8_t> png = icns_png(bytes);
    if (png.empty())
      return std::unexpected("invalid ICNS container or no supported PNG representation");
    bytes = png;
  }
  auto r = decode_raster(bytes);
  if (!r) return std::unexpected(std::move(r.error()));
  return build_mips(r->width, r->height, r->rgba);
}

Result<std::string> from_url(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  const std::string_view scheme = url.substr(0, colon);
  bool is_scheme = scheme.size() >= 2 && ascii_alpha(scheme[0]);
  for (char c : scheme)
    is_scheme =
        is_scheme && (ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
  if (!is_scheme) return std::string(url);
  const std::string others =
      std::string(url) +
      ": only web fetches URLs; on native fetch the bytes and call ImageCache::load";
  if (!ascii_iequal(scheme, "file") || url.size() <= 5) return std::unexpected(others);
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  if (rest.size() >= 9 && rest.starts_with("localhost")) rest.remove_prefix(9);
  if (rest.empty() || rest[0] != '/') return std::unexpected(others);
  const std::string invalid = std::string(url) + ": not a valid file URL";
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (rest.size() - i < 3) return std::unexpected(invalid);
    const int hi = hex_digit(rest[i + 1]), lo = hex_digit(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::unexpected(invalid);
    path += char(hi << 4 | lo);
    i += 2;
  }
  // A decoded NUL stays in the path; reading it then fails.
  if (!base::is_valid_utf8(path)) return std::unexpected(invalid);
  return path;
}

Result<Decoded> decode(const ImageSource& source) try {
  switch (source.index()) {
    case 0: {
      const auto& s = std::get<Encoded>(source);
      if (!s.bytes) return decode_encoded({});
      return decode_encoded(*s.bytes);
    }
    case 1: {
      const auto& s = std::get<Rgba>(source);
      return build_mips(s.width, s.height,
                        s.rgba ? std::span<const uint8_t>(*s.rgba) : std::span<const uint8_t>{});
    }
    case 2: {
      const auto& s = std::get<Icon>(source);
      auto r = app_icon_rgba(s.path, s.size);
      if (!r) return std::unexpected(std::move(r.error()));
      return build_mips(r->width, r->height, r->rgba);
    }
    case 3: {
      const auto& s = std::get<Svg>(source);
      const std::string_view text = s.text ? std::string_view(*s.text) : std::string_view{};
      return svg_mips({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, s.size);
    }
    case 4: {
      const auto& s = std::get<Path>(source);
      return decode_path(s.path, s.size);
    }
    default: {
      const auto& s = std::get<Url>(source);
      auto path = from_url(s.url);
      if (!path) return std::unexpected(std::move(path.error()));
      return decode_path(*path, s.size);
    }
  }
} catch (const std::bad_alloc&) {
  // Whatever the limits let through must still fail as a decode, not end the worker.
  return std::unexpected(kLimitsMessage);
}

}  // namespace quon::media::image
