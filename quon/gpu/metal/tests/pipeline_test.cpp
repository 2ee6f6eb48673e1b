// Shader modules, the binding model, pipelines and passes of the own backend: slot assignment,
// function keys against the built-in library, capture files, compute dispatches, renames seen
// by later draws, and the refusals with their messages.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "os/softgpu/shader.h"
#include "quon/gpu/metal/encode.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/pipeline.h"

namespace quon::gpu::metal {
namespace {

namespace sg = os::softgpu;

const char* const kScaleWgsl = R"(
@group(0) @binding(0) var<storage, read_write> data: array<f32>;
@group(0) @binding(1) var<uniform> scale: vec4<f32>;

@compute @workgroup_size(4)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x < arrayLength(&data)) {
    data[id.x] = data[id.x] * scale.x;
  }
}
)";

const char* const kGapWgsl = R"(
@group(0) @binding(0) var<storage, read_write> a: array<u32>;
@group(2) @binding(3) var<uniform> b: vec4<f32>;

@compute @workgroup_size(1)
fn noop() {}
)";

const char* const kFillWgsl = R"(
struct Paint {
  color: vec4<f32>,
};
@group(0) @binding(0) var<uniform> paint: Paint;

@vertex
fn vs(@builtin(vertex_index) v: u32) -> @builtin(position) vec4<f32> {
  let c = vec2(f32(v & 1u), f32(v >> 1u));
  return vec4(c * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
  return paint.color;
}

@fragment
fn fs_other() -> @location(0) vec4<f32> {
  return vec4(1.0);
}
)";

const char* const kStorageTexturesWgsl = R"(
@group(0) @binding(0) var src: texture_storage_2d<r32float, read>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var both: texture_storage_2d<r32float, read_write>;

@compute @workgroup_size(1)
fn touch() {
  let v = textureLoad(src, vec2<i32>(0));
  textureStore(dst, vec2<i32>(0), vec4(v.x));
  textureStore(both, vec2<i32>(0), textureLoad(both, vec2<i32>(0)));
}
)";

// The message a refusal stops with, as a death test's pattern.
std::string refusal(const std::string& thing) {
  return "^Quon's Metal backend doesn't support " + thing +
         "; draw with the soft GPU instead: App::gpu_backend\\(GpuBackend::Soft\\) or "
         "QUON_GPU_BACKEND=soft\n";
}

void register_ports() {
  sg::register_entry(kScaleWgsl, "main",
                     sg::ComputeEntry{[](const sg::Bindings& b, const sg::Workgroup& w) {
                                        auto data = b.storage(0, 0);
                                        float scale = b.uniform<sg::Vec4>(0, 1).x;
                                        size_t n = data.size() / 4;
                                        for (uint32_t i = 0; i < w.size[0]; ++i) {
                                          size_t at = size_t{w.id[0]} * w.size[0] + i;
                                          if (at >= n) continue;
                                          float v;
                                          std::memcpy(&v, data.data() + at * 4, 4);
                                          v *= scale;
                                          std::memcpy(data.data() + at * 4, &v, 4);
                                        }
                                      },
                                      {1, 1, 1}});
  sg::register_entry(kStorageTexturesWgsl, "touch",
                     sg::ComputeEntry{[](const sg::Bindings&, const sg::Workgroup&) {}});
  sg::register_entry(kGapWgsl, "noop",
                     sg::ComputeEntry{[](const sg::Bindings&, const sg::Workgroup&) {}});
  sg::register_entry(
      kFillWgsl, "vs",
      sg::VertexEntry{[](const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
                        float x = float(in.vertex_index & 1u);
                        float y = float(in.vertex_index >> 1u);
                        out.position = {x * 2 - 1, y * 2 - 1, 0, 1};
                      },
                      0, 0});
  sg::register_entry(kFillWgsl, "fs",
                     sg::FragmentEntry{[](const sg::Bindings& b, const sg::FragmentInput&,
                                          sg::FragmentOutput& out) {
                       out.color[0] = b.uniform<sg::Vec4>(0, 0);
                       return true;
                     }});
  sg::register_entry(
      kFillWgsl, "fs_other",
      sg::FragmentEntry{[](const sg::Bindings&, const sg::FragmentInput&, sg::FragmentOutput& out) {
        out.color[0] = {1, 1, 1, 1};
        return true;
      }});
}

struct Pipelines : ::testing::Test {
  std::shared_ptr<sg::Device> soft = std::make_shared<sg::Device>(1);
  std::shared_ptr<os::metal::Device> metal = os::metal::Device::create({}, soft);
  std::vector<std::shared_ptr<os::metal::Device>> saved = os::metal::copy_all_devices();
  Device device;
  Queue queue;

  void SetUp() override {
    register_ports();
    os::metal::set_system_devices({metal});
    std::tie(device, queue) = *create_instance().request_adapter()->request_device();
  }
  void TearDown() override {
    soft->set_stepped(false);
    install_builtin_library(nullptr);
    os::metal::set_system_devices(saved);
  }

  ShaderModule module(const char* wgsl) { return *device.create_shader_module({"test", wgsl}); }
  BindGroupLayout group_layout(std::vector<BindGroupLayoutEntry> entries) {
    return *device.create_bind_group_layout({"test", std::move(entries)});
  }
  PipelineLayout layout(std::vector<BindGroupLayout> groups, uint32_t immediates = 0) {
    return *device.create_pipeline_layout({"test", std::move(groups), immediates});
  }
  static const MetalPipelineLayout& slots(const PipelineLayout& l) {
    return backend::as<MetalPipelineLayout>(l.impl(), "a Metal pipeline layout");
  }
  Buffer buffer(uint64_t size) { return *device.create_buffer({"test", size}); }
  std::vector<float> read_floats(const Buffer& b) {
    device.poll(true);
    auto bytes = b.mapped_range(0, b.size());
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }
  void submit(CommandEncoder& encoder) {
    CommandBuffer buffers[] = {*encoder.finish()};
    ASSERT_TRUE(queue.submit(buffers));
  }

  BindGroupLayout scale_group_layout() {
    return group_layout(
        {{0, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Storage}},
         {1, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Uniform}}});
  }
  RenderPipeline fill_pipeline(const PipelineLayout& l, const char* fragment = "fs") {
    RenderPipelineDescriptor d;
    d.label = "fill";
    d.layout = l;
    d.vertex = {module(kFillWgsl), "vs"};
    d.primitive.topology = PrimitiveTopology::TriangleStrip;
    d.fragment = FragmentState{module(kFillWgsl), fragment, {}, {{TextureFormat::Rgba8Unorm}}};
    return *device.create_render_pipeline(d);
  }
};

TEST_F(Pipelines, LayoutsCountEachStagesBuffersTexturesAndSamplersApart) {
  // Immediates take buffer 0 of every stage; the uniform follows in both stages it is seen in.
  auto with_immediates = layout(
      {group_layout({{0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{}}})},
      64);
  const auto& a = slots(with_immediates);
  for (StageIndex s : {StageIndex::Vertex, StageIndex::Fragment}) {
    EXPECT_EQ(a.stage(s).immediates, std::optional<uint8_t>(0));
    EXPECT_EQ(a.stage(s).targets.at({0, 0}), (Target{Space::Buffer, 1, false}));
    EXPECT_FALSE(a.stage(s).sizes) << "only uniform buffers: no sizes buffer";
  }

  // Two groups of a texture and a sampler: group 1 starts at texture 1 and sampler 1.
  auto pair = [&] {
    return group_layout({{0, ShaderStage::Fragment, TextureBindingLayout{}},
                         {1, ShaderStage::Fragment, SamplerBindingLayout{}}});
  };
  auto two = layout({pair(), pair()});
  const auto& b = slots(two);
  auto fragment = static_cast<size_t>(StageIndex::Fragment);
  EXPECT_EQ(b.bases[1].base[fragment][static_cast<size_t>(Space::Texture)], 1);
  EXPECT_EQ(b.bases[1].base[fragment][static_cast<size_t>(Space::Sampler)], 1);
  EXPECT_EQ(b.stage(StageIndex::Fragment).targets.at({1, 1}), (Target{Space::Sampler, 1, false}));

  // Entries listed as 3, 0, 1 take indices in binding order; compute-only ones use no vertex
  // index; a read-write storage buffer is writable and brings a sizes buffer.
  auto mixed = layout({group_layout(
      {{3, ShaderStage::Vertex, BufferBindingLayout{}},
       {0, ShaderStage::Vertex, BufferBindingLayout{BufferBindingType::Storage}},
       {1, ShaderStage::Compute, BufferBindingLayout{}},
       {2, ShaderStage::Vertex, BufferBindingLayout{BufferBindingType::ReadOnlyStorage}}})});
  const auto& c = slots(mixed);
  const auto& v = c.stage(StageIndex::Vertex).targets;
  EXPECT_EQ(v.at({0, 0}), (Target{Space::Buffer, 0, true}));
  EXPECT_EQ(v.at({0, 2}), (Target{Space::Buffer, 1, false}));
  EXPECT_EQ(v.at({0, 3}), (Target{Space::Buffer, 2, false}));
  EXPECT_FALSE(v.contains({0, 1}));
  EXPECT_EQ(c.stage(StageIndex::Vertex).sizes, std::optional<uint8_t>(3));
  EXPECT_EQ(c.stage(StageIndex::Compute).targets.at({0, 1}), (Target{Space::Buffer, 0, false}));
  EXPECT_FALSE(c.stage(StageIndex::Compute).sizes);
}

TEST_F(Pipelines, ADerivedComputeLayoutHasEveryGroupUpToTheHighestWithGapsEmpty) {
  ComputePipelineDescriptor d;
  d.module = module(kGapWgsl);
  auto pipeline = *device.create_compute_pipeline(d);
  const auto& p = backend::as<MetalComputePipeline>(pipeline.impl(), "a Metal compute pipeline");
  ASSERT_EQ(p.layout->groups.size(), 3u);
  EXPECT_EQ(p.layout->groups[0]->entries.size(), 1u);
  EXPECT_TRUE(p.layout->groups[1]->entries.empty());
  ASSERT_EQ(p.layout->groups[2]->entries.size(), 1u);
  EXPECT_EQ(p.layout->groups[2]->entries[0].binding, 3u);
  EXPECT_EQ(p.function.sizes, (std::vector<SizeBinding>{{0, 0}}));
  EXPECT_TRUE(pipeline.get_bind_group_layout(1));
}

TEST_F(Pipelines, StorageTexturesAreWritableUnlessReadOnly) {
  using A = StorageTextureAccess;
  for (auto [access, writable] : {std::pair{A::WriteOnly, true}, std::pair{A::ReadOnly, false},
                                  std::pair{A::ReadWrite, true}}) {
    auto l =
        layout({group_layout({{0, ShaderStage::Fragment,
                               StorageTextureBindingLayout{access, TextureFormat::R32Float}}})});
    EXPECT_EQ(slots(l).stage(StageIndex::Fragment).targets.at({0, 0}),
              (Target{Space::Texture, 0, writable}))
        << static_cast<int>(access);
  }

  // A layout derived from the shader takes each texture's access and format from its type.
  ComputePipelineDescriptor d;
  d.module = module(kStorageTexturesWgsl);
  auto pipeline = *device.create_compute_pipeline(d);
  const auto& p = backend::as<MetalComputePipeline>(pipeline.impl(), "a Metal compute pipeline");
  const auto& targets = p.layout->stage(StageIndex::Compute).targets;
  EXPECT_EQ(targets.at({0, 0}), (Target{Space::Texture, 0, false})) << "read";
  EXPECT_EQ(targets.at({0, 1}), (Target{Space::Texture, 1, true})) << "write";
  EXPECT_EQ(targets.at({0, 2}), (Target{Space::Texture, 2, true})) << "read_write";
  const auto& entries = p.layout->groups[0]->entries;
  ASSERT_EQ(entries.size(), 3u);
  auto storage = [&](size_t i) { return std::get<StorageTextureBindingLayout>(entries[i].type); };
  EXPECT_EQ(storage(0).access, A::ReadOnly);
  EXPECT_EQ(storage(0).format, TextureFormat::R32Float);
  EXPECT_EQ(storage(1).access, A::WriteOnly);
  EXPECT_EQ(storage(1).format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(storage(2).access, A::ReadWrite);
}

TEST_F(Pipelines, VertexBuffersSitAtTheTopOfTheBufferTableAndMasksAreReversed) {
  RenderPipelineDescriptor d;
  d.layout = layout({group_layout({{0, ShaderStage::Fragment, BufferBindingLayout{}}})});
  d.vertex = {module(kFillWgsl),
              "vs",
              {},
              {{16, VertexStepMode::Vertex, {{VertexFormat::Float32x4, 0, 0}}},
               {0,
                VertexStepMode::Instance,
                {{VertexFormat::Float32x2, 0, 1}, {VertexFormat::Float32, 8, 2}}}}};
  d.fragment = FragmentState{module(kFillWgsl), "fs", {}, {{TextureFormat::Bgra8Unorm}}};
  auto pipeline = *device.create_render_pipeline(d);
  const auto& p = backend::as<MetalRenderPipeline>(pipeline.impl(), "a Metal render pipeline");
  EXPECT_EQ(p.raw->vertex_buffer_indices(), (std::vector<uint32_t>{30, 29}));
  // Stride 0 becomes a constant step: every instance reads the first element.
  const auto& soft_buffers = p.raw->soft().buffers;
  ASSERT_EQ(soft_buffers.size(), 2u);
  EXPECT_EQ(soft_buffers[1].stride, 0u);

  struct Case {
    uint8_t webgpu, metal;
  };
  for (Case c : {Case{1, 8}, Case{2, 4}, Case{4, 2}, Case{8, 1}, Case{0xf, 0xf}, Case{5, 10}})
    EXPECT_EQ(metal_write_mask(c.webgpu), c.metal) << int(c.webgpu);
}

TEST_F(Pipelines, ComputeDispatchesScaleAStorageBufferReadingItsBoundSize) {
  auto l = layout({scale_group_layout()});
  ComputePipelineDescriptor d;
  d.layout = l;
  d.module = module(kScaleWgsl);
  auto pipeline = *device.create_compute_pipeline(d);
  const auto& p = backend::as<MetalComputePipeline>(pipeline.impl(), "a Metal compute pipeline");
  EXPECT_EQ(p.workgroup, (std::array<uint32_t, 3>{4, 1, 1})) << "the entry point's own size";
  EXPECT_EQ(slots(l).stage(StageIndex::Compute).sizes, std::optional<uint8_t>(2));
  EXPECT_EQ(p.function.sizes, (std::vector<SizeBinding>{{0, 0}}));

  std::vector<float> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Buffer data = buffer(values.size() * 4);
  queue.write_buffer(data, 0, std::as_bytes(std::span(values)));
  Buffer scale = buffer(16);
  float three[4] = {3, 0, 0, 0};
  queue.write_buffer(scale, 0, std::as_bytes(std::span(three)));
  // Only the first eight values are bound: the dispatch covers them and no more.
  auto group =
      *device.create_bind_group({"scale",
                                 *pipeline.get_bind_group_layout(0),
                                 {{0, BufferBinding{data, 0, 32}}, {1, BufferBinding{scale}}}});
  const auto& g = backend::as<MetalBindGroup>(group.impl(), "a Metal bind group");
  EXPECT_EQ(g.storage_sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 32}}));

  auto encoder = *device.create_command_encoder();
  {
    auto pass = encoder.begin_compute_pass();
    pass.set_bind_group(0, group);
    pass.dispatch_workgroups(0);  // nothing
    pass.set_pipeline(pipeline);
    pass.dispatch_workgroups(2);
  }
  submit(encoder);
  EXPECT_EQ(read_floats(data), (std::vector<float>{3, 6, 9, 12, 15, 18, 21, 24, 9, 10}));
}

TEST_F(Pipelines, ABufferRenamedBetweenFramesIsReadAnewWhileTheOldFrameKeepsItsBytes) {
  soft->set_stepped(true);
  auto l = layout({group_layout({{0, ShaderStage::Fragment, BufferBindingLayout{}}})});
  auto pipeline = fill_pipeline(l);
  Buffer paint = buffer(16);
  float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  queue.write_buffer(paint, 0, std::as_bytes(std::span(red)));
  auto group = *device.create_bind_group(
      {"paint", *pipeline.get_bind_group_layout(0), {{0, BufferBinding{paint}}}});
  auto frame = [&](const Texture& target) {
    auto encoder = *device.create_command_encoder();
    {
      auto pass = encoder.begin_render_pass(
          {"frame", {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {}}}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(4);
    }
    submit(encoder);
  };
  auto target = [&] {
    return *device.create_texture({"target",
                                   {2, 2, 1},
                                   1,
                                   1,
                                   TextureFormat::Rgba8Unorm,
                                   TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  };
  Texture first = target(), second = target();
  frame(first);  // held in flight
  uint64_t renames_before = renames();
  queue.write_buffer(paint, 0, std::as_bytes(std::span(blue)));
  EXPECT_EQ(renames(), renames_before + 1) << "the busy buffer took another backing store";
  frame(second);
  soft->step_all();

  auto pixel = [&](const Texture& t) {
    Buffer out = buffer(256);
    auto encoder = *device.create_command_encoder();
    encoder.copy_texture_to_buffer({t}, {out, {0, 256, 0}}, {1, 1, 1});
    submit(encoder);
    soft->step_all();
    device.poll(true);
    auto bytes = out.mapped_range(0, 4);
    return std::vector<uint8_t>{
        std::to_integer<uint8_t>(bytes[0]), std::to_integer<uint8_t>(bytes[1]),
        std::to_integer<uint8_t>(bytes[2]), std::to_integer<uint8_t>(bytes[3])};
  };
  EXPECT_EQ(pixel(first), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(second), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(Pipelines, WhatAPassUsedIsReleasedOnlyAfterItsCommandBufferCompleted) {
  soft->set_stepped(true);
  auto shared = shared_of(device);
  std::weak_ptr<backend::BindGroup> group_alive;
  std::weak_ptr<backend::RenderPipeline> pipeline_alive;
  {
    auto l = layout({group_layout({{0, ShaderStage::Fragment, BufferBindingLayout{}}})});
    auto pipeline = fill_pipeline(l);
    Buffer paint = buffer(16);
    auto group = *device.create_bind_group(
        {"paint", *pipeline.get_bind_group_layout(0), {{0, BufferBinding{paint}}}});
    group_alive = group.shared();
    pipeline_alive = pipeline.shared();
    auto target = *device.create_texture(
        {"target", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment});
    auto encoder = *device.create_command_encoder();
    {
      auto pass = encoder.begin_render_pass({"p", {{*target.create_view()}}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(4);
    }
    EXPECT_EQ(shared->recording.load(), 1);
    submit(encoder);
    EXPECT_EQ(shared->recording.load(), 0);
  }
  device.poll();
  EXPECT_FALSE(group_alive.expired()) << "the GPU has not run the pass yet";
  EXPECT_FALSE(pipeline_alive.expired());
  soft->step_all();
  device.poll();
  EXPECT_TRUE(group_alive.expired());
  EXPECT_TRUE(pipeline_alive.expired());
  EXPECT_EQ(shared->bind_groups.load(), 0);

  // An encoder dropped unfinished gives back its count of recording encoders.
  {
    auto encoder = *device.create_command_encoder();
    encoder.clear_buffer(buffer(8));
    EXPECT_EQ(shared->recording.load(), 1);
  }
  EXPECT_EQ(shared->recording.load(), 0);
}

TEST_F(Pipelines, BuiltInFunctionsHitByKeyWithoutParsingAndOtherMapsMiss) {
  auto l = layout({scale_group_layout()});
  auto probe = module(kScaleWgsl);
  const auto& m = backend::as<MetalShaderModule>(probe.impl(), "a Metal shader module");
  std::vector<ConstantEntry> none;
  StageRequest request{&m, "main", wgsl::Stage::Compute, &none,
                       &slots(l).stage(StageIndex::Compute)};
  std::string key = function_key(request);
  EXPECT_EQ(key.size(), 33u);
  EXPECT_EQ(key[0], 'k');
  auto t = translate(request, {3, 0});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->function.name, "main_") << "a name Metal reserves";

  auto library = std::make_shared<BuiltinLibrary>();
  library->modules = {base::hex(m.hash, 32)};
  library->functions = {{key, "mbuiltin::main_", t->sizes, t->workgroup}};
  t->function.name = "mbuiltin::main_";
  library->library = {t->source, {t->function}};
  install_builtin_library(library);

  auto built_in = module(kScaleWgsl);
  const auto& b = backend::as<MetalShaderModule>(built_in.impl(), "a Metal shader module");
  EXPECT_FALSE(b.parsed()) << "a built-in module waits until a function misses";

  // Another layout object with the same entries gives the same key: a hit.
  ComputePipelineDescriptor d;
  d.module = built_in;
  d.entry_point = "main";
  d.layout = layout({scale_group_layout()});
  auto hit = *device.create_compute_pipeline(d);
  const auto& h = backend::as<MetalComputePipeline>(hit.impl(), "a Metal compute pipeline");
  EXPECT_EQ(h.function.function->source().name, "mbuiltin::main_");
  EXPECT_FALSE(b.parsed());

  // Immediates move every buffer up by one: another binding map, another key.
  d.layout = layout({scale_group_layout()}, 16);
  auto miss = *device.create_compute_pipeline(d);
  const auto& x = backend::as<MetalComputePipeline>(miss.impl(), "a Metal compute pipeline");
  EXPECT_EQ(x.function.function->source().name, "main_");
  EXPECT_TRUE(b.parsed());
}

TEST_F(Pipelines, CaptureWritesTheSourceTheRowAndTheWgslOfEachTranslation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dir = std::filesystem::temp_directory_path() / "quon_metal_capture_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The variable is read once per process: the capture runs in a fresh one.
  EXPECT_EXIT(
      {
        setenv("QUON_METAL_CAPTURE", dir.c_str(), 1);
        ComputePipelineDescriptor d;
        d.module = module(kScaleWgsl);
        d.layout = layout({scale_group_layout()});
        device.create_compute_pipeline(d);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> metal, rows, sources;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (e.path().extension() == ".metal") metal.push_back(name);
    if (e.path().extension() == ".row") rows.push_back(name);
    if (e.path().extension() == ".source") sources.push_back(name);
  }
  ASSERT_EQ(metal.size(), 1u);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], base::hex(base::blake3(kScaleWgsl), 32) + ".source");
  std::string ns = metal[0].substr(0, metal[0].size() - 6);
  std::ifstream metal_file(dir / metal[0]), row_file(dir / rows[0]);
  std::string metal_text((std::istreambuf_iterator<char>(metal_file)), {});
  std::string row((std::istreambuf_iterator<char>(row_file)), {});
  EXPECT_NE(metal_text.find("namespace " + ns + " {\n"), std::string::npos);
  EXPECT_LT(metal_text.rfind("#include"), metal_text.find("namespace"));
  std::string key = rows[0].substr(0, rows[0].size() - 4);
  EXPECT_EQ(row, "{\"" + key + "\", \"" + ns + "::main_\", {{0, 0}}, {4, 1, 1}},\n");
  std::filesystem::remove_all(dir);
}

TEST_F(Pipelines, PassTimestampsAreSampledAroundTheirPassesAndResolvedIntoAPinnedBuffer) {
  uint64_t now = 0;
  soft->set_clock([&] { return now += 100; });
  auto queries = *device.create_query_set({"times", QueryType::Timestamp, 4});
  Buffer times = buffer(32);
  auto target = *device.create_texture(
      {"target", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment});

  auto encoder = *device.create_command_encoder();
  { auto pass = encoder.begin_compute_pass({"c", PassTimestampWrites{queries, 0, 1}}); }
  {
    RenderPassDescriptor r{"r", {{*target.create_view()}}, PassTimestampWrites{queries, {}, 2}};
    auto pass = encoder.begin_render_pass(r);
  }
  encoder.resolve_query_set(queries, 0, 4, times, 0);
  submit(encoder);
  device.poll(true);
  auto bytes = times.mapped_range(0, 32);
  std::vector<uint64_t> values(4);
  std::memcpy(values.data(), bytes.data(), 32);
  // Compute start and end, no render start, render end; the fourth query was never written.
  EXPECT_EQ(values, (std::vector<uint64_t>{100, 200, 300, 0}));
  const auto& raw = backend::as<MetalBuffer>(times.impl(), "a Metal buffer");
  EXPECT_TRUE(raw.store->pinned) << "a resolve destination goes through the GPU from now on";
}

using PipelinesDeath = Pipelines;

TEST_F(PipelinesDeath, PipelineMistakesStopWithTheirMessages) {
  ComputePipelineDescriptor c;
  c.module = module(kScaleWgsl);
  c.entry_point = "absent";
  EXPECT_DEATH(device.create_compute_pipeline(c), "^compute pipeline: no entry point absent\n");
  RenderPipelineDescriptor r;
  r.vertex = {module(kFillWgsl), "vs"};
  r.fragment = FragmentState{module(kFillWgsl), "", {}, {{TextureFormat::Rgba8Unorm}}};
  EXPECT_DEATH(device.create_render_pipeline(r), "^pipeline: no single Fragment entry point\n");
  r.fragment->entry_point = "fs";
  r.fragment->targets.resize(5);
  EXPECT_DEATH(device.create_render_pipeline(r),
               "^Quon's Metal backend doesn't support more than four color targets; draw with");
  r.fragment->targets.resize(4);
  auto four = device.create_render_pipeline(r);
  ASSERT_TRUE(four);
  EXPECT_DEATH(four->get_bind_group_layout(4), "^no bind group 4 in the pipeline's layout\n");
  EXPECT_DEATH(device.create_query_set({"o", QueryType::Occlusion, 1}),
               "^Quon's Metal backend doesn't support occlusion queries; draw with");
  auto l = group_layout({{0, ShaderStage::Fragment, BufferBindingLayout{}}});
  EXPECT_DEATH(device.create_bind_group({"empty", l, {}}),
               "^a bind group entry for every layout entry\n");
}

TEST_F(PipelinesDeath, EntriesWithoutAMetalBindingStopWithTheRefusal) {
  // Arrays stop when their group layout is made; the unbound types when a pipeline layout or
  // a bind group would give them an index.
  struct Case {
    BindGroupLayoutEntry entry;
    std::string thing;
    bool at_group_layout;
  };
  const Case cases[] = {
      {{0, ShaderStage::Fragment, TextureBindingLayout{}, 4}, "binding arrays", true},
      {{1, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Storage}, 1},
       "binding arrays",
       true},
      {{2, ShaderStage::Compute, AccelerationStructureBindingLayout{}},
       "binding 2 \\(acceleration structure\\)",
       false},
      {{0, ShaderStage::Fragment, ExternalTextureBindingLayout{}},
       "binding 0 \\(external texture\\)",
       false},
      {{3, ShaderStage::None, ExternalTextureBindingLayout{}},
       "binding 3 \\(external texture\\)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thing);
    if (c.at_group_layout) {
      EXPECT_DEATH(group_layout({c.entry}), refusal(c.thing));
      continue;
    }
    auto l = group_layout({{7, ShaderStage::Fragment, BufferBindingLayout{}}, c.entry});
    EXPECT_DEATH(layout({l}), refusal(c.thing));
    EXPECT_DEATH(device.create_bind_group({"g", l, {}}), refusal(c.thing));
  }
}

TEST_F(PipelinesDeath, RefusedOperationsAndInputsStopBeforeRecording) {
  auto target = *device.create_texture(
      {"target", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment});
  auto view = *target.create_view();
  auto l = layout({group_layout({{0, ShaderStage::Fragment, BufferBindingLayout{}}})});
  auto pipeline = fill_pipeline(l);
  Buffer b = buffer(16);
  auto group =
      *device.create_bind_group({"g", *pipeline.get_bind_group_layout(0), {{0, BufferBinding{b}}}});
  auto render = [&](auto&& body) {
    auto encoder = *device.create_command_encoder();
    auto pass = encoder.begin_render_pass({"p", {{view, {}, LoadOp::Clear, StoreOp::Store, {}}}});
    body(pass);
  };
  auto compute = [&](auto&& body) {
    auto encoder = *device.create_command_encoder();
    auto pass = encoder.begin_compute_pass();
    body(pass);
  };
  EXPECT_DEATH(render([&](RenderPassEncoder& p) { p.draw_indirect(b, 0); }),
               refusal("indirect draws"));
  EXPECT_DEATH(render([&](RenderPassEncoder& p) { p.draw_indexed_indirect(b, 0); }),
               refusal("indirect draws"));
  EXPECT_DEATH(render([&](RenderPassEncoder& p) { p.set_bind_group(8, group); }),
               refusal("bind group 8"));
  EXPECT_DEATH(render([&](RenderPassEncoder& p) { p.begin_occlusion_query(0); }),
               refusal("occlusion queries"));
  EXPECT_DEATH(compute([&](ComputePassEncoder& p) { p.dispatch_workgroups_indirect(b, 0); }),
               refusal("indirect dispatches"));
  EXPECT_DEATH(compute([&](ComputePassEncoder& p) { p.set_bind_group(9, group); }),
               refusal("bind group 9"));
  auto queries = *device.create_query_set({"t", QueryType::Timestamp, 2});
  EXPECT_DEATH(render([&](RenderPassEncoder& p) { p.write_timestamp(queries, 0); }),
               refusal("timestamps"));
  EXPECT_DEATH(compute([&](ComputePassEncoder& p) { p.write_timestamp(queries, 0); }),
               refusal("timestamps inside passes"));
  EXPECT_DEATH((*device.create_command_encoder()).write_timestamp(queries, 0),
               refusal("timestamps between passes"));

  auto encoder = *device.create_command_encoder();
  RenderPassDescriptor five{"five", std::vector<RenderPassColorAttachment>(5, {view})};
  EXPECT_DEATH(encoder.begin_render_pass(five), refusal("more than four color attachments"));
  RenderPassDescriptor depth{"depth", {{view}}, {}, RenderPassDepthStencilAttachment{view}};
  EXPECT_DEATH(encoder.begin_render_pass(depth), refusal("depth and stencil"));
  RenderPassDescriptor resolve{"resolve", {{view, view}}};
  EXPECT_DEATH(encoder.begin_render_pass(resolve), refusal("multisample resolves"));
  const auto& rec = backend::as<MetalEncoder>(encoder.impl(), "a Metal encoder");
  EXPECT_FALSE(rec.buffer) << "a refused pass records nothing";
}

}  // namespace
}  // namespace quon::gpu::metal
