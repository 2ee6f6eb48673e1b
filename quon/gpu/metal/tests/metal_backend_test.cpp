// The own backend's adapter, resources, renaming and completion tracking on os/metal, with
// the soft GPU's timeline held where work must stay in flight.
#include <cstring>

#include <gtest/gtest.h>

#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values)
    out.push_back(static_cast<std::byte>(v));
  return out;
}

std::vector<std::byte> contents(const std::shared_ptr<BufferRaw>& raw) {
  return {raw->contents, raw->contents + raw->size};
}

// One system Metal device over a one-thread soft GPU, and a device and queue on it.
struct Backend : ::testing::Test {
  std::shared_ptr<os::softgpu::Device> soft = std::make_shared<os::softgpu::Device>(1);
  std::shared_ptr<os::metal::Device> metal = os::metal::Device::create({}, soft);
  std::vector<std::shared_ptr<os::metal::Device>> saved = os::metal::copy_all_devices();
  Device device;
  Queue queue;
  std::shared_ptr<Shared> shared;

  void SetUp() override {
    os::metal::set_system_devices({metal});
    auto adapter = create_instance().request_adapter();
    ASSERT_TRUE(adapter);
    auto pair = adapter->request_device();
    ASSERT_TRUE(pair);
    std::tie(device, queue) = *pair;
    shared = shared_of(device);
  }
  void TearDown() override {
    soft->set_stepped(false);
    os::metal::set_system_devices(saved);
  }

  Buffer buffer(uint64_t size) { return *device.create_buffer({.size = size}); }
  MetalBuffer& raw(const Buffer& b) {
    return const_cast<MetalBuffer&>(backend::as<MetalBuffer>(b.impl(), "a Metal buffer"));
  }
  // Records, in the upload batch, a GPU copy of `from`'s current store into `to`, keeping
  // the store as a recorded command would.
  void record_copy(const Buffer& from, const std::shared_ptr<os::metal::Buffer>& to) {
    auto store = raw(from).current();
    std::lock_guard lock(shared->mutex);
    UploadBatch& batch = shared->upload_batch();
    batch.blit->copy_buffer_to_buffer(*store->buffer, 0, *to, 0, store->size);
    batch.keep.push_back(store);
  }
};

TEST_F(Backend, AdapterReportsTheMetalDeviceAndTheFixedLimits) {
  auto adapter = *create_instance().request_adapter();
  AdapterInfo info = adapter.info();
  EXPECT_EQ(info.name, "Soft GPU");
  EXPECT_EQ(info.driver, "quon metal");
  EXPECT_EQ(info.backend, BackendKind::Metal);
  EXPECT_EQ(info.device_type, DeviceType::IntegratedGpu);
  EXPECT_EQ(adapter.features(), Features::Immediates | Features::TimestampQuery);
  Limits l = adapter.limits();
  EXPECT_EQ(l.max_buffer_size, 1073741824u);
  EXPECT_EQ(l.max_compute_workgroups_per_dimension, 65535u);
  EXPECT_TRUE(native(queue));
  EXPECT_EQ(metal_device(device), metal.get());
}

TEST_F(Backend, PowerPreferencePicksIntegratedOrDiscreteAndFallsBackToTheFirst) {
  auto integrated = os::metal::Device::create({.name = "Integrated"});
  auto discrete = os::metal::Device::create(
      {.name = "Discrete", .has_unified_memory = false, .counter_sampling = false});
  os::metal::set_system_devices({discrete, integrated});
  auto instance = create_instance();
  struct Case {
    PowerPreference preference;
    const char* name;
  } cases[] = {{PowerPreference::None, "Integrated"},
               {PowerPreference::LowPower, "Integrated"},
               {PowerPreference::HighPerformance, "Discrete"}};
  for (auto c : cases)
    EXPECT_EQ(instance.request_adapter({.power_preference = c.preference})->info().name, c.name);
  auto high = *instance.request_adapter({.power_preference = PowerPreference::HighPerformance});
  EXPECT_EQ(high.info().device_type, DeviceType::DiscreteGpu);
  EXPECT_EQ(high.features(), Features::Immediates) << "no counter sampling";

  os::metal::set_system_devices({integrated});
  EXPECT_EQ(
      instance.request_adapter({.power_preference = PowerPreference::HighPerformance})->info().name,
      "Integrated");
  EXPECT_EQ(instance.enumerate_adapters().size(), 1u);

  os::metal::set_system_devices({});
  auto none = instance.request_adapter();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Quon's Metal backend needs a Metal device");
}

TEST_F(Backend, DeviceGrantsTheRequestedFeaturesEvenWhenTheAdapterLacksThem) {
  auto discrete =
      os::metal::Device::create({.has_unified_memory = false, .counter_sampling = false});
  os::metal::set_system_devices({discrete});
  auto adapter = *create_instance().request_adapter();
  auto [d, q] = *adapter.request_device({.required_features = Features::TimestampQuery});
  EXPECT_EQ(d.features(), Features::TimestampQuery);
}

TEST_F(Backend, RenamingKeepsTheInFlightBytesForTheGpuWhileTheCpuWritesTheNext) {
  soft->set_stepped(true);
  Buffer b = buffer(4);
  queue.write_buffer(b, 0, bytes({1, 2, 3, 4}));
  auto gpu_copy = metal->new_buffer(4);
  record_copy(b, gpu_copy);
  ASSERT_TRUE(queue.submit({}));  // in flight: the timeline is held

  EXPECT_TRUE(write_renaming(b, 1, bytes({9})));
  EXPECT_EQ(contents(raw(b).current()), bytes({1, 9, 3, 4})) << "stale bytes carried over";
  EXPECT_EQ(raw(b).store->slots.swaps, 1u);

  soft->step_all();
  EXPECT_EQ(std::vector<std::byte>(gpu_copy->contents(), gpu_copy->contents() + 4),
            bytes({1, 2, 3, 4}))
      << "the GPU read the bytes it was given";
}

TEST_F(Backend, AFreedSpareIsReusedAndOnlyItsStaleRangeIsCopied) {
  soft->set_stepped(true);
  Buffer b = buffer(8);
  auto sink = metal->new_buffer(8);
  record_copy(b, sink);
  queue.submit({});
  write_renaming(b, 0, bytes({1}));  // renames: store A retired
  auto first = raw(b).current();
  soft->step_all();
  device.poll();  // A is free again

  record_copy(b, sink);
  queue.submit({});
  uint64_t renames_before = renames();
  write_renaming(b, 7, bytes({7}));  // B busy: A comes back, stale range is write 1's [0, 1)
  auto now = raw(b).current();
  EXPECT_NE(now, first);
  EXPECT_EQ(contents(now), bytes({1, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(renames(), renames_before + 1);
  EXPECT_EQ(raw(b).store->slots.spares.size(), 1u);
}

TEST_F(Backend, KeepListsReleaseObjectsOnlyAfterTheirCommandBufferCompletes) {
  soft->set_stepped(true);
  std::weak_ptr<BufferRaw> store;
  {
    Buffer b = buffer(16);
    store = raw(b).current();
    record_copy(b, metal->new_buffer(16));
  }
  queue.submit({});
  EXPECT_FALSE(store.expired()) << "the dropped buffer's store is still the GPU's";
  EXPECT_FALSE(device.poll());
  soft->step_all();
  EXPECT_FALSE(store.expired()) << "released at the next drain, not by the GPU thread";
  EXPECT_TRUE(device.poll());
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(shared->buffers.load(), 0);
}

TEST_F(Backend, QueueWriteWhileRecordingGoesThroughTheGpuInOrder) {
  soft->set_stepped(true);
  Buffer b = buffer(4);
  auto store = raw(b).current();
  auto before = metal->new_buffer(4);
  record_copy(b, before);  // in the batch ahead of the write
  shared->recording = 1;
  queue.write_buffer(b, 0, bytes({5, 6, 7, 8}));
  shared->recording = 0;
  EXPECT_TRUE(raw(b).store->pinned);
  EXPECT_EQ(raw(b).current(), store) << "not renamed";
  EXPECT_EQ(contents(store), bytes({0, 0, 0, 0})) << "not written by the CPU";
  EXPECT_FALSE(write_renaming(b, 0, bytes({1}))) << "a pinned buffer is not written directly";
  queue.submit({});
  soft->step_all();
  EXPECT_EQ(contents(store), bytes({5, 6, 7, 8}));
  EXPECT_EQ(std::vector<std::byte>(before->contents(), before->contents() + 4),
            bytes({0, 0, 0, 0}));
}

TEST_F(Backend, CallbacksRunAtTheFirstDrainAfterTheirValue) {
  soft->set_stepped(true);
  int done = 0;
  queue.on_submitted_work_done([&](bool ok, const std::string&) { done += ok; });
  EXPECT_EQ(done, 0) << "never inside the call";
  device.poll();
  EXPECT_EQ(done, 1) << "nothing was submitted: due at once";

  Buffer b = buffer(4);
  record_copy(b, metal->new_buffer(4));
  EXPECT_EQ(*queue.submit({}), 1u);
  std::optional<MapStatus> mapped;
  b.map_async(MapMode::Read, 0, 4, [&](MapStatus s, const std::string&) { mapped = s; });
  EXPECT_FALSE(device.poll()) << "work pending";
  EXPECT_FALSE(mapped);
  soft->step_all();
  EXPECT_TRUE(device.poll());
  EXPECT_EQ(mapped, MapStatus::Success);
}

TEST_F(Backend, AnInjectedCommandBufferFailureFailsTheMapsAndLosesTheDevice) {
  std::vector<std::string> lost;
  device.set_device_lost_callback([&](const std::string& reason) { lost.push_back(reason); });
  Buffer b = buffer(4);
  std::optional<MapStatus> early, late;
  std::string message;
  b.map_async(MapMode::Read, 0, 4, [&](MapStatus s, const std::string&) { early = s; });

  metal->fail_next(os::metal::Step::Execution);
  record_copy(b, metal->new_buffer(4));
  queue.submit({});
  b.map_async(MapMode::Read, 0, 4, [&](MapStatus s, const std::string& m) {
    late = s;
    message = m;
  });
  device.poll();
  EXPECT_EQ(early, MapStatus::Success) << "queued before the failed work";
  EXPECT_EQ(late, MapStatus::DeviceLost);
  EXPECT_NE(message.find("faulted"), std::string::npos) << message;
  ASSERT_EQ(lost.size(), 1u);
  device.poll();
  EXPECT_EQ(lost.size(), 1u) << "reported once";
}

TEST_F(Backend, ALostSoftGpuReachesTheLostCallbackThroughTheCommandBufferStatus) {
  std::optional<std::string> lost;
  device.set_device_lost_callback([&](const std::string& reason) { lost = reason; });
  soft->set_stepped(true);
  Buffer b = buffer(4);
  record_copy(b, metal->new_buffer(4));
  queue.submit({});
  soft->lose("unplugged");
  device.poll();
  ASSERT_TRUE(lost);
  EXPECT_NE(lost->find("unplugged"), std::string::npos);
}

TEST_F(Backend, TexturesAreClearedByTheUploadBatchThatTheNextSubmitCommits) {
  soft->set_stepped(true);
  auto texture = device.create_texture(
      {.size = {300, 300, 2}, .mip_level_count = 2, .format = TextureFormat::Rgba8Unorm});
  ASSERT_TRUE(texture);
  EXPECT_EQ(shared->textures.load(), 1);
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_TRUE(shared->state.pending);
  }
  EXPECT_EQ(*queue.submit({}), 1u);
  soft->step_all();
  auto* t = backend::as<MetalTexture>(texture->impl(), "a Metal texture").record->raw.get();
  EXPECT_TRUE(soft->completed() == 1 && t->raw()->load(1, 149, 149, 1).w == 0);
  texture = {};
  device.poll();
  EXPECT_EQ(shared->textures.load(), 0);
}

// A texture's clear waits in the upload batch, which keeps the texture's record, and the record
// refers to the device's state (as a prewarmed renderer that is never used leaves it). Once the
// device and its queue are gone, the batch is committed and lets it all go.
TEST_F(Backend, ADeviceAndQueueDroppedWithAClearPendingFreeTheirState) {
  std::weak_ptr<Shared> state;
  std::weak_ptr<os::softgpu::Texture> texels;
  {
    auto [d, q] = *create_instance().request_adapter()->request_device();
    state = shared_of(d);
    auto texture = *d.create_texture({.size = {64, 64, 1}});
    texels = backend::as<MetalTexture>(texture.impl(), "a Metal texture").record->raw->raw();
  }
  EXPECT_TRUE(state.expired());
  EXPECT_TRUE(texels.expired());
}

TEST_F(Backend, ViewsBindTheTextureItselfUnlessTheyNarrowIt) {
  auto texture = *device.create_texture({.size = {8, 8, 3}, .mip_level_count = 2});
  auto& own = backend::as<MetalTexture>(texture.impl(), "a Metal texture");
  auto whole = *texture.create_view();
  EXPECT_EQ(backend::as<MetalView>(whole.impl(), "").raw, own.record->raw);
  auto layer = *texture.create_view({.base_array_layer = 2, .array_layer_count = 1});
  auto& narrow = backend::as<MetalView>(layer.impl(), "");
  EXPECT_NE(narrow.raw, own.record->raw);
  EXPECT_EQ(narrow.raw->view().base_layer, 2u);
  EXPECT_EQ(narrow.raw->view().mip_level_count, 2u);
}

TEST_F(Backend, EncodedCopiesAndClearsRunInOrderAndKeepWhatTheyUse) {
  soft->set_stepped(true);
  Buffer src = buffer(8);
  Buffer dst = buffer(8);
  Buffer read = buffer(8);
  queue.write_buffer(src, 0, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  std::weak_ptr<BufferRaw> src_store = raw(src).current();
  auto encoder = *device.create_command_encoder();
  EXPECT_EQ(shared->recording.load(), 0) << "the command buffer is made on first use";
  encoder.copy_buffer_to_buffer(src, 0, dst, 0, 8);
  EXPECT_EQ(shared->recording.load(), 1);
  encoder.clear_buffer(dst, 2, 2);
  encoder.copy_buffer_to_buffer(dst, 0, read, 0, 8);
  std::optional<MapStatus> mapped;
  encoder.map_buffer_on_submit(read, MapMode::Read, 0, 8,
                               [&](MapStatus s, const std::string&) { mapped = s; });
  auto commands = *encoder.finish();
  src = {};
  EXPECT_EQ(*queue.submit(std::span(&commands, 1)), 1u);
  EXPECT_EQ(shared->recording.load(), 0);
  EXPECT_TRUE(raw(dst).store->pinned) << "a copy destination goes through the GPU";
  EXPECT_FALSE(src_store.expired());
  device.poll();
  EXPECT_FALSE(mapped);
  soft->step_all();
  device.poll();
  EXPECT_TRUE(src_store.expired());
  EXPECT_EQ(mapped, MapStatus::Success);
  auto range = read.mapped_range(0, 8);
  EXPECT_EQ(std::vector<std::byte>(range.begin(), range.end()), bytes({1, 2, 0, 0, 5, 6, 7, 8}));
  EXPECT_EQ(queue.submit(std::span(&commands, 1)).value(), 1u) << "submitted once only";
}

TEST_F(Backend, QueueWritesDuringRecordingReachTheGpuAheadOfTheSubmittedWork) {
  Buffer b = buffer(4);
  Buffer copy = buffer(4);
  queue.write_buffer(b, 0, bytes({1, 1, 1, 1}));
  auto encoder = *device.create_command_encoder();
  encoder.copy_buffer_to_buffer(b, 0, copy, 0, 4);
  queue.write_buffer(b, 0, bytes({2, 2, 2, 2}));  // the upload batch commits first
  auto commands = *encoder.finish();
  queue.submit(std::span(&commands, 1));
  device.poll(true);
  EXPECT_EQ(contents(raw(copy).current()), bytes({2, 2, 2, 2}));
  EXPECT_EQ(contents(raw(b).current()), bytes({2, 2, 2, 2}));
}

TEST_F(Backend, TextureCopiesMatchTheBuiltInBackend) {
  std::vector<std::byte> texels(2048);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<std::byte>(i * 7);
  auto run = [&](Device d, Queue q) {
    auto up =
        *d.create_buffer({.size = 2048, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
    auto down =
        *d.create_buffer({.size = 2048, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    TextureDescriptor td{.size = {4, 4, 2},
                         .format = TextureFormat::Rgba8Unorm,
                         .usage = TextureUsage::CopySrc | TextureUsage::CopyDst};
    auto a = *d.create_texture(td);
    auto b = *d.create_texture(td);
    q.write_buffer(up, 0, texels);
    auto e = *d.create_command_encoder();
    e.copy_buffer_to_texture({up, {0, 256, 4}}, {a}, {4, 4, 2});
    // A queue write lands before the encoder's work: the copy above overwrites it.
    q.write_texture({a, 0, {0, 0, 1}}, std::span(texels).subspan(0, 64 + 8), {8, 16, 4}, {4, 4, 1});
    q.write_texture({b, 0, {0, 3, 0}}, std::span(texels).subspan(0, 48), {32, 16, 1}, {1, 1, 1});
    e.copy_texture_to_texture({a, 0, {1, 1, 0}}, {b, 0, {0, 0, 1}}, {3, 3, 1});
    e.copy_texture_to_buffer({b}, {down, {0, 256, 4}}, {4, 4, 2});
    auto c = *e.finish();
    q.submit(std::span(&c, 1));
    std::vector<std::byte> out;
    down.map_async(MapMode::Read, 0, 2048, [](MapStatus, const std::string&) {});
    d.poll(true);
    auto r = down.mapped_range(0, 2048);
    out.assign(r.begin(), r.end());
    down.unmap();
    return out;
  };
  auto builtin = *Instance::builtin().request_adapter();
  auto [bd, bq] = *builtin.request_device();
  auto expected = run(bd, bq);
  EXPECT_EQ(run(device, queue), expected);
  EXPECT_NE(expected, std::vector<std::byte>(2048)) << "something was copied";
}

TEST_F(Backend, ThePoolKeepsAtMostEightEmptyKeepLists) {
  soft->set_stepped(true);
  Buffer b = buffer(4);
  std::vector<CommandBuffer> finished;
  for (int i = 0; i < 12; ++i) {
    auto e = *device.create_command_encoder();
    e.clear_buffer(b, 0, 4);
    finished.push_back(*e.finish());
  }
  queue.submit(finished);
  soft->step_all();
  device.poll();
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->state.spare_lists.size(), 8u);
  for (const auto& list : shared->state.spare_lists)
    EXPECT_TRUE(list.empty());
}

TEST_F(Backend, PollingForASubmissionAnswersWhatItFoundOrWhyNot) {
  soft->set_stepped(true);
  ASSERT_TRUE(queue.submit({}));
  Buffer b = buffer(4);
  queue.write_buffer(b, 0, bytes({1, 2, 3, 4}));
  auto gpu_copy = metal->new_buffer(4);
  record_copy(b, gpu_copy);
  uint64_t last = *queue.submit({});
  EXPECT_FALSE(device.poll()) << "work pending";

  auto ahead = device.poll_wait(last + 1, std::chrono::milliseconds(0));
  ASSERT_FALSE(ahead);
  EXPECT_EQ(ahead.error().kind, PollError::Kind::WrongSubmissionIndex);
  EXPECT_EQ(ahead.error().requested, last + 1);
  EXPECT_EQ(ahead.error().last, last);
  auto waited = device.poll_wait({}, std::chrono::milliseconds(0));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, PollError::Kind::Timeout);

  soft->step_all();
  EXPECT_EQ(device.poll_wait(last - 1, std::chrono::milliseconds(0)), PollStatus::WaitSucceeded);
  EXPECT_EQ(device.poll_wait(), PollStatus::QueueEmpty);
  EXPECT_TRUE(device.poll());
}

using BackendDeath = Backend;

TEST_F(BackendDeath, RefusalsStopWithTheirMessages) {
  EXPECT_DEATH(device.create_texture({.format = TextureFormat::Stencil8}),
               "^Quon's Metal backend doesn't support texture format stencil8; draw with the "
               "soft GPU instead: App::gpu_backend\\(GpuBackend::Soft\\) or "
               "QUON_GPU_BACKEND=soft\n");
  EXPECT_DEATH(device.create_texture({.sample_count = 4}),
               "^Quon's Metal backend doesn't support multisampled textures; draw with");
  Buffer b = buffer(8);
  EXPECT_DEATH(b.mapped_range(4, 5), "^a mapped range past the end of a buffer\n");
  EXPECT_DEATH(write_renaming(b, 6, bytes({1, 2, 3})), "^a write past the end of a buffer\n");
  auto texture = *device.create_texture({.size = {2, 2, 1}});
  EXPECT_DEATH(queue.write_texture({texture}, bytes({1, 2}), {4, 8, 2}, {2, 2, 1}),
               "^texture data shorter than its layout's offset\n");
  auto instance = create_instance();
  EXPECT_DEATH(instance.create_surface({}),
               "^QUON_GPU_BACKEND=metal needs an AppKit or UIKit view or a CALayer\n");
}

TEST_F(BackendDeath, MissingMetalObjectsStopDeviceCreation) {
  auto adapter = *create_instance().request_adapter();
  EXPECT_DEATH(
      {
        metal->fail_next(os::metal::Step::CommandQueue);
        adapter.request_device();
      },
      "^a Metal command queue\n");
  EXPECT_DEATH(
      {
        metal->fail_next(os::metal::Step::SharedEvent);
        adapter.request_device();
      },
      "^a Metal shared event\n");
}

}  // namespace
}  // namespace quon::gpu::metal
