// The uber pipeline on the own Metal backend: taken from the embedded library unless
// QUON_DISABLE_METALLIB asks for WGSL, and drawing the same pixels either way.
#include <cstdlib>
#include <set>

#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/shader.h"
#include "quon/render/testing/fixture.h"
#include "quon/render/uber_library.h"

namespace quon::render::testing {
namespace {

// Rounded boxes, a shadow, a ring and a gradient over each other, with edges at fractions of
// a pixel so that coverage maths shows in the comparison.
std::vector<Instance> scene() {
  std::vector<Instance> out;
  for (float kind : {0.f, 3.f, 4.f, 1.f, 0.f}) {
    Instance r = record(kind);
    float i = float(out.size());
    r.rect = {4.3f + 9 * i, 5.6f + 5 * i, 30.5f, 22.25f};
    r.radii = {6, 2, 9.5f, 0};
    r.fill = {0.2f + 0.15f * i, 0.1f, 0.7f - 0.1f * i, 1};
    r.params[2] = 3 + i;
    out.push_back(r);
  }
  return out;
}

class MetalLibrary : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("QUON_DISABLE_METALLIB");
    gpu::metal::install_builtin_library(nullptr);
  }
  static Image draw() {
    RenderContext ctx(gpu::metal::create_instance(), gpu::TextureFormat::Bgra8Unorm);
    EXPECT_TRUE(gpu::metal::metal_device(ctx.device));
    built_in = ctx.renderer->uber_built_in();
    return ctx.render(scene(), 72, 56, {0.95f, 0.95f, 0.9f, 1});
  }
  static inline bool built_in = false;
};

TEST_F(MetalLibrary, TheEmbeddedLibraryWasMadeFromThisUberSource) {
  // A null library means tools/uber_library was not rerun after the uber source changed.
  auto library = uber_library();
  ASSERT_TRUE(library);
  EXPECT_EQ(library->functions.size(), 2u);
  EXPECT_EQ(library->modules.size(), 1u);
}

TEST_F(MetalLibrary, TheVariableChoosesBetweenLibraryAndWgslWithTheSamePixels) {
  struct Case {
    const char* value;  // nullptr: unset
    bool from_library;
  };
  const Case cases[] = {{nullptr, true}, {"0", true},     {"no", true},    {"false", true},
                        {"1", false},    {"true", false}, {"TRUE", false}, {"yes", false}};
  unsetenv("QUON_DISABLE_METALLIB");
  gpu::metal::install_builtin_library(nullptr);
  const Image reference = draw();
  ASSERT_TRUE(built_in) << "the renderer did not install the library itself";
  std::set<uint32_t> colours;
  for (size_t i = 0; i < reference.rgba.size(); i += 4)
    colours.insert(reference.rgba[i] | reference.rgba[i + 1] << 8 | reference.rgba[i + 2] << 16);
  ASSERT_GT(colours.size(), 20u) << "the scene draws shapes with antialiased edges";
  RenderContext soft;
  EXPECT_FALSE(soft.renderer->uber_built_in()) << "the generic backend has no library";
  const Image generic = soft.render(scene(), 72, 56, {0.95f, 0.95f, 0.9f, 1});
  EXPECT_EQ(reference.rgba, generic.rgba) << "the generic backend draws the same frame";
  for (const Case& c : cases) {
    if (c.value)
      setenv("QUON_DISABLE_METALLIB", c.value, 1);
    else
      unsetenv("QUON_DISABLE_METALLIB");
    const Image got = draw();
    EXPECT_EQ(built_in, c.from_library) << (c.value ? c.value : "unset");
    EXPECT_EQ(got.rgba, reference.rgba) << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace quon::render::testing
