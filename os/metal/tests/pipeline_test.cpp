// Libraries, pipeline states and the render and compute encoders' argument tables.
#include <cstring>

#include <gtest/gtest.h>

#include "os/metal/encoder.h"

namespace os::metal {
namespace {

namespace sg = softgpu;

constexpr const char* kQuadWgsl = "// a test quad: vertices from buffer 30, colour from buffer 0\n";
constexpr const char* kScaleWgsl = "// a test kernel: values[i] *= scale\n";

// A quad from two float2 corners in vertex buffer slot 0 (Metal index 30), one colour
// uniform at (0, 0) read by the fragment function.
void register_ports() {
  sg::register_entry(
      kQuadWgsl, "vs",
      sg::VertexEntry{[](const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
        sg::Vec4 p = in.f(0);
        out.position = {p.x, p.y, 0, 1};
      }});
  sg::register_entry(kQuadWgsl, "fs",
                     sg::FragmentEntry{[](const sg::Bindings& b, const sg::FragmentInput&,
                                          sg::FragmentOutput& out) {
                       out.color[0] = b.uniform<sg::Vec4>(0, 0);
                       return true;
                     }});
  sg::register_entry(kScaleWgsl, "main",
                     sg::ComputeEntry{[](const sg::Bindings& b, const sg::Workgroup& wg) {
                                        auto values = b.storage(0, 0);
                                        auto scale = b.uniform<float>(0, 1);
                                        size_t i = wg.id[0];
                                        float v;
                                        std::memcpy(&v, values.data() + i * 4, 4);
                                        v *= scale;
                                        std::memcpy(values.data() + i * 4, &v, 4);
                                      },
                                      {1, 1, 1}});
}

std::shared_ptr<Library> quad_library() {
  register_ports();
  uint64_t quad = sg::module_identity(kQuadWgsl);
  auto library = Library::create(
      {"// translated",
       {{"vs", FunctionType::Vertex, quad, "vs", {}},
        {"fs", FunctionType::Fragment, quad, "fs", {{ArgumentKind::Buffer, 0, 0, 0}}}}});
  EXPECT_TRUE(library) << library.error();
  return *library;
}

TEST(Library, FunctionsResolveToTheirPortsAndMissingPortsFailCompilation) {
  auto library = quad_library();
  EXPECT_TRUE(library->new_function_with_name("vs"));
  EXPECT_FALSE(library->new_function_with_name("nope"));
  auto bad = Library::create(
      {"", {{"f", FunctionType::Fragment, sg::module_identity(kQuadWgsl), "vs", {}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "function f: no ported entry point vs") << "a vertex port is no fragment";
}

TEST(RenderEncoder, DrawsThroughTheArgumentTablesIntoTheAttachment) {
  auto device = Device::create({}, std::make_shared<sg::Device>(1));
  auto queue = device->new_command_queue();
  auto library = quad_library();
  RenderPipelineDescriptor desc;
  desc.vertex_function = library->new_function_with_name("vs");
  desc.fragment_function = library->new_function_with_name("fs");
  desc.color_attachments[0].pixel_format = PixelFormat::Rgba8Unorm;
  desc.color_attachments[0].write_mask = 8 | 1;  // red and alpha in Metal's bit order
  VertexDescriptor vd;
  vd.layouts[30] = {8, VertexStepFunction::PerVertex, 1};
  vd.attributes[0] = {sg::VertexFormat::Float32x2, 0, 30};
  desc.vertex_descriptor = vd;
  auto state = new_render_pipeline_state(*device, desc);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->soft().targets[0].write_mask, 1 | 8) << "red and alpha, soft order";

  TextureDescriptor td;
  td.width = td.height = 4;
  td.usage = kTextureUsageRenderTarget;
  auto target = device->new_texture(td);
  float corners[] = {-1, -1, 3, -1, -1, 3};
  auto vertices = device->new_buffer_with_bytes(std::as_bytes(std::span(corners)));
  float colour[] = {1, 1, 1, 0.5f};

  auto cb = queue->command_buffer();
  auto e = RenderCommandEncoder::begin(
      cb, {{{target, LoadAction::Clear, StoreAction::Store, {0, 0, 1, 1}}}});
  e->set_render_pipeline_state(*state);
  e->set_vertex_buffer(*vertices, 0, 30);
  e->set_fragment_bytes(std::as_bytes(std::span(colour)), 0);
  e->draw_primitives(PrimitiveType::Triangle, 0, 3, 1, 0);
  e->end_encoding();
  cb->commit();
  ASSERT_EQ(cb->status(), CommandBufferStatus::Completed) << cb->error().value_or("");
  const std::byte* px = target->raw()->texel(0, 2, 2, 0);
  EXPECT_EQ(std::to_integer<int>(px[0]), 255) << "red written";
  EXPECT_EQ(std::to_integer<int>(px[1]), 0) << "green masked";
  EXPECT_EQ(std::to_integer<int>(px[2]), 255) << "blue kept from the clear";
  EXPECT_EQ(std::to_integer<int>(px[3]), 128) << "alpha written";
}

TEST(RenderPipelineState, RefusesWhatTheSoftGpuCannotDraw) {
  auto device = Device::create();
  auto library = quad_library();
  RenderPipelineDescriptor desc;
  desc.vertex_function = library->new_function_with_name("vs");
  desc.input_primitive_topology = PrimitiveTopologyClass::Point;
  EXPECT_FALSE(new_render_pipeline_state(*device, desc));
  desc.input_primitive_topology = PrimitiveTopologyClass::Triangle;
  desc.vertex_function = library->new_function_with_name("fs");
  EXPECT_FALSE(new_render_pipeline_state(*device, desc));
  desc.vertex_function = library->new_function_with_name("vs");
  VertexDescriptor vd;
  vd.attributes[0] = {sg::VertexFormat::Float32x2, 0, 29};
  desc.vertex_descriptor = vd;
  auto missing = new_render_pipeline_state(*device, desc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "attribute 0 reads buffer 29, which has no layout");
}

TEST(ComputeEncoder, DispatchesWithBuffersAndBytesDirectAndIndirect) {
  register_ports();
  auto device = Device::create({}, std::make_shared<sg::Device>(1));
  auto queue = device->new_command_queue();
  auto library =
      *Library::create({"",
                        {{"main",
                          FunctionType::Kernel,
                          sg::module_identity(kScaleWgsl),
                          "main",
                          {{ArgumentKind::Buffer, 0, 0, 0}, {ArgumentKind::Buffer, 1, 0, 1}}}}});
  auto state = *new_compute_pipeline_state(*device, library->new_function_with_name("main"));
  float values[] = {1, 2, 3, 4};
  auto buffer = device->new_buffer_with_bytes(std::as_bytes(std::span(values)));
  uint32_t counts[] = {2, 1, 1};
  auto indirect = device->new_buffer_with_bytes(std::as_bytes(std::span(counts)));
  float three = 3, ten = 10;

  auto cb = queue->command_buffer();
  auto e = ComputeCommandEncoder::begin(cb);
  e->set_compute_pipeline_state(state);
  e->set_buffer(*buffer, 0, 0);
  e->set_bytes(std::as_bytes(std::span(&three, 1)), 1);
  e->dispatch_threadgroups({4, 1, 1});
  e->set_bytes(std::as_bytes(std::span(&ten, 1)), 1);
  e->dispatch_threadgroups_indirect(*indirect, 0);
  e->end_encoding();
  cb->commit();
  ASSERT_EQ(cb->status(), CommandBufferStatus::Completed) << cb->error().value_or("");
  float out[4];
  std::memcpy(out, buffer->contents(), 16);
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[1], 60);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(out[3], 12);
}

}  // namespace
}  // namespace os::metal
