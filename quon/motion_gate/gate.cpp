// The evidence files of a motion-gate run, as MOTION_GATE_DUMP and MOTION_GATE_SHEET ask.
#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/unicode.h"
#include "os/temp_dir.h"
#include "quon/motion_gate/check/evidence.h"
#include "quon/motion_gate/recording.h"

namespace quon::motion_gate::gate {

namespace {

// The variable's fields, or none when it is unset, not UTF-8 or has no "|".
std::optional<std::vector<std::string_view>> fields(const char* variable) {
  const char* raw = std::getenv(variable);
  if (!raw) return std::nullopt;
  const std::string_view value(raw);
  if (!base::is_valid_utf8(value) || value.find('|') == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = value.find('|', start);
    out.push_back(value.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

// Unsigned decimal with an optional leading "+".
std::optional<uint64_t> number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view field(const std::vector<std::string_view>& f, size_t i) {
  return i < f.size() ? f[i] : std::string_view();
}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}

// An 8-bit RGB PNG of the image, or none when libpng refuses it.
std::optional<std::string> encode_png(const check::evidence::Image& img) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::string out;
  std::vector<png_bytep> rows(img.height);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (uint32_t y = 0; y < img.height; ++y)
    rows[y] = const_cast<png_bytep>(img.rgb.data() + size_t(y) * img.width * 3);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void report(const std::string& message) {
  std::fputs(("quon: " + message + "\n").c_str(), stderr);
}

}  // namespace

void evidence(const std::string& name, const Recording& recording,
              const std::optional<std::string>& base) {
  if (const auto f = fields("MOTION_GATE_DUMP"); f && (f->at(0).empty() || f->at(0) == name)) {
    const uint64_t from = number(field(*f, 2)).value_or(0);
    const uint64_t to = number(field(*f, 3)).value_or(std::numeric_limits<uint64_t>::max());
    const std::string text = check::evidence::dump(recording, field(*f, 1), from, to);
    if (base) {
      const std::string path = fmt::format("{}.dump", *base);
      if (auto w = base::write_file_atomic(path, text, 0644); !w)
        report(fmt::format("{}: {}", path, w.error()));
    } else {
      std::fputs(text.c_str(), stderr);
    }
  }
  if (const auto f = fields("MOTION_GATE_SHEET"); f && (f->at(0).empty() || f->at(0) == name)) {
    const auto frame = number(field(*f, 1));
    if (!frame) return;
    const check::evidence::Image img = check::evidence::sheet(recording, *frame, field(*f, 2));
    std::string path;
    if (base) {
      path = fmt::format("{}.sheet.png", *base);
    } else {
      // The shared /tmp lets another user plant a link at a fixed name: the user's own folder.
      const auto dir = os::user_temp_dir();
      if (!dir) return report(fmt::format("motion-gate sheet: {}", dir.error()));
      path = fmt::format("{}.sheet.png", (*dir / "motion-gate").string());
    }
    if (img.width == 0 || img.height == 0)
      return report(fmt::format("{}: no frame of the recording is near frame {}", path, *frame));
    const auto png = encode_png(img);
    if (!png) return report(fmt::format("{}: the sheet could not be encoded", path));
    if (auto w = base::write_file_atomic(path, *png, 0644); !w)
      report(fmt::format("{}: {}", path, w.error()));
  }
}

}  // namespace quon::motion_gate::gate
