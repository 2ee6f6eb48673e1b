// The playground at a runtime's creation: the environment switch, and the search for an element
// on the stage after the first frame opened it.
#include "quon/playground/launch.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quon/runtime/frame/frame.h"

namespace quon::playground {
namespace launch_test {
namespace {

struct Pad {
  int presses = 0;
};

struct SceneDef {
  std::string_view name;
  void (*apply)(Pad&) = nullptr;
};
const SceneDef kScenes[] = {{"Pads/One", nullptr}};

struct PadApp {
  std::string_view title = "Pads";
  Pad (*init)() = [] { return Pad{}; };
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Pad&, element::el::tx::Tx&, double) = nullptr;
};

El pad_view(const Pad&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(el::row().key("pad").size(40, 40));
}

TEST(PlaygroundLaunch, OnlyExactlyZeroHides) {
  const std::pair<const char*, bool> cases[] = {{"0", true},   {"off", false}, {"false", false},
                                                {"no", false}, {"00", false},  {"", false}};
  for (const auto& [value, hidden] : cases) {
    setenv("QUON_PLAYGROUND", value, 1);
    EXPECT_EQ(hidden_by_env(), hidden) << value;
  }
  unsetenv("QUON_PLAYGROUND");
  EXPECT_FALSE(hidden_by_env());
}

TEST(PlaygroundLaunch, TheStageElementIsFoundByKeyOrPathOnTheStageOnly) {
  runtime::Runtime<Pad> rt(Pad{}, pad_view, true, 400, 300, 1);
  PlaygroundSpec<Pad> spec;
  spec.enabled = false;
  open_at_launch(rt, std::optional(std::move(spec)), PadApp{},
                 std::optional<std::optional<std::string>>(std::optional<std::string>()),
                 std::nullopt, false);
  EXPECT_EQ(rt.playground, nullptr) << "a disabled spec makes none";

  open_at_launch(rt, std::optional(PlaygroundSpec<Pad>{}), PadApp{},
                 std::optional<std::optional<std::string>>(std::optional<std::string>()),
                 std::nullopt, false);
  ASSERT_NE(rt.playground, nullptr);
  runtime::frame::run(rt, 0, 1.0 / 60);
  const auto path_of = [&](std::string_view key) -> std::string {
    for (const runtime::Node& n : rt.nodes)
      if (n.key == key) return n.key_path;
    return "";
  };
  ASSERT_FALSE(path_of("pad").empty()) << "the scene is on the stage";
  const std::optional<uint32_t> by_key = testing::stage_element(rt, "pad");
  ASSERT_TRUE(by_key);
  EXPECT_EQ(rt.nodes[*by_key].key, "pad");
  EXPECT_EQ(testing::stage_element(rt, path_of("pad")), by_key);
  EXPECT_TRUE(testing::stage_element(rt, "root")) << "the scene's root lies on the stage";
  EXPECT_EQ(testing::stage_element(rt, "playground-open"), std::nullopt) << "above the stage";
  EXPECT_EQ(testing::stage_element(rt, "nothing"), std::nullopt);
}

}  // namespace
}  // namespace launch_test
}  // namespace quon::playground
