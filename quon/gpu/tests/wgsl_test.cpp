// The WGSL declaration reader, with layouts checked against the WGSL memory layout rules.
#include "quon/gpu/wgsl.h"

#include <gmock/gmock.h>

namespace quon::gpu::wgsl {
namespace {

const char* const kModule = R"(
enable f16;
// Bindings of every kind, with a const as an index.
const GROUP: u32 = 1u;
struct Globals {
  viewport: vec2<f32>,
  pad: vec2<f32>,
  flags: vec4<f32>,
};
@group(0) @binding(0) var<uniform> g: Globals;
@group(0) @binding(1) var atlas: texture_2d<f32>;
@group(0) @binding(2) var images: texture_2d<u32>;
@group(0) @binding(3) var smp: sampler;
@group(GROUP) @binding(0) var<storage, read> nodes: array<SpringNode>;
@group(GROUP) @binding(1) var<storage, read_write> ids: array<u32>;
@group(2) @binding(0) var shadow: texture_depth_2d;
@group(2) @binding(1) var cmp: sampler_comparison;
@group(2) @binding(2) var out_image: texture_storage_2d<rgba8unorm, write>;
var<private> scratch: f32;
var<workgroup> tile: array<f32, 64>;

@id(7) override blur_radius: f32 = 3.5;
override enabled: bool = true;
override width: u32;
override threads = 8;

struct SpringTrack {
  abcd: vec4<f32>,
  rates: vec2<f32>,
  goal: f32,
  kind: u32,
  start: vec2<f32>,
  duration: f32,
  pad: f32,
};
struct SpringNode { x: SpringTrack, y: SpringTrack, opacity: SpringTrack };

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) p: vec2<f32>,
  @location(1) @interpolate(flat) kind: u32,
};

/* a comment /* nested */ still a comment */
@vertex fn vs(@builtin(vertex_index) v: u32) -> VsOut { var o: VsOut; { o.kind = v; } return o; }
@fragment fn fs(in: VsOut) -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
@compute @workgroup_size(threads, 4) fn blur(@builtin(global_invocation_id) id: vec3u) {}
fn helper(x: f32) -> f32 { return x * 2.0; }
)";

TEST(WgslReader, FindsEntryPointsWithTheirWorkgroupSizes) {
  auto d = read(kModule);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->entry_points.size(), 3u);
  EXPECT_EQ(d->entry("vs")->stage, Stage::Vertex);
  EXPECT_EQ(d->entry("fs")->stage, Stage::Fragment);
  EXPECT_EQ(d->entry("blur")->stage, Stage::Compute);
  EXPECT_EQ(d->entry("blur")->workgroup_size, (std::array<uint32_t, 3>{8, 4, 1}));
  EXPECT_EQ(d->entry("helper"), nullptr);
}

TEST(WgslReader, ReadsEveryKindOfBinding) {
  auto d = read(kModule);
  ASSERT_TRUE(d) << d.error().message();
  struct Expected {
    uint32_t group, binding;
    const char* name;
    BindingKind kind;
  } expected[] = {
      {0, 0, "g", BindingKind::Uniform},
      {0, 1, "atlas", BindingKind::Texture},
      {0, 2, "images", BindingKind::Texture},
      {0, 3, "smp", BindingKind::Sampler},
      {1, 0, "nodes", BindingKind::ReadOnlyStorage},
      {1, 1, "ids", BindingKind::Storage},
      {2, 0, "shadow", BindingKind::DepthTexture},
      {2, 1, "cmp", BindingKind::ComparisonSampler},
      {2, 2, "out_image", BindingKind::StorageTexture},
  };
  ASSERT_EQ(d->bindings.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Binding& b = d->bindings[i];
    EXPECT_EQ(b.group, expected[i].group) << b.name;
    EXPECT_EQ(b.binding, expected[i].binding) << b.name;
    EXPECT_EQ(b.name, expected[i].name);
    EXPECT_EQ(b.kind, expected[i].kind) << b.name;
  }
  EXPECT_EQ(d->bindings[2].type, "texture_2d<u32>");
}

TEST(WgslReader, ReadsOverridesWithIdsAndDefaults) {
  auto d = read(kModule);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->overrides.size(), 4u);
  EXPECT_EQ(d->overrides[0].name, "blur_radius");
  EXPECT_EQ(d->overrides[0].id, 7u);
  EXPECT_EQ(d->overrides[0].default_value, 3.5);
  EXPECT_EQ(d->overrides[1].default_value, 1.0);
  EXPECT_EQ(d->overrides[2].default_value, std::nullopt);
  EXPECT_EQ(d->overrides[2].type, "u32");
  EXPECT_EQ(d->overrides[3].default_value, 8.0);
}

TEST(WgslReader, LaysOutStructsAsHostShareableMemory) {
  auto d = read(kModule);
  ASSERT_TRUE(d) << d.error().message();
  const Struct* track = d->find_struct("SpringTrack");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->size, 48u);
  std::vector<uint32_t> offsets;
  for (const auto& m : track->members)
    offsets.push_back(m.offset);
  EXPECT_THAT(offsets, ::testing::ElementsAre(0, 16, 24, 28, 32, 40, 44));
  // SpringNode uses SpringTrack, declared before it; Globals is 32 bytes.
  EXPECT_EQ(d->find_struct("SpringNode")->size, 144u);
  EXPECT_EQ(d->find_struct("SpringNode")->members[2].offset, 96u);
  EXPECT_EQ(d->find_struct("Globals")->size, 32u);
  const Struct* out = d->find_struct("VsOut");
  EXPECT_EQ(out->members[0].builtin, "position");
  EXPECT_EQ(out->members[1].location, 0u);
  EXPECT_TRUE(out->members[2].flat);
  EXPECT_FALSE(out->members[1].flat);
}

TEST(WgslReader, TypeLayoutsFollowTheAlignmentTable) {
  // Sizes and alignments from WGSL's alignment and size table.
  Declarations none;
  struct Case {
    const char* type;
    uint32_t size, align;
  } cases[] = {
      {"f32", 4, 4},
      {"f16", 2, 2},
      {"vec2<f32>", 8, 8},
      {"vec3<f32>", 12, 16},
      {"vec4f", 16, 16},
      {"vec3h", 6, 8},
      {"mat3x3<f32>", 48, 16},
      {"mat4x4f", 64, 16},
      {"mat2x2<f32>", 16, 8},
      {"array<vec3<f32>, 4>", 64, 16},
      {"array<f32, 3>", 12, 4},
      {"array<u32>", 4, 4},
      {"atomic<u32>", 4, 4},
  };
  for (const auto& c : cases) {
    auto l = type_layout(c.type, none);
    ASSERT_TRUE(l) << c.type;
    EXPECT_EQ(l->size, c.size) << c.type;
    EXPECT_EQ(l->align, c.align) << c.type;
  }
  EXPECT_FALSE(type_layout("texture_2d<f32>", none));
}

TEST(WgslReader, HonoursAlignAndSizeAttributesAndLaterStructs) {
  auto d = read(R"(
struct A { a: f32, @align(16) b: f32, @size(20) c: vec2<f32>, d: B };
struct B { x: vec3<f32>, y: f32 };
)");
  ASSERT_TRUE(d) << d.error().message();
  const Struct* a = d->find_struct("A");
  std::vector<uint32_t> offsets;
  for (const auto& m : a->members)
    offsets.push_back(m.offset);
  EXPECT_THAT(offsets, ::testing::ElementsAre(0, 16, 24, 48));
  EXPECT_EQ(a->size, 64u);
  EXPECT_EQ(d->find_struct("B")->members[1].offset, 12u) << "f32 packs after vec3";
}

TEST(WgslReader, NamesTheLineOfWhatItCannotRead) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"struct A { a: f32 }\n@group(0) var<uniform> u: A;", "line 2: a resource without @binding"},
      {"\n\nlet x = 3;", "line 3: an unknown declaration \"let\""},
      {"@compute fn main() {}", "line 1: compute entry point main without @workgroup_size"},
      {"fn f() { return 1;", "line 1: an unclosed block"},
      {"/* open", "line 1: an unclosed comment"},
      {"struct S { a: mystery }", "struct S: member a of unknown type mystery"},
  };
  for (const auto& c : cases) {
    auto d = read(c.source);
    ASSERT_FALSE(d) << c.source;
    EXPECT_EQ(d.error().message(), c.message);
  }
}

// Inputs that once hung, overflowed the stack, converted numbers beyond 32 bits or wrapped a
// struct's layout: each ends with a message and nothing else.
TEST(WgslReader, RefusesUnclosedArgumentsCyclesAndNumbersBeyond32Bits) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"@a(}", "line 1: expected \")\", found \"}\""},
      {"@a(x, ]", "line 1: expected \")\", found \"]\""},
      {"fn f() -> @location(0}) f32 {}", "line 1: expected \")\", found \"}\""},
      {"@a(", "line 1: an unclosed attribute"},
      {"@group(1e10) @binding(0) var<uniform> u: f32;",
       "line 1: @group(1e10) is not a whole number from 0 to 4294967295"},
      {"@group(0) @binding(-1) var<uniform> u: f32;",
       "line 1: @binding(-1) is not a whole number from 0 to 4294967295"},
      {"const G = 4294967296;\n@group(G) @binding(0) var<uniform> u: f32;",
       "line 2: @group(G) is not a whole number from 0 to 4294967295"},
      {"@group(0.5) @binding(0) var<uniform> u: f32;",
       "line 1: @group(0.5) is not a whole number from 0 to 4294967295"},
      {"struct S {\n  @location(-1) a: f32\n}",
       "line 2: @location(-1) is not a whole number from 0 to 4294967295"},
      {"@id(-1) override o: f32;", "line 1: @id(-1) is not a whole number from 0 to 4294967295"},
      {"@compute @workgroup_size(5e9) fn c() {}",
       "entry point c: a workgroup size \"5e9\" that is not a whole number from 1 to 4294967295"},
      {"@compute @workgroup_size(8, nan) fn c() {}",
       "entry point c: a workgroup size \"nan\" that is not a whole number from 1 to 4294967295"},
      {"struct S { m: array<f32, 1e10> }",
       "struct S: member m of type array<f32, 1e10> is larger than 4294967295 bytes"},
      {"struct S { m: array<vec4f, 300000000> }",
       "struct S: member m of type array<vec4f, 300000000> is larger than 4294967295 bytes"},
      {"struct S { @align(-4) a: f32 }",
       "struct S: member a: @align(-4) is not a whole number from 1 to 4294967295"},
      {"struct S { @size(1e12) a: f32 }",
       "struct S: member a: @size(1e12) is not a whole number from 0 to 4294967295"},
      {"struct S { @size(4294967295) a: f32, b: f32 }", "struct S: larger than 4294967295 bytes"},
      {"struct S { @size(4294967290) a: f32, @align(16) b: f32 }",
       "struct S: larger than 4294967295 bytes"},
      {"alias a = a; struct S { m: a }", "line 1: alias a refers to itself"},
      {"alias a = b;\nalias b = c;\nalias c = a;", "line 3: alias c refers to itself"},
      {"struct S { a: f32, s: S }", "struct S: contains itself"},
      {"struct A { x: f32, b: B }\nstruct B { a: array<A, 2> }", "struct A: contains itself"},
  };
  for (const auto& c : cases) {
    auto d = read(c.source);
    ASSERT_FALSE(d) << c.source;
    EXPECT_EQ(d.error().message(), c.message) << c.source;
  }
}

// Two structs of one name keep their own member attributes; the largest sizes that fit in 32
// bits are read as they are.
TEST(WgslReader, LaysOutRepeatedNamesAndSizesUpTo32Bits) {
  auto d = read(R"(
struct S { a: f32, @size(8) b: f32, @align(16) c: f32 }
struct S { @size(12) a: f32 }
struct Big { @size(4294967280) a: f32, b: f32 }
alias T = U;
alias U = f32;
struct V { @align(8) t: T }
@compute @workgroup_size(4294967295) fn c() {}
)");
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->structs.size(), 4u);
  EXPECT_EQ(d->structs[0].size, 32u);
  EXPECT_EQ(d->structs[0].members[2].offset, 16u);
  EXPECT_EQ(d->structs[1].size, 12u);
  EXPECT_EQ(d->structs[2].members[1].offset, 4294967280u);
  EXPECT_EQ(d->structs[2].size, 4294967284u);
  EXPECT_EQ(d->structs[3].size, 8u) << "an alias of an alias";
  EXPECT_EQ(d->entry("c")->workgroup_size[0], 4294967295u);
}

}  // namespace
}  // namespace quon::gpu::wgsl
