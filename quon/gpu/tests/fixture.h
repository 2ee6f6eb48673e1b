// A built-in device for the tests, the test shaders and their C++ ports, and read-back.
#pragma once

#include <gtest/gtest.h>

#include "quon/gpu/builtin.h"
#include "quon/gpu/testing/golden.h"
#include "quon/gpu/testing/png.h"

namespace quon::gpu::testing {

// WGSL of the test shaders; their ports are registered by register_test_shaders().
extern const char* const kTriangleWgsl;
extern const char* const kQuadsWgsl;
void register_test_shaders();

// One instance of kQuadsWgsl's `Quad`: a rectangle in pixels and a premultiplied colour.
struct Quad {
  float x, y, w, h;
  float r, g, b, a;
};

// A built-in instance, device and queue.
struct GpuContext {
  explicit GpuContext(unsigned threads = 2);
  Instance instance;
  Device device;
  Queue queue;
  os::softgpu::Device& soft() { return *builtin::soft_device(device); }

  Buffer buffer(uint64_t size, BufferUsage usage, std::string label = "test");
  Texture texture(uint32_t w, uint32_t h, TextureFormat format, TextureUsage usage);
  // The texture's level 0 read back through a buffer copy and a map (RGBA8 formats).
  Image read_back(const Texture& texture);
  ShaderModule module(const char* wgsl, std::string label = "test");
};

struct GpuTest : ::testing::Test, GpuContext {};

// Compares with the golden file in quon/gpu/tests/goldens; VORLANE_UPDATE_GOLDENS=1 rewrites it.
void expect_golden(const Image& image, const std::string& name);

}  // namespace quon::gpu::testing
