// References for the icon tests: librsvg's coverage of an SVG document, and a comparison of an
// icon's coverage raster against one. Included by tests that link librsvg and cairo.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace quon::text::testing {

// librsvg's coverage of an SVG document at size × size pixels: the alpha of an ARGB32 surface,
// strokes in their default current colour.
inline std::vector<uint8_t> rsvg_coverage(std::string_view svg, uint32_t size) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    ADD_FAILURE() << "librsvg cannot read " << svg << ": " << error->message;
    g_error_free(error);
    return {};
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size), int(size));
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, double(size), double(size)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  EXPECT_TRUE(drawn) << svg;
  if (!drawn) g_error_free(error);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(size_t{size} * size);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      uint32_t px;
      std::memcpy(&px, data + size_t(y) * size_t(stride) + x * 4, 4);
      out[size_t{y} * size + x] = uint8_t(px >> 24);
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

// An icon's coverage against a reference raster of the same size: no pixel further apart than
// `pixel_tolerance` of 255, the total ink within `ink_tolerance` of the reference's, and some
// ink at all.
inline void expect_coverage_near(const std::vector<uint8_t>& ours,
                                 const std::vector<uint8_t>& reference, int pixel_tolerance,
                                 double ink_tolerance) {
  ASSERT_EQ(reference.size(), ours.size());
  int worst = 0;
  double ink_ours = 0, ink_reference = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::abs(int(ours[i]) - int(reference[i])));
    ink_ours += ours[i];
    ink_reference += reference[i];
  }
  EXPECT_LE(worst, pixel_tolerance);
  EXPECT_NEAR(ink_ours, ink_reference, ink_tolerance * ink_reference);
  EXPECT_GT(ink_reference, 0);
}

}  // namespace quon::text::testing
