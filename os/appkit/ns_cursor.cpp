// NSCursor as the simulated system answers it.
#include "os/appkit/ns_cursor.h"

#include "base/guarded.h"

namespace os::appkit {

namespace {

// The system's cursor folder holds the move cursor; its stand-in image is 24 points square.
constexpr std::string_view kCursorFolder =
    "/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/"
    "HIServices.framework/Versions/A/Resources/cursors/";
constexpr double kMoveSide = 24;

struct State {
  CursorRef current;
  uint64_t sets = 0;
  std::optional<std::string> refusal;
  uint64_t made = 0;
};
base::Guarded<State> g_state;

}  // namespace

CursorRef standard_cursor(SystemCursor kind) {
  auto c = std::make_shared<NSCursor>();
  c->system = kind;
  return c;
}

std::expected<CursorRef, std::string> bitmap_cursor(std::vector<uint8_t> premultiplied,
                                                    uint32_t pixels_wide, uint32_t pixels_high,
                                                    double width, double height, double hot_x,
                                                    double hot_y) {
  if (std::optional<std::string> refusal = g_state.with([](State& s) { return s.refusal; }))
    return std::unexpected(*refusal);
  if (pixels_wide == 0 || pixels_high == 0)
    return std::unexpected("could not allocate a cursor bitmap");
  if (premultiplied.size() != size_t(pixels_wide) * pixels_high * 4)
    return std::unexpected("the cursor bitmap has no pixels");
  if (!(width > 0) || !(height > 0)) return std::unexpected("NSImage refused the size");
  g_state.with([](State& s) { ++s.made; });
  return std::make_shared<const NSCursor>(NSCursor{std::nullopt, "bitmap", std::move(premultiplied),
                                                   pixels_wide, pixels_high, width, height, hot_x,
                                                   hot_y});
}

CursorRef data_cursor(std::span<const uint8_t> data, double hot_x, double hot_y) {
  // The GIF header: "GIF8", then the logical screen's width and height, little-endian.
  if (data.size() < 10 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F' || data[3] != '8')
    return nullptr;
  const double w = data[6] | data[7] << 8, h = data[8] | data[9] << 8;
  if (w == 0 || h == 0) return nullptr;
  return std::make_shared<const NSCursor>(
      NSCursor{std::nullopt, "data", {}, uint32_t(w), uint32_t(h), w, h, hot_x, hot_y});
}

CursorRef file_cursor(const std::string& path) {
  if (path != std::string(kCursorFolder) + "move/cursor.pdf") return nullptr;
  return std::make_shared<const NSCursor>(
      NSCursor{std::nullopt, path, {}, 0, 0, kMoveSide, kMoveSide, kMoveSide / 2, kMoveSide / 2});
}

void set_cursor(const CursorRef& cursor) {
  g_state.with([&](State& s) {
    s.current = cursor;
    ++s.sets;
  });
}

namespace sim {

CursorRef current_cursor() {
  return g_state.with([](const State& s) { return s.current; });
}

uint64_t cursor_set_count() {
  return g_state.with([](const State& s) { return s.sets; });
}

void fail_bitmap_cursors(std::optional<std::string> refusal) {
  g_state.with([&](State& s) { s.refusal = std::move(refusal); });
}

uint64_t bitmap_cursors_made() {
  return g_state.with([](const State& s) { return s.made; });
}

void reset_cursors() {
  g_state.with([](State& s) { s = State{}; });
}

}  // namespace sim

}  // namespace os::appkit
