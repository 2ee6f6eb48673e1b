// The open browser laid out by the runtime in a 1000 × 700 window: where the sidebar's bars,
// list and footer, the dividers, the stage, the side column and the handles land. The expected
// rectangles are worked out by hand from the sizes the views give (bars of 38, 32 and 38
// points, rows of 24 and 28, paddings of 8 and 12, columns of 200 and 264, handles of 7).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>

#include "quon/playground/launch.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::playground {
namespace layout_test {
namespace {

struct Pad {};

struct SceneDef {
  std::string_view name;
  void (*apply)(Pad&) = nullptr;
};
const SceneDef kScenes[] = {{"Pads/One"}, {"Pads/Two"}};
struct PadApp {
  std::string_view title = "Pads";
  Pad (*init)() = [] { return Pad{}; };
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Pad&, element::el::tx::Tx&, double) = nullptr;
};

El pad_view(const Pad&, runtime::Cx&) {
  return el::col().key("pad").w_full().h_full();
}

TEST(PlaygroundLayout, TheOpenBrowserLandsWhereItsSizesSay) {
  runtime::Runtime<Pad> rt(Pad{}, pad_view, false, 1000, 700, 1);
  PlaygroundSpec<Pad> spec;
  spec.sizes = {{"Phone", 390, 844}};
  open_at_launch(rt, std::optional(std::move(spec)), PadApp{},
                 std::optional<std::optional<std::string>>(std::optional<std::string>()),
                 std::nullopt, false);
  for (int i = 0; i < 90; ++i)
    runtime::frame::run(rt, i / 60.0, 1.0 / 60);
  const auto rect = [&](std::string_view key) -> std::optional<std::array<float, 4>> {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key == key && i < rt.paint_state.presented_rects.size())
        return rt.paint_state.presented_rects[i];
    return std::nullopt;
  };
  // x, y, width, height; a negative entry is not checked (the width of a text).
  struct Case {
    const char* key;
    std::array<float, 4> want;
  };
  const Case cases[] = {
      {"playground", {0, 0, 1000, 700}},
      {"playground-back", {8, 7, -1, 24}},
      {"playground-list", {0, 70, 200, 700 - 38 - 32 - 38}},
      {"playground-rows", {8, 70, 184, -1}},
      {"playground-group-0", {8, 72, 184, 24}},  // top padding 2 for the first row
      {"playground-item-0", {8, 98, 184, 28}},
      {"playground-item-1", {8, 126, 184, 28}},
      {"playground-stage-controls", {0, 662, 200, 38}},
      {"playground-size", {8, 669, -1, 24}},
      {"playground-theme", {168, 669, 24, 24}},
      {"playground-reduce-motion", {142, 669, 24, 24}},
      {"playground-stage-1", {201, 0, 534, 700}},
      {"playground-side", {736, 0, 264, 700}},
      {"playground-title", {748, 12, 240, -1}},
      {"playground-triggers", {748, -1, 240, 4 + 28 + 4}},
      {"playground-trigger-r", {752, -1, 232, 28}},
      {"playground-sidebar-edge", {197, 0, 7, 700}},
      {"playground-side-edge", {732, 0, 7, 700}},
  };
  for (const Case& c : cases) {
    const auto got = rect(c.key);
    ASSERT_TRUE(got) << c.key;
    for (int k = 0; k < 4; ++k)
      if (c.want[k] >= 0) {
        EXPECT_FLOAT_EQ((*got)[k], c.want[k]) << c.key << " [" << k << "]";
      }
  }
  const auto field = rect("playground-filter");
  ASSERT_TRUE(field);
  EXPECT_FLOAT_EQ((*field)[0], 16) << "inside the filter's box";
  EXPECT_FLOAT_EQ((*field)[2], 200 - 16 - 16);
  const auto hint = rect("playground-hint");
  ASSERT_TRUE(hint);
  EXPECT_FLOAT_EQ((*hint)[1] + (*hint)[3], 700 - 12) << "the hint sits at the column's foot";
}

}  // namespace
}  // namespace layout_test
}  // namespace quon::playground
