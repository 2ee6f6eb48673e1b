// The backdrop blur through the whole renderer: the pyramid blurs what was drawn behind each
// record inside its rounded rectangle, edges repeat rather than darken, and a caller's pass
// skips the records.
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

Instance rect(float x, float y, float w, float h, std::array<float, 4> colour) {
  Instance r = record(0);
  r.rect = {x, y, w, h};
  r.fill = colour;
  r.params[2] = 0.5f;
  return r;
}

Instance backdrop(float x, float y, float w, float h, float radius, float corner) {
  Instance r = record(13);
  r.rect = {x, y, w, h};
  r.radii = {corner, corner, corner, corner};
  r.fill = {0, 0, 0, 1};
  r.params = {radius, 13, 0, 1};
  return r;
}

// Stripes and a bright bar, so the blur's reach is easy to see.
std::vector<Instance> scene(uint32_t w, uint32_t h) {
  std::vector<Instance> list{rect(0, 0, float(w), float(h), {0.9f, 0.9f, 0.85f, 1})};
  for (uint32_t x = 0; x < w; x += 16)
    list.push_back(rect(float(x), 0, 8, float(h), {0.1f, 0.2f, 0.6f, 1}));
  list.push_back(rect(0, 50, float(w), 10, {0.9f, 0.2f, 0.1f, 1}));
  return list;
}

TEST(BackdropPictures, RecordsBlurWhatLiesBehindThem) {
  RenderContext t;
  auto list = scene(200, 120);
  list.push_back(backdrop(20, 20, 70, 60, 3, 12));
  list.push_back(backdrop(110, 30, 80, 70, 12, 20));
  list.push_back(backdrop(0, 90, 60, 30, 30, 0));      // touches the window's corner
  list.push_back(rect(60, 96, 20, 10, {0, 0, 0, 1}));  // drawn after: stays sharp
  auto image = t.render_into_texture(list, 200, 120);
  expect_golden(image, "backdrop_blur_records");
}

TEST(BackdropPictures, ACallersPassSkipsTheRecords) {
  RenderContext blurred, plain;
  auto list = scene(64, 64);
  auto with = list;
  with.push_back(backdrop(8, 8, 40, 40, 8, 4));
  // Through draw(view) the frame's own pass cannot copy its target: the record is skipped.
  EXPECT_EQ(plain.render(list, 64, 64, {0, 0, 0, 1}).rgba,
            blurred.render(with, 64, 64, {0, 0, 0, 1}).rgba);
}

}  // namespace
}  // namespace quon::render::testing
