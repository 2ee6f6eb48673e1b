// The built-in backend through the interface: maps, ordering, validation, failures.
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "os/softgpu/device.h"
#include "os/softgpu/shader.h"
#include "quon/gpu/backend.h"
#include "quon/gpu/tests/fixture.h"

namespace quon::gpu::testing {
namespace {

struct Builtin : GpuTest {
  std::vector<std::string> errors;
  Builtin() {
    device.set_uncaptured_error_handler([this](const Error& e) { errors.push_back(e.message()); });
  }
  CommandBuffer finish(const CommandEncoder& e) {
    auto cb = e.finish();
    EXPECT_TRUE(cb) << cb.error().message();
    return *cb;
  }
  void submit(const CommandEncoder& e) {
    CommandBuffer buffers[] = {finish(e)};
    EXPECT_TRUE(queue.submit(buffers));
  }
};

TEST_F(Builtin, QueueWritesLandBeforeTheNextSubmission) {
  Buffer a = buffer(16, BufferUsage::CopyDst | BufferUsage::CopySrc);
  Buffer b = buffer(16, BufferUsage::CopyDst | BufferUsage::MapRead);
  uint32_t words[4] = {1, 2, 3, 4};
  queue.write_buffer(a, 0, std::as_bytes(std::span(words)));
  auto e = device.create_command_encoder();
  e->copy_buffer_to_buffer(a, 0, b, 0, 16);
  submit(*e);
  MapStatus status = MapStatus::Error;
  b.map_async(MapMode::Read, 0, 16, [&](MapStatus s, const std::string&) { status = s; });
  EXPECT_EQ(b.map_state(), MapState::Pending);
  device.poll();
  ASSERT_EQ(status, MapStatus::Success);
  EXPECT_EQ(std::memcmp(b.mapped_range(0, 16).data(), words, 16), 0);
  EXPECT_TRUE(b.mapped_range(8, 16).empty()) << "beyond the mapped range";
  b.unmap();
  EXPECT_TRUE(b.mapped_range(0, 16).empty());
}

TEST_F(Builtin, QueueTextureWritesTakeAnyRowPitch) {
  // Queue writes need no 256-byte rows: 5 texels of rg8 (10 bytes) from 13-byte rows.
  Texture t = texture(8, 4, TextureFormat::Rg8Unorm, TextureUsage::CopyDst);
  std::vector<std::byte> data(3 + 13 * 3);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = std::byte(i);
  queue.write_texture({t, 0, {2, 1, 0}}, data, {3, 13, 0}, {5, 3, 1});
  device.poll();
  const auto* soft_t = builtin::soft_texture(t);
  for (uint32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(std::memcmp(soft_t->texel(0, 2, 1 + row, 0), data.data() + 3 + 13 * row, 10), 0)
        << row;
  }
  EXPECT_EQ(*soft_t->texel(0, 7, 1, 0), std::byte{0}) << "right of the region";
}

TEST_F(Builtin, MapsWaitForWorkInFlight) {
  soft().set_stepped(true);
  Buffer b = buffer(16, BufferUsage::CopyDst | BufferUsage::MapRead);
  auto e = device.create_command_encoder();
  e->clear_buffer(b);
  submit(*e);
  std::vector<MapStatus> seen;
  b.map_async(MapMode::Read, 0, 16, [&](MapStatus s, const std::string&) { seen.push_back(s); });
  device.poll();
  EXPECT_THAT(seen, ::testing::IsEmpty());
  soft().step();
  EXPECT_THAT(seen, ::testing::ElementsAre(MapStatus::Success));
}

TEST_F(Builtin, UnmappingAPendingMapAbortsIt) {
  soft().set_stepped(true);
  Buffer b = buffer(16, BufferUsage::CopyDst | BufferUsage::MapRead);
  auto e = device.create_command_encoder();
  e->clear_buffer(b);
  submit(*e);
  std::vector<MapStatus> seen;
  b.map_async(MapMode::Read, 0, 16, [&](MapStatus s, const std::string&) { seen.push_back(s); });
  b.unmap();
  soft().step_all();
  EXPECT_THAT(seen, ::testing::ElementsAre(MapStatus::Aborted));
  EXPECT_EQ(b.map_state(), MapState::Unmapped);
}

TEST_F(Builtin, RefusedMapsReportTheirReason) {
  Buffer b = buffer(16, BufferUsage::CopyDst);
  std::string message;
  MapStatus status = MapStatus::Success;
  b.map_async(MapMode::Read, 0, 16, [&](MapStatus s, const std::string& m) {
    status = s;
    message = m;
  });
  device.poll();
  EXPECT_EQ(status, MapStatus::Error);
  EXPECT_EQ(message, "buffer \"test\" lacks the usage to be mapped for reading");
}

TEST_F(Builtin, AFailedCommandBufferFailsItsMapsAndIsReported) {
  Buffer b = buffer(256, BufferUsage::CopyDst | BufferUsage::MapRead);
  auto e = device.create_command_encoder();
  e->clear_buffer(b);
  std::vector<std::string> results;
  e->map_buffer_on_submit(b, MapMode::Read, 0, 256, [&](MapStatus s, const std::string& m) {
    results.push_back(s == MapStatus::Error ? m : "mapped");
  });
  soft().fail_next_submission("the command buffer faulted");
  submit(*e);
  device.poll();
  EXPECT_THAT(results, ::testing::ElementsAre("the command buffer faulted"));
  EXPECT_THAT(errors, ::testing::ElementsAre("the command buffer faulted"));
  EXPECT_EQ(b.map_state(), MapState::Unmapped);
}

TEST_F(Builtin, DeviceLossReachesTheLostCallbackAndMaps) {
  soft().set_stepped(true);
  std::string lost;
  device.set_device_lost_callback([&](const std::string& reason) { lost = reason; });
  Buffer b = buffer(256, BufferUsage::CopyDst | BufferUsage::MapRead);
  auto e = device.create_command_encoder();
  e->clear_buffer(b);
  submit(*e);
  MapStatus status = MapStatus::Success;
  b.map_async(MapMode::Read, 0, 256, [&](MapStatus s, const std::string&) { status = s; });
  soft().lose("the GPU was reset");
  EXPECT_EQ(lost, "the GPU was reset");
  EXPECT_EQ(status, MapStatus::DeviceLost);
  EXPECT_THAT(errors, ::testing::IsEmpty()) << "loss goes to the lost callback only";
}

TEST_F(Builtin, OutOfMemoryOnCreationIsAnError) {
  soft().fail_next_allocations(1);
  auto b = device.create_buffer({"instances", 1024, BufferUsage::Vertex});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "buffer \"instances\": out of memory");
  EXPECT_TRUE(device.create_buffer({"instances", 1024, BufferUsage::Vertex}));
}

TEST_F(Builtin, EncodersReportTheFirstMisuseFromFinish) {
  Buffer src = buffer(1024, BufferUsage::CopySrc);
  Buffer dst = buffer(1024, BufferUsage::CopyDst);
  Texture t = texture(8, 8, TextureFormat::Rgba8Unorm,
                      TextureUsage::CopyDst | TextureUsage::RenderAttachment);
  struct Case {
    const char* name;
    std::function<void(const CommandEncoder&)> record;
    const char* message;
  } cases[] = {
      {"unaligned copy", [&](auto& e) { e.copy_buffer_to_buffer(src, 2, dst, 0, 4); },
       "a buffer copy not aligned to 4 bytes (encoder \"e\")"},
      {"missing usage", [&](auto& e) { e.copy_buffer_to_buffer(dst, 0, src, 0, 4); },
       "a copy from a buffer without copy-source usage (encoder \"e\")"},
      {"row pitch",
       [&](auto& e) {
         e.copy_buffer_to_texture({src, {0, 32, 0}}, {t}, {8, 8, 1});
       },
       "32 bytes per row is not a multiple of 256 (encoder \"e\")"},
      {"draw without pipeline",
       [&](auto& e) {
         auto pass = e.begin_render_pass({"p", {{*t.create_view()}}});
         pass.draw(3);
       },
       "a draw without a pipeline (encoder \"e\")"},
      {"pass left open",
       [&](auto& e) {
         static std::optional<RenderPassEncoder> open;
         open.emplace(e.begin_render_pass({"p", {{*t.create_view()}}}));
       },
       "finish while a pass is open (encoder \"e\")"},
  };
  for (auto& c : cases) {
    auto e = device.create_command_encoder({"e"});
    c.record(*e);
    auto cb = e->finish();
    ASSERT_FALSE(cb) << c.name;
    EXPECT_EQ(cb.error().message(), c.message) << c.name;
  }
}

TEST_F(Builtin, PipelinesNeedAPortedEntryPoint) {
  ShaderModule m =
      module("@vertex fn nowhere() -> @builtin(position) vec4f { return vec4f(); }", "unported");
  RenderPipelineDescriptor d;
  d.vertex = {m, "nowhere"};
  auto p = device.create_render_pipeline(d);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "shader module \"unported\" has no ported entry point \"nowhere\" of that stage");
}

TEST(BuiltinDevice, HasTheFeaturesRequestedNotEveryFeatureOfTheAdapter) {
  struct Case {
    Features requested;
    bool timestamps;
  };
  for (const Case c : {Case{Features::None, false}, Case{Features::Immediates, false},
                       Case{Features::TimestampQuery, true},
                       Case{Features::TimestampQuery | Features::Immediates, true}}) {
    auto instance = builtin::create_instance({1});
    auto adapter = instance.request_adapter();
    ASSERT_TRUE(adapter);
    auto pair = adapter->request_device({"d", c.requested, {}});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first.features(), c.requested);
    auto set = pair->first.create_query_set({"times", QueryType::Timestamp, 2});
    const bool made = set.has_value();
    EXPECT_EQ(made, c.timestamps) << static_cast<uint32_t>(c.requested);
  }
}

TEST_F(Builtin, PassTimestampsResolveIntoABuffer) {
  uint64_t now = 5000;
  soft().set_clock([&] { return now += 250; });
  auto set = device.create_query_set({"times", QueryType::Timestamp, 2});
  ASSERT_TRUE(set);
  Buffer resolved = buffer(256, BufferUsage::QueryResolve | BufferUsage::CopySrc);
  Buffer out = buffer(256, BufferUsage::CopyDst | BufferUsage::MapRead);
  Texture t = texture(4, 4, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment);
  auto e = device.create_command_encoder();
  e->begin_render_pass({"p", {{*t.create_view()}}, PassTimestampWrites{*set, 0, 1}}).end();
  e->resolve_query_set(*set, 0, 2, resolved, 0);
  e->copy_buffer_to_buffer(resolved, 0, out, 0, 16);
  submit(*e);
  out.map_async(MapMode::Read, 0, 16, [](MapStatus, const std::string&) {});
  device.poll(true);
  uint64_t times[2];
  std::memcpy(times, out.mapped_range(0, 16).data(), 16);
  EXPECT_EQ(times[0], 5250u);
  EXPECT_EQ(times[1], 5500u);
}

const char* const kDoubleWgsl = R"(
override scale: f32 = 2.0;
@group(0) @binding(0) var<storage, read_write> values: array<f32>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  values[id.x] = values[id.x] * scale;
}
)";

TEST_F(Builtin, ComputeDispatchWithADerivedLayoutAndAnOverride) {
  os::softgpu::register_entry(kDoubleWgsl, "main",
                              os::softgpu::ComputeEntry{[](const os::softgpu::Bindings& b,
                                                           const os::softgpu::Workgroup& wg) {
                                auto bytes = b.storage(0, 0);
                                float scale = static_cast<float>(b.constant("scale", 2.0));
                                for (uint32_t i = 0; i < wg.size[0]; ++i) {
                                  size_t index = size_t{wg.id[0]} * wg.size[0] + i;
                                  if (index * 4 >= bytes.size()) return;
                                  float v;
                                  std::memcpy(&v, bytes.data() + index * 4, 4);
                                  v *= scale;
                                  std::memcpy(bytes.data() + index * 4, &v, 4);
                                }
                              }});
  ShaderModule m = module(kDoubleWgsl, "double");
  auto p = device.create_compute_pipeline({"double", {}, m, "main", {{"scale", 3.0}}});
  ASSERT_TRUE(p) << p.error().message();
  Buffer values =
      buffer(4 * 100, BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc);
  std::vector<float> in(100);
  for (int i = 0; i < 100; ++i)
    in[i] = float(i);
  queue.write_buffer(values, 0, std::as_bytes(std::span(in)));
  auto group = device.create_bind_group(
      {"values", *p->get_bind_group_layout(0), {{0, BufferBinding{values}}}});
  ASSERT_TRUE(group) << group.error().message();
  auto e = device.create_command_encoder();
  {
    auto pass = e->begin_compute_pass();
    pass.set_pipeline(*p);
    pass.set_bind_group(0, *group);
    pass.dispatch_workgroups(2);
  }
  submit(*e);
  const auto* soft_values = builtin::soft_buffer(values);
  for (int i = 0; i < 100; ++i) {
    float v;
    std::memcpy(&v, soft_values->bytes().data() + 4 * i, 4);
    ASSERT_EQ(v, 3.0f * i) << i;
  }
  auto bad = device.create_compute_pipeline({"double", {}, m, "main", {{"speed", 1.0}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "shader module \"double\" has no override \"speed\"");
}

TEST_F(Builtin, SurfacesHandOverEachPresentedTexture) {
  std::vector<Texture> shown;
  auto surface = instance.create_surface({[&](const Texture& t) { shown.push_back(t); }});
  ASSERT_TRUE(surface);
  ASSERT_FALSE(surface->get_current_texture()) << "not configured yet";
  ASSERT_TRUE(surface->configure(
      {device, TextureFormat::Bgra8Unorm, TextureUsage::RenderAttachment, 32, 16}));
  auto frame = surface->get_current_texture();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->texture.width(), 32u);
  surface->present();
  ASSERT_EQ(shown.size(), 1u) << "its work was done: handed over by the present itself";
  EXPECT_TRUE(shown[0] == frame->texture);
  EXPECT_FALSE(surface->get_current_texture()->texture == frame->texture) << "the next in the ring";

  // Work in flight: the texture waits for it, and a poll after it hands the texture over.
  soft().set_stepped(true);
  auto e = device.create_command_encoder();
  ASSERT_TRUE(e);
  submit(*e);
  surface->present();
  device.poll();
  EXPECT_EQ(shown.size(), 1u) << "drawn by work still in flight";
  soft().step_all();
  device.poll();
  EXPECT_EQ(shown.size(), 2u);
  soft().set_stepped(false);
}

// A present says what changed since the present before only where that is all it can differ
// by: not on the first present, nor after a texture drawn and not shown, nor when not told.
TEST_F(Builtin, SurfacesTellWhatChangedSinceTheTexturePresentedBefore) {
  using Changed = std::optional<std::array<uint32_t, 4>>;
  std::vector<Changed> told;
  SurfaceTarget target;
  target.present_changed = [&](const Texture&, Changed c) { told.push_back(c); };
  auto surface = instance.create_surface(std::move(target));
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->configure(
      {device, TextureFormat::Bgra8Unorm, TextureUsage::RenderAttachment, 32, 16}));
  const std::array<uint32_t, 4> box{3, 4, 5, 6};
  const auto frame = [&](bool tell) {
    ASSERT_TRUE(surface->get_current_texture());
    if (tell) surface->set_changed(box);
    surface->present();
  };
  frame(true);  // nothing was shown before it
  frame(true);
  frame(false);
  // Drawn, given back, and drawn again: the target never showed the first drawing.
  ASSERT_TRUE(surface->get_current_texture());
  surface->set_changed(box);
  surface->discard();
  frame(true);
  frame(true);
  // A new configuration starts over.
  ASSERT_TRUE(surface->configure(
      {device, TextureFormat::Bgra8Unorm, TextureUsage::RenderAttachment, 32, 16}));
  frame(true);
  EXPECT_EQ(told, (std::vector<Changed>{std::nullopt, box, std::nullopt, std::nullopt, box,
                                        std::nullopt}));

  // A frame whose work fails is not shown, and the present after it may differ anywhere.
  told.clear();
  soft().set_stepped(true);
  ASSERT_TRUE(surface->get_current_texture());
  surface->set_changed(box);
  auto e = device.create_command_encoder();
  ASSERT_TRUE(e);
  soft().fail_next_submission("the command buffer faulted");
  submit(*e);
  surface->present();
  soft().step_all();
  device.poll();
  soft().set_stepped(false);
  EXPECT_TRUE(told.empty());
  frame(true);
  frame(true);
  EXPECT_EQ(told, (std::vector<Changed>{std::nullopt, box}));
}

// Another thread polling the device (as the video completion thread does) cannot take a
// presented texture's hand-over: once the presenting thread's poll finds the queue empty, the
// window has the texture.
TEST_F(Builtin, APresentedTextureIsHandedOverBeforeThePresentingThreadsPollEnds) {
  std::atomic<int> shown{0};
  auto surface = instance.create_surface({[&](const Texture&) {
    for (int k = 0; k < 200; ++k)
      std::this_thread::yield();
    ++shown;
  }});
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->configure(
      {device, TextureFormat::Bgra8Unorm, TextureUsage::RenderAttachment, 32, 16}));
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load()) {
      device.poll();
      std::this_thread::yield();
    }
  });
  int late = 0;
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(surface->get_current_texture());
    auto e = device.create_command_encoder();
    ASSERT_TRUE(e);
    submit(*e);
    surface->present();
    if (device.poll() && shown.load() != i) ++late;
  }
  stop = true;
  poller.join();
  EXPECT_EQ(late, 0);
}

const char* const kSampledWgsl = R"(
@group(0) @binding(0) var tex: texture_2d<f32>;
@group(0) @binding(1) var smp: sampler;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  return vec4f(f32(i & 1u) * 4.0 - 1.0, f32(i >> 1u) * 4.0 - 1.0, 0.0, 1.0);
}
@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
  return textureSampleLevel(tex, smp, p.xy / 8.0, 0.0);
}
)";

TEST_F(Builtin, SamplesABoundTextureThroughADerivedLayout) {
  namespace sg = os::softgpu;
  sg::register_entry(
      kSampledWgsl, "vs",
      sg::VertexEntry{[](const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
        out.position = {float(in.vertex_index & 1u) * 4 - 1, float(in.vertex_index >> 1u) * 4 - 1,
                        0, 1};
      }});
  sg::register_entry(kSampledWgsl, "fs",
                     sg::FragmentEntry{[](const sg::Bindings& b, const sg::FragmentInput& in,
                                          sg::FragmentOutput& out) {
                       out.color[0] = sg::sample(b.texture(0, 0), b.sampler(0, 1),
                                                 {in.position.x / 8, in.position.y / 8});
                       return true;
                     }});
  // A 2x2 texture of 0, 1 over 2, 3, stretched over 8x8 pixels with linear filtering.
  Texture source =
      texture(2, 2, TextureFormat::R32Float, TextureUsage::TextureBinding | TextureUsage::CopyDst);
  float texels[4] = {0, 1, 2, 3};
  queue.write_texture({source}, std::as_bytes(std::span(texels)), {0, 8, 2}, {2, 2, 1});
  Texture target = texture(8, 8, TextureFormat::R32Float, TextureUsage::RenderAttachment);
  ShaderModule m = module(kSampledWgsl, "sampled");
  RenderPipelineDescriptor d;
  d.vertex = {m, "vs"};
  d.fragment = FragmentState{m, "fs", {}, {{TextureFormat::R32Float}}};
  auto p = device.create_render_pipeline(d);
  ASSERT_TRUE(p) << p.error().message();
  SamplerDescriptor linear;
  linear.mag_filter = FilterMode::Linear;
  auto group =
      device.create_bind_group({"sampled",
                                *p->get_bind_group_layout(0),
                                {{0, *source.create_view()}, {1, *device.create_sampler(linear)}}});
  ASSERT_TRUE(group) << group.error().message();
  auto e = device.create_command_encoder();
  {
    auto pass = e->begin_render_pass({"p", {{*target.create_view()}}});
    pass.set_pipeline(*p);
    pass.set_bind_group(0, *group);
    pass.draw(3);
  }
  submit(*e);
  const auto* out = builtin::soft_texture(target);
  EXPECT_EQ(out->load(0, 0, 0).x, 0.0f) << "clamped to the first texel";
  EXPECT_EQ(out->load(0, 7, 0).x, 1.0f);
  EXPECT_EQ(out->load(0, 7, 7).x, 3.0f);
  // Pixel (3, 3) samples 0.375 of the way from texel centre 0 to 1 in both directions.
  EXPECT_FLOAT_EQ(out->load(0, 3, 3).x,
                  0.625f * 0.375f * 1 + 0.375f * 0.625f * 2 + 0.375f * 0.375f * 3);
}

TEST_F(Builtin, IndirectDrawsReadTheirArgumentsWhenThePassRuns) {
  soft().set_stepped(true);
  Texture direct = texture(32, 32, TextureFormat::Rgba8Unorm,
                           TextureUsage::RenderAttachment | TextureUsage::CopySrc);
  Texture indirect = texture(32, 32, TextureFormat::Rgba8Unorm,
                             TextureUsage::RenderAttachment | TextureUsage::CopySrc);
  ShaderModule m = module(kTriangleWgsl);
  RenderPipelineDescriptor d;
  d.vertex = {m, "vs"};
  d.fragment = FragmentState{m, "fs", {}, {{TextureFormat::Rgba8Unorm}}};
  auto p = device.create_render_pipeline(d);
  ASSERT_TRUE(p) << p.error().message();
  Buffer args = buffer(16, BufferUsage::Indirect | BufferUsage::CopyDst);
  auto e = device.create_command_encoder();
  {
    auto pass = e->begin_render_pass({"direct", {{*direct.create_view()}}});
    pass.set_pipeline(*p);
    pass.draw(3);
  }
  {
    auto pass = e->begin_render_pass({"indirect", {{*indirect.create_view()}}});
    pass.set_pipeline(*p);
    pass.draw_indirect(args, 0);
  }
  submit(*e);
  // Written straight into the buffer's memory after submission, before the GPU runs the pass.
  uint32_t counts[4] = {3, 1, 0, 0};
  std::memcpy(builtin::soft_buffer(args)->bytes().data(), counts, sizeof counts);
  soft().step_all();
  soft().set_stepped(false);
  Image a = read_back(direct), b = read_back(indirect);
  EXPECT_TRUE(a.rgba == b.rgba);
  EXPECT_NE(b.rgba[16 * 32 * 4 + 16 * 4 + 3], 0) << "the triangle was drawn";
}

TEST_F(Builtin, RefusesWhatTheSoftGpuDoesNotDraw) {
  Texture t = texture(4, 4, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment);
  Texture depth = texture(4, 4, TextureFormat::Depth32Float, TextureUsage::RenderAttachment);
  auto e = device.create_command_encoder({"e"});
  RenderPassDescriptor d{"p", {{*t.create_view()}}};
  d.depth_stencil_attachment = RenderPassDepthStencilAttachment{*depth.create_view()};
  e->begin_render_pass(d).end();
  auto cb = e->finish();
  ASSERT_FALSE(cb);
  EXPECT_EQ(cb.error().message(),
            "a depth-stencil attachment, which the soft GPU does not draw (encoder \"e\")");
}

TEST_F(Builtin, LayoutsBeyondTheDevicesLimitsAreErrors) {
  // Its binding-array and acceleration-structure limits are 0; external textures need a
  // feature it lacks. Each is an error value, not a stop.
  const std::pair<BindGroupLayoutEntry, std::string> cases[] = {
      {{0, ShaderStage::Fragment, TextureBindingLayout{}, 4},
       "bind group layout \"l\" binding 0: binding arrays are beyond the device's limits"},
      {{1, ShaderStage::Compute, AccelerationStructureBindingLayout{}},
       "bind group layout \"l\" binding 1: acceleration structures are beyond the device's "
       "limits"},
      {{2, ShaderStage::Fragment, ExternalTextureBindingLayout{}},
       "bind group layout \"l\" binding 2: external textures need a feature the device lacks"},
  };
  for (const auto& [entry, message] : cases) {
    auto l = device.create_bind_group_layout(
        {"l", {{7, ShaderStage::Fragment, StorageTextureBindingLayout{}}, entry}});
    ASSERT_FALSE(l) << message;
    EXPECT_EQ(l.error().message(), message);
  }
  EXPECT_TRUE(device.create_bind_group_layout(
      {"l",
       {{0, ShaderStage::Compute, StorageTextureBindingLayout{StorageTextureAccess::ReadOnly}}}}));
}

struct Foreign : backend::Buffer {
  static inline const backend::TypeId kType{"foreign buffer"};
  const backend::TypeId& type() const override { return kType; }
  BufferDescriptor d;
  const BufferDescriptor& descriptor() const override { return d; }
  MapState map_state() const override { return MapState::Unmapped; }
  void map_async(MapMode, uint64_t, uint64_t, MapCallback) override {}
  std::span<std::byte> mapped_range(uint64_t, uint64_t) override { return {}; }
  void unmap() override {}
  void destroy() override {}
};

TEST_F(Builtin, AnotherBackendsObjectIsAFatalMistake) {
  Buffer foreign(std::make_shared<Foreign>());
  Buffer mine = buffer(16, BufferUsage::CopyDst);
  EXPECT_DEATH(
      {
        auto e = device.create_command_encoder();
        e->copy_buffer_to_buffer(foreign, 0, mine, 0, 4);
      },
      "^a soft buffer\n$");
}

}  // namespace
}  // namespace quon::gpu::testing
