// The built-in backend. Objects keep the soft GPU's resources; encoders turn interface calls
// into soft GPU commands, checking them the way WebGPU validation would and keeping the first
// misuse for finish().
#include "quon/gpu/builtin.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <fmt/core.h>

#include "base/log.h"
#include "os/softgpu/device.h"
#include "quon/gpu/backend.h"
#include "quon/gpu/format.h"
#include "quon/gpu/layout_entry.h"
#include "quon/gpu/soft_types.h"
#include "quon/gpu/wgsl.h"

namespace quon::gpu::builtin {
namespace sg = os::softgpu;

namespace {

// The state a device and its queue share.
struct Shared {
  std::shared_ptr<sg::Device> soft;
  Features features = Features::TimestampQuery;
  Limits limits;
  std::mutex mutex;
  ErrorCallback error_handler;
  DeviceLostCallback lost_callback;
  // Queue writes wait here for the next submission, as they would in a real queue.
  std::vector<sg::Command> pending_writes;
};

AdapterInfo soft_info() {
  return {"soft GPU", "quon soft", DeviceType::Cpu, BackendKind::Soft, ""};
}

#define QUON_SOFT_TYPE(Name)                                \
  static inline const backend::TypeId kType{"soft " #Name}; \
  const backend::TypeId& type() const override {            \
    return kType;                                           \
  }

// A shared reference to a backend object given by reference, checked to be ours.
template <typename T>
std::shared_ptr<T> keep(const backend::Object& object, std::string_view expected) {
  return const_cast<T&>(backend::as<T>(object, expected)).shared_from_this();
}

struct SoftBuffer : backend::Buffer, std::enable_shared_from_this<SoftBuffer> {
  QUON_SOFT_TYPE(buffer)
  std::shared_ptr<Shared> shared;
  BufferDescriptor desc;
  std::shared_ptr<sg::Buffer> storage;
  mutable std::mutex mutex;
  MapState state = MapState::Unmapped;
  uint64_t mapped_offset = 0, mapped_size = 0;
  MapCallback pending;
  bool destroyed = false;

  std::string debug() const override {
    return fmt::format("soft buffer \"{}\" ({} bytes)", desc.label, desc.size);
  }
  const BufferDescriptor& descriptor() const override { return desc; }
  MapState map_state() const override {
    std::lock_guard lock(mutex);
    return state;
  }

  // Starts a mapping: the buffer waits in the pending state for finish_map. A request that is
  // not allowed gets its error callback at the next poll instead.
  bool begin_map(MapMode mode, uint64_t offset, uint64_t size, MapCallback& callback) {
    std::string problem;
    {
      std::lock_guard lock(mutex);
      bool usable = mode == MapMode::Read ? has(desc.usage, BufferUsage::MapRead)
                                          : has(desc.usage, BufferUsage::MapWrite);
      if (destroyed) {
        problem = "a destroyed buffer cannot be mapped";
      } else if (state != MapState::Unmapped) {
        problem = "a buffer that is mapped or being mapped cannot be mapped again";
      } else if (!usable) {
        problem = fmt::format("buffer \"{}\" lacks the usage to be mapped for {}", desc.label,
                              mode == MapMode::Read ? "reading" : "writing");
      } else if (offset % kMapAlignment != 0 || size % 4 != 0 || offset > desc.size ||
                 size > desc.size - offset) {
        problem = fmt::format("map range {}+{} of a {}-byte buffer", offset, size, desc.size);
      } else {
        state = MapState::Pending;
        pending = std::move(callback);
        return true;
      }
    }
    shared->soft->after(0, [callback = std::move(callback), problem](const sg::Completion&) {
      callback(MapStatus::Error, problem);
    });
    return false;
  }

  // Ends a mapping begun by begin_map once the work it waited for has completed.
  void finish_map(const sg::Completion& c, uint64_t offset, uint64_t size) {
    MapCallback cb;
    {
      std::lock_guard lock(mutex);
      if (state != MapState::Pending) return;  // unmapped meanwhile: already aborted
      cb = std::move(pending);
      pending = nullptr;
      state = c.ok() ? MapState::Mapped : MapState::Unmapped;
      mapped_offset = offset;
      mapped_size = size;
    }
    if (c.ok()) return cb(MapStatus::Success, "");
    bool lost = c.error->starts_with("device lost");
    cb(lost ? MapStatus::DeviceLost : MapStatus::Error, *c.error);
  }

  void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) override;

  std::span<std::byte> mapped_range(uint64_t offset, uint64_t size) override {
    std::lock_guard lock(mutex);
    if (state != MapState::Mapped || offset < mapped_offset ||
        offset + size > mapped_offset + mapped_size) {
      return {};
    }
    return storage->bytes().subspan(offset, size);
  }

  void unmap() override {
    MapCallback aborted;
    {
      std::lock_guard lock(mutex);
      if (state == MapState::Pending) aborted = std::move(pending);
      pending = nullptr;
      state = MapState::Unmapped;
    }
    if (aborted) aborted(MapStatus::Aborted, "the buffer was unmapped before its mapping");
  }

  void destroy() override {
    unmap();
    std::lock_guard lock(mutex);
    destroyed = true;
  }
};

struct SoftView : backend::TextureView, std::enable_shared_from_this<SoftView> {
  QUON_SOFT_TYPE(texture view)
  sg::View view;
  TextureUsage usage;
};

struct SoftTexture : backend::Texture, std::enable_shared_from_this<SoftTexture> {
  QUON_SOFT_TYPE(texture)
  TextureDescriptor desc;
  std::shared_ptr<sg::Texture> storage;
  bool destroyed = false;

  std::string debug() const override {
    return fmt::format("soft texture \"{}\" {}x{} {}", desc.label, desc.size.width,
                       desc.size.height, format_name(desc.format));
  }
  const TextureDescriptor& descriptor() const override { return desc; }

  std::expected<std::shared_ptr<backend::TextureView>, Error> create_view(
      const TextureViewDescriptor& d) override {
    TextureFormat format = d.format.value_or(desc.format);
    bool allowed = format == desc.format ||
                   std::find(desc.view_formats.begin(), desc.view_formats.end(), format) !=
                       desc.view_formats.end();
    if (!allowed) {
      return std::unexpected(Error(
          fmt::format("texture \"{}\" cannot be viewed as {}", desc.label, format_name(format))));
    }
    uint32_t mips = d.mip_level_count.value_or(desc.mip_level_count -
                                               std::min(d.base_mip_level, desc.mip_level_count));
    uint32_t layers = d.array_layer_count.value_or(
        desc.size.depth_or_layers - std::min(d.base_array_layer, desc.size.depth_or_layers));
    if (mips == 0 || d.base_mip_level + mips > desc.mip_level_count || layers == 0 ||
        d.base_array_layer + layers > desc.size.depth_or_layers) {
      return std::unexpected(
          Error(fmt::format("a view outside the levels or layers of texture \"{}\"", desc.label)));
    }
    auto v = std::make_shared<SoftView>();
    v->view = {storage, to_soft(format), d.base_mip_level, mips, d.base_array_layer, layers};
    v->usage = desc.usage;
    return v;
  }
  void destroy() override { destroyed = true; }
};

struct SoftSampler : backend::Sampler, std::enable_shared_from_this<SoftSampler> {
  QUON_SOFT_TYPE(sampler)
  sg::SamplerState state;
};

struct SoftQuerySet : backend::QuerySet, std::enable_shared_from_this<SoftQuerySet> {
  QUON_SOFT_TYPE(query set)
  QueryType query_type;
  std::shared_ptr<sg::QuerySet> set;
};

struct SoftBindGroupLayout : backend::BindGroupLayout,
                             std::enable_shared_from_this<SoftBindGroupLayout> {
  QUON_SOFT_TYPE(bind group layout)
  std::vector<BindGroupLayoutEntry> entries;
  const BindGroupLayoutEntry* find(uint32_t binding) const {
    for (const auto& e : entries) {
      if (e.binding == binding) return &e;
    }
    return nullptr;
  }
};

struct SoftBindGroup : backend::BindGroup, std::enable_shared_from_this<SoftBindGroup> {
  QUON_SOFT_TYPE(bind group)
  std::shared_ptr<SoftBindGroupLayout> layout;
  struct Entry {
    uint32_t binding;
    sg::Resource resource;
    bool dynamic;
  };
  std::vector<Entry> entries;  // in binding order
  size_t dynamic_count = 0;
};

struct SoftPipelineLayout : backend::PipelineLayout,
                            std::enable_shared_from_this<SoftPipelineLayout> {
  QUON_SOFT_TYPE(pipeline layout)
  std::vector<std::shared_ptr<SoftBindGroupLayout>> groups;
};

struct SoftShaderModule : backend::ShaderModule, std::enable_shared_from_this<SoftShaderModule> {
  QUON_SOFT_TYPE(shader module)
  std::string label;
  std::string wgsl;
  uint64_t identity;
  std::expected<wgsl::Declarations, Error> reflection = wgsl::Declarations{};
  const std::string& source() const override { return wgsl; }
  std::vector<CompilationMessage> compilation_info() const override {
    if (reflection) return {};
    return {{CompilationMessage::Kind::Error, reflection.error().message()}};
  }
};

// A pipeline's bind group layout at `index`, or the error naming the pipeline.
std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> group_layout_of(
    const SoftPipelineLayout& layout, const std::string& label, uint32_t index) {
  if (index >= layout.groups.size() || !layout.groups[index]) {
    return std::unexpected(
        Error(fmt::format("pipeline \"{}\" has no bind group {}", label, index)));
  }
  return layout.groups[index];
}

struct SoftRenderPipeline : backend::RenderPipeline,
                            std::enable_shared_from_this<SoftRenderPipeline> {
  QUON_SOFT_TYPE(render pipeline)
  std::string label;
  std::shared_ptr<const sg::RenderPipelineState> state;
  std::shared_ptr<SoftPipelineLayout> layout;
  std::vector<std::pair<std::string, double>> constants;
  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) override {
    return group_layout_of(*layout, label, index);
  }
};

struct SoftComputePipeline : backend::ComputePipeline,
                             std::enable_shared_from_this<SoftComputePipeline> {
  QUON_SOFT_TYPE(compute pipeline)
  std::string label;
  std::shared_ptr<const sg::ComputeEntry> entry;
  std::shared_ptr<SoftPipelineLayout> layout;
  std::vector<std::pair<std::string, double>> constants;
  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) override {
    return group_layout_of(*layout, label, index);
  }
};

// The "auto" layout: one bind group layout per group the shaders declare.
std::shared_ptr<SoftPipelineLayout> derive_layout(
    const std::vector<const SoftShaderModule*>& modules, ShaderStage stages) {
  auto layout = std::make_shared<SoftPipelineLayout>();
  for (const SoftShaderModule* m : modules) {
    if (!m->reflection) continue;
    for (const wgsl::Binding& b : m->reflection->bindings) {
      if (b.group >= 4) continue;
      if (layout->groups.size() <= b.group) layout->groups.resize(b.group + 1);
      auto& group = layout->groups[b.group];
      if (!group) group = std::make_shared<SoftBindGroupLayout>();
      if (group->find(b.binding)) continue;
      group->entries.push_back(layout_entry(b, stages));
    }
  }
  for (auto& g : layout->groups) {
    if (!g) g = std::make_shared<SoftBindGroupLayout>();
  }
  return layout;
}

struct SoftCommandBuffer : backend::CommandBuffer, std::enable_shared_from_this<SoftCommandBuffer> {
  QUON_SOFT_TYPE(command buffer)
  struct MapRequest {
    std::shared_ptr<SoftBuffer> buffer;
    MapMode mode;
    uint64_t offset, size;
    MapCallback callback;
  };
  std::vector<sg::Command> commands;
  std::vector<MapRequest> maps;
  std::atomic<bool> submitted = false;
};

struct SoftEncoder;

struct SoftRenderPass : backend::RenderPass {
  QUON_SOFT_TYPE(render pass)
  std::shared_ptr<SoftEncoder> encoder;
  sg::RenderPass pass;
  std::optional<PassTimestampWrites> timestamps;
  bool ended = false;
  uint32_t width = 0, height = 0;
  // The state the next draw uses, and the shared copy made of it at the last draw.
  std::shared_ptr<SoftRenderPipeline> pipeline;
  std::array<std::shared_ptr<SoftBindGroup>, 4> groups;
  std::array<std::vector<uint32_t>, 4> offsets;
  sg::DrawState next;
  std::shared_ptr<const sg::DrawState> recorded;

  ~SoftRenderPass() override { end(); }
  void end() override;
  void fail(std::string message);
  void changed() { recorded.reset(); }

  void set_pipeline(const backend::RenderPipeline& p) override {
    pipeline = keep<SoftRenderPipeline>(p, "a soft render pipeline");
    changed();
  }
  void set_bind_group(uint32_t index, const backend::BindGroup& g,
                      std::span<const uint32_t> dyn) override;
  void set_index_buffer(const backend::Buffer& b, IndexFormat format, uint64_t offset,
                        std::optional<uint64_t> size) override;
  void set_vertex_buffer(uint32_t slot, const backend::Buffer& b, uint64_t offset,
                         std::optional<uint64_t> size) override;
  void set_blend_constant(Color color) override {
    next.blend_constant = to_soft(color);
    changed();
  }
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override {
    if (uint64_t{x} + w > width || uint64_t{y} + h > height) {
      return fail("a scissor rectangle outside the render target");
    }
    next.scissor = {x, y, w, h};
    changed();
  }
  void set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) override {
    if (!(w >= 0 && h >= 0 && min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth)) {
      return fail("an invalid viewport");
    }
    next.viewport = {x, y, w, h, min_depth, max_depth};
    changed();
  }
  bool prepare_draw(bool indexed);
  void draw(uint32_t vertices, uint32_t instances, uint32_t first_vertex,
            uint32_t first_instance) override {
    if (!prepare_draw(false)) return;
    pass.draws.push_back({recorded, false, vertices, instances, first_vertex, first_instance, 0});
  }
  std::vector<std::byte> immediates;

  void draw_indirect(const backend::Buffer& b, uint64_t offset) override {
    indirect(b, offset, false);
  }
  void draw_indexed_indirect(const backend::Buffer& b, uint64_t offset) override {
    indirect(b, offset, true);
  }
  void indirect(const backend::Buffer& b, uint64_t offset, bool indexed);
  void set_stencil_reference(uint32_t) override {}  // the soft GPU keeps no stencil
  void set_immediates(uint32_t offset, std::span<const std::byte> data) override;
  void write_timestamp(const backend::QuerySet&, uint32_t) override {
    fail("timestamps inside passes, which the soft GPU does not take");
  }
  void begin_occlusion_query(uint32_t) override {
    fail("occlusion queries, which the soft GPU does not count");
  }
  void end_occlusion_query() override {
    fail("occlusion queries, which the soft GPU does not count");
  }
  void draw_indexed(uint32_t indices, uint32_t instances, uint32_t first_index, int32_t base_vertex,
                    uint32_t first_instance) override {
    if (!prepare_draw(true)) return;
    pass.draws.push_back(
        {recorded, true, indices, instances, first_index, first_instance, base_vertex});
  }
};

struct SoftComputePass : backend::ComputePass {
  QUON_SOFT_TYPE(compute pass)
  std::shared_ptr<SoftEncoder> encoder;
  sg::ComputePass pass;
  std::optional<PassTimestampWrites> timestamps;
  bool ended = false;
  std::shared_ptr<SoftComputePipeline> pipeline;
  std::array<std::shared_ptr<SoftBindGroup>, 4> groups;
  std::array<std::vector<uint32_t>, 4> offsets;

  ~SoftComputePass() override { end(); }
  void end() override;
  void fail(std::string message);
  void set_pipeline(const backend::ComputePipeline& p) override {
    pipeline = keep<SoftComputePipeline>(p, "a soft compute pipeline");
  }
  void set_bind_group(uint32_t index, const backend::BindGroup& g,
                      std::span<const uint32_t> dyn) override {
    if (index >= 4) return fail(fmt::format("bind group index {}", index));
    groups[index] = keep<SoftBindGroup>(g, "a soft bind group");
    offsets[index].assign(dyn.begin(), dyn.end());
  }
  void dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) override;
  void dispatch_workgroups_indirect(const backend::Buffer& b, uint64_t offset) override;
  void set_immediates(uint32_t offset, std::span<const std::byte> data) override;
  void write_timestamp(const backend::QuerySet&, uint32_t) override {
    fail("timestamps inside passes, which the soft GPU does not take");
  }
  std::vector<std::byte> immediates;
};

// Bindings for the shader from the bind groups set, or the reason they do not fit the layout.
std::optional<std::string> gather_bindings(
    const SoftPipelineLayout& layout, const std::array<std::shared_ptr<SoftBindGroup>, 4>& groups,
    const std::array<std::vector<uint32_t>, 4>& offsets, sg::Bindings& out) {
  for (size_t i = 0; i < layout.groups.size(); ++i) {
    const auto& g = groups[i];
    if (!g) return fmt::format("bind group {} is not set", i);
    if (g->entries.size() != layout.groups[i]->entries.size()) {
      return fmt::format("bind group {} does not match the pipeline's layout", i);
    }
    if (offsets[i].size() != g->dynamic_count) {
      return fmt::format("bind group {} needs {} dynamic offsets, {} given", i, g->dynamic_count,
                         offsets[i].size());
    }
    size_t next_offset = 0;
    for (const auto& e : g->entries) {
      sg::Resource r = e.resource;
      if (e.dynamic) {
        auto& b = std::get<sg::BufferBinding>(r);
        uint64_t extra = offsets[i][next_offset++];
        if (extra % 256 != 0 || b.offset + extra + b.size > b.buffer->size()) {
          return fmt::format("dynamic offset {} of bind group {} is misaligned or too far", extra,
                             i);
        }
        b.offset += extra;
      }
      out.set(static_cast<uint32_t>(i), e.binding, std::move(r));
    }
  }
  return std::nullopt;
}

struct SoftEncoder : backend::CommandEncoder, std::enable_shared_from_this<SoftEncoder> {
  QUON_SOFT_TYPE(command encoder)
  std::shared_ptr<Shared> shared;
  std::string label;
  std::vector<sg::Command> commands;
  std::vector<SoftCommandBuffer::MapRequest> maps;
  std::optional<std::string> error;
  bool pass_open = false;
  bool finished = false;
  int debug_depth = 0;

  void fail(std::string message) {
    if (!error) error = fmt::format("{} (encoder \"{}\")", message, label);
  }
  bool usable() {
    if (finished) fail("an encoder used after finish");
    if (pass_open) fail("an encoder used while a pass is open");
    return !finished && !pass_open;
  }

  static std::shared_ptr<SoftBuffer> buffer(const backend::Buffer& b) {
    return keep<SoftBuffer>(b, "a soft buffer");
  }
  static std::shared_ptr<SoftTexture> texture(const gpu::Texture& t) {
    return keep<SoftTexture>(t.impl(), "a soft texture");
  }

  void copy_buffer_to_buffer(const backend::Buffer& src, uint64_t src_offset,
                             const backend::Buffer& dst, uint64_t dst_offset,
                             uint64_t size) override {
    if (!usable()) return;
    auto s = buffer(src), d = buffer(dst);
    if (!has(s->desc.usage, BufferUsage::CopySrc))
      return fail("a copy from a buffer without copy-source usage");
    if (!has(d->desc.usage, BufferUsage::CopyDst))
      return fail("a copy to a buffer without copy-destination usage");
    if (src_offset % 4 || dst_offset % 4 || size % 4)
      return fail("a buffer copy not aligned to 4 bytes");
    if (src_offset + size > s->desc.size || dst_offset + size > d->desc.size) {
      return fail("a buffer copy outside its buffers");
    }
    if (s == d) return fail("a buffer copied onto itself");
    commands.push_back(
        sg::CopyBufferToBuffer{s->storage, src_offset, d->storage, dst_offset, size});
  }

  bool check_texel_copy(const SoftTexture& t, uint32_t bytes_per_row, Extent3d size) {
    if (bytes_per_texel(t.desc.format) == 0) {
      fail(fmt::format("{} texels cannot be copied", format_name(t.desc.format)));
      return false;
    }
    if (bytes_per_row % kCopyBytesPerRowAlignment != 0 &&
        (size.height > 1 || size.depth_or_layers > 1)) {
      fail(fmt::format("{} bytes per row is not a multiple of 256", bytes_per_row));
      return false;
    }
    return true;
  }

  void copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                              Extent3d size) override {
    if (!usable()) return;
    auto s = buffer(src.buffer.impl());
    auto d = texture(dst.texture);
    if (!has(s->desc.usage, BufferUsage::CopySrc))
      return fail("a copy from a buffer without copy-source usage");
    if (!has(d->desc.usage, TextureUsage::CopyDst))
      return fail("a copy to a texture without copy-destination usage");
    if (!check_texel_copy(*d, src.layout.bytes_per_row, size)) return;
    commands.push_back(sg::CopyBufferToTexture{
        s->storage,
        {src.layout.offset, src.layout.bytes_per_row, src.layout.rows_per_image},
        d->storage,
        {dst.mip_level, to_soft(dst.origin)},
        to_soft(size)});
  }

  void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                              Extent3d size) override {
    if (!usable()) return;
    auto s = texture(src.texture);
    auto d = buffer(dst.buffer.impl());
    if (!has(s->desc.usage, TextureUsage::CopySrc))
      return fail("a copy from a texture without copy-source usage");
    if (!has(d->desc.usage, BufferUsage::CopyDst))
      return fail("a copy to a buffer without copy-destination usage");
    if (!check_texel_copy(*s, dst.layout.bytes_per_row, size)) return;
    commands.push_back(sg::CopyTextureToBuffer{
        s->storage,
        {src.mip_level, to_soft(src.origin)},
        d->storage,
        {dst.layout.offset, dst.layout.bytes_per_row, dst.layout.rows_per_image},
        to_soft(size)});
  }

  void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                               Extent3d size) override {
    if (!usable()) return;
    auto s = texture(src.texture), d = texture(dst.texture);
    if (!has(s->desc.usage, TextureUsage::CopySrc))
      return fail("a copy from a texture without copy-source usage");
    if (!has(d->desc.usage, TextureUsage::CopyDst))
      return fail("a copy to a texture without copy-destination usage");
    commands.push_back(sg::CopyTextureToTexture{s->storage,
                                                {src.mip_level, to_soft(src.origin)},
                                                d->storage,
                                                {dst.mip_level, to_soft(dst.origin)},
                                                to_soft(size)});
  }

  std::unique_ptr<backend::ComputePass> begin_compute_pass(
      const ComputePassDescriptor& desc) override {
    auto pass = std::make_unique<SoftComputePass>();
    pass->encoder = shared_from_this();
    pass->timestamps = desc.timestamp_writes;
    if (!usable()) pass->ended = true;
    pass_open = !pass->ended;
    return pass;
  }

  std::unique_ptr<backend::RenderPass> begin_render_pass(
      const RenderPassDescriptor& desc) override {
    auto pass = std::make_unique<SoftRenderPass>();
    pass->encoder = shared_from_this();
    pass->timestamps = desc.timestamp_writes;
    if (!usable()) {
      pass->ended = true;
      return pass;
    }
    pass_open = true;
    if (desc.color_attachments.empty()) pass->fail("a render pass without colour attachments");
    if (desc.depth_stencil_attachment) {
      pass->fail("a depth-stencil attachment, which the soft GPU does not draw");
    }
    for (const auto& a : desc.color_attachments) {
      if (!a.view) {
        pass->fail("a colour attachment without a view");
        continue;
      }
      const auto& view = backend::as<SoftView>(a.view.impl(), "a soft texture view");
      if (!has(view.usage, TextureUsage::RenderAttachment)) {
        pass->fail("a colour attachment without render-attachment usage");
      }
      if (sg::is_depth_or_stencil(view.view.format)) {
        pass->fail("a depth or stencil format as a colour attachment");
      }
      sg::Extent3d size = view.view.size();
      if (pass->pass.attachments.empty()) {
        pass->width = size.width;
        pass->height = size.height;
      } else if (size.width != pass->width || size.height != pass->height) {
        pass->fail("colour attachments of different sizes");
      }
      sg::View target = view.view;
      target.mip_level_count = 1;
      target.layer_count = 1;
      pass->pass.attachments.push_back(
          {target, to_soft(a.load_op), to_soft(a.store_op), to_soft(a.clear_value)});
    }
    pass->next.viewport = {0, 0, float(pass->width), float(pass->height), 0, 1};
    pass->next.scissor = {0, 0, pass->width, pass->height};
    return pass;
  }

  std::expected<std::shared_ptr<backend::CommandBuffer>, Error> finish() override {
    if (pass_open) fail("finish while a pass is open");
    if (finished) fail("an encoder finished twice");
    if (debug_depth != 0) fail("debug groups left open");
    finished = true;
    if (error) return std::unexpected(Error(*error));
    auto cb = std::make_shared<SoftCommandBuffer>();
    cb->commands = std::move(commands);
    cb->maps = std::move(maps);
    return cb;
  }

  void clear_buffer(const backend::Buffer& b, uint64_t offset,
                    std::optional<uint64_t> size) override {
    if (!usable()) return;
    auto buf = buffer(b);
    uint64_t n = size.value_or(buf->desc.size - std::min(offset, buf->desc.size));
    if (!has(buf->desc.usage, BufferUsage::CopyDst))
      return fail("a clear of a buffer without copy-destination usage");
    if (offset % 4 || n % 4 || offset + n > buf->desc.size)
      return fail("a buffer clear outside or misaligned");
    commands.push_back(sg::ClearBuffer{buf->storage, offset, n});
  }

  void push_debug_group(std::string_view) override { ++debug_depth; }
  void pop_debug_group() override {
    if (debug_depth == 0) return fail("a debug group popped that was never pushed");
    --debug_depth;
  }

  void write_timestamp(const backend::QuerySet& set, uint32_t index) override {
    if (!usable()) return;
    auto q = keep<SoftQuerySet>(set, "a soft query set");
    if (!has(shared->features, Features::TimestampQuery))
      return fail("timestamps without the timestamp-query feature");
    if (q->query_type != QueryType::Timestamp || index >= q->set->count())
      return fail("a timestamp outside its query set");
    commands.push_back(sg::WriteTimestamp{q->set, index});
  }

  void resolve_query_set(const backend::QuerySet& set, uint32_t first, uint32_t count,
                         const backend::Buffer& dst, uint64_t dst_offset) override {
    if (!usable()) return;
    auto q = keep<SoftQuerySet>(set, "a soft query set");
    auto d = buffer(dst);
    if (!has(d->desc.usage, BufferUsage::QueryResolve))
      return fail("a query resolve into a buffer without query-resolve usage");
    if (dst_offset % 256) return fail("a query resolve at an offset that is not a multiple of 256");
    if (uint64_t{first} + count > q->set->count() ||
        dst_offset + uint64_t{count} * 8 > d->desc.size) {
      return fail("a query resolve outside its set or buffer");
    }
    commands.push_back(sg::ResolveQuerySet{q->set, first, count, d->storage, dst_offset});
  }

  void map_buffer_on_submit(const backend::Buffer& b, MapMode mode, uint64_t offset, uint64_t size,
                            MapCallback callback) override {
    maps.push_back({buffer(b), mode, offset, size, std::move(callback)});
  }
};

void SoftRenderPass::fail(std::string message) {
  encoder->fail(std::move(message));
}
void SoftComputePass::fail(std::string message) {
  encoder->fail(std::move(message));
}

void push_timestamp(SoftEncoder& e, const std::optional<PassTimestampWrites>& t, bool begin) {
  if (!t || !t->query_set) return;
  auto index = begin ? t->beginning_of_pass_write_index : t->end_of_pass_write_index;
  if (!index) return;
  auto q = keep<SoftQuerySet>(t->query_set.impl(), "a soft query set");
  if (*index >= q->set->count()) return e.fail("a pass timestamp outside its query set");
  e.commands.push_back(sg::WriteTimestamp{q->set, *index});
}

void SoftRenderPass::end() {
  if (ended) return;
  ended = true;
  encoder->pass_open = false;
  push_timestamp(*encoder, timestamps, true);
  encoder->commands.push_back(std::move(pass));
  push_timestamp(*encoder, timestamps, false);
}

void SoftComputePass::end() {
  if (ended) return;
  ended = true;
  encoder->pass_open = false;
  push_timestamp(*encoder, timestamps, true);
  encoder->commands.push_back(std::move(pass));
  push_timestamp(*encoder, timestamps, false);
}

void SoftRenderPass::set_bind_group(uint32_t index, const backend::BindGroup& g,
                                    std::span<const uint32_t> dyn) {
  if (index >= 4) return fail(fmt::format("bind group index {}", index));
  groups[index] = keep<SoftBindGroup>(g, "a soft bind group");
  offsets[index].assign(dyn.begin(), dyn.end());
  changed();
}

void SoftRenderPass::set_index_buffer(const backend::Buffer& b, IndexFormat format, uint64_t offset,
                                      std::optional<uint64_t> size) {
  auto buf = SoftEncoder::buffer(b);
  if (!has(buf->desc.usage, BufferUsage::Index)) return fail("an index buffer without index usage");
  uint64_t n = size.value_or(buf->desc.size - std::min(offset, buf->desc.size));
  if (offset + n > buf->desc.size) return fail("an index buffer range outside its buffer");
  next.index_buffer = sg::BufferBinding{buf->storage, offset, n};
  next.index_format = to_soft(format);
  changed();
}

void SoftRenderPass::set_vertex_buffer(uint32_t slot, const backend::Buffer& b, uint64_t offset,
                                       std::optional<uint64_t> size) {
  auto buf = SoftEncoder::buffer(b);
  if (slot >= 8) return fail(fmt::format("vertex buffer slot {}", slot));
  if (!has(buf->desc.usage, BufferUsage::Vertex))
    return fail("a vertex buffer without vertex usage");
  uint64_t n = size.value_or(buf->desc.size - std::min(offset, buf->desc.size));
  if (offset + n > buf->desc.size) return fail("a vertex buffer range outside its buffer");
  if (next.vertex_buffers.size() <= slot) next.vertex_buffers.resize(slot + 1);
  next.vertex_buffers[slot] = {buf->storage, offset, n};
  changed();
}

bool SoftRenderPass::prepare_draw(bool indexed) {
  if (ended) {
    fail("a draw in an ended pass");
    return false;
  }
  if (!pipeline) {
    fail("a draw without a pipeline");
    return false;
  }
  if (indexed && !next.index_buffer) {
    fail("an indexed draw without an index buffer");
    return false;
  }
  if (recorded) return true;
  const auto& targets = pipeline->state->targets;
  if (targets.size() != pass.attachments.size()) {
    fail(fmt::format("pipeline \"{}\" has {} colour targets, the pass {}", pipeline->label,
                     targets.size(), pass.attachments.size()));
    return false;
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].format != pass.attachments[i].view.format) {
      fail(fmt::format("pipeline \"{}\" draws {} into a {} attachment", pipeline->label,
                       sg::format_name(targets[i].format),
                       sg::format_name(pass.attachments[i].view.format)));
      return false;
    }
  }
  for (size_t i = 0; i < pipeline->state->buffers.size(); ++i) {
    if (i >= next.vertex_buffers.size() || !next.vertex_buffers[i].buffer) {
      fail(fmt::format("vertex buffer {} is not set", i));
      return false;
    }
  }
  sg::DrawState state = next;
  state.pipeline = pipeline->state;
  state.bindings = {};
  if (auto problem = gather_bindings(*pipeline->layout, groups, offsets, state.bindings)) {
    fail(*problem);
    return false;
  }
  state.bindings.constants = pipeline->constants;
  state.bindings.immediates = immediates;
  recorded = std::make_shared<const sg::DrawState>(std::move(state));
  return true;
}

// Immediate data grows as it is set; the feature bounds it.
bool store_immediates(std::vector<std::byte>& into, uint32_t offset,
                      std::span<const std::byte> data, const Shared& shared, SoftEncoder& encoder) {
  if (!has(shared.features, Features::Immediates)) {
    encoder.fail("immediate data without the immediates feature");
    return false;
  }
  if (offset % 4 || data.size() % 4 || offset + data.size() > 4096) {
    encoder.fail("immediate data misaligned or beyond 4096 bytes");
    return false;
  }
  if (into.size() < offset + data.size()) into.resize(offset + data.size());
  std::copy(data.begin(), data.end(), into.begin() + offset);
  return true;
}

void SoftRenderPass::set_immediates(uint32_t offset, std::span<const std::byte> data) {
  if (store_immediates(immediates, offset, data, *encoder->shared, *encoder)) changed();
}

void SoftComputePass::set_immediates(uint32_t offset, std::span<const std::byte> data) {
  store_immediates(immediates, offset, data, *encoder->shared, *encoder);
}

// The argument buffer of an indirect command, checked, or nothing.
std::optional<sg::BufferBinding> indirect_arguments(const backend::Buffer& b, uint64_t offset,
                                                    uint64_t size, SoftEncoder& encoder) {
  auto buf = SoftEncoder::buffer(b);
  if (!has(buf->desc.usage, BufferUsage::Indirect)) {
    encoder.fail("indirect arguments in a buffer without indirect usage");
    return std::nullopt;
  }
  if (offset % 4 || offset + size > buf->desc.size) {
    encoder.fail("indirect arguments misaligned or outside their buffer");
    return std::nullopt;
  }
  return sg::BufferBinding{buf->storage, offset, size};
}

void SoftRenderPass::indirect(const backend::Buffer& b, uint64_t offset, bool indexed) {
  auto args = indirect_arguments(b, offset, indexed ? 20 : 16, *encoder);
  if (!args || !prepare_draw(indexed)) return;
  sg::Draw d{recorded, indexed};
  d.indirect = *args;
  pass.draws.push_back(std::move(d));
}

void SoftComputePass::dispatch_workgroups_indirect(const backend::Buffer& b, uint64_t offset) {
  auto args = indirect_arguments(b, offset, 12, *encoder);
  if (!args) return;
  if (ended) return fail("a dispatch in an ended pass");
  if (!pipeline) return fail("a dispatch without a pipeline");
  sg::Dispatch d;
  d.entry = pipeline->entry;
  d.indirect = *args;
  if (auto problem = gather_bindings(*pipeline->layout, groups, offsets, d.bindings)) {
    return fail(*problem);
  }
  d.bindings.constants = pipeline->constants;
  d.bindings.immediates = immediates;
  pass.dispatches.push_back(std::move(d));
}

void SoftComputePass::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  if (ended) return fail("a dispatch in an ended pass");
  if (!pipeline) return fail("a dispatch without a pipeline");
  if (x > 65535 || y > 65535 || z > 65535) return fail("more than 65535 workgroups in a dimension");
  sg::Dispatch d;
  d.entry = pipeline->entry;
  d.workgroups = {x, y, z};
  if (auto problem = gather_bindings(*pipeline->layout, groups, offsets, d.bindings)) {
    return fail(*problem);
  }
  d.bindings.constants = pipeline->constants;
  d.bindings.immediates = immediates;
  if (x && y && z) pass.dispatches.push_back(std::move(d));
}

// Puts queued writes on the timeline now, so that what waits for "everything so far" sees them.
void flush_writes(Shared& shared) {
  std::vector<sg::Command> writes;
  {
    std::lock_guard lock(shared.mutex);
    writes.swap(shared.pending_writes);
  }
  if (!writes.empty()) shared.soft->submit(std::move(writes));
}

void SoftBuffer::map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) {
  flush_writes(*shared);
  if (!begin_map(mode, offset, size, callback)) return;
  std::weak_ptr<SoftBuffer> weak = weak_from_this();
  shared->soft->on_submitted_work_done([weak, offset, size](const sg::Completion& c) {
    if (auto self = weak.lock()) self->finish_map(c, offset, size);
  });
}

void report(Shared& shared, const Error& error) {
  ErrorCallback handler;
  {
    std::lock_guard lock(shared.mutex);
    handler = shared.error_handler;
  }
  if (handler) {
    handler(error);
  } else {
    base::log_line("quon: ", "uncaptured GPU error: " + error.message());
  }
}

struct SoftQueue : backend::Queue {
  QUON_SOFT_TYPE(queue)
  std::shared_ptr<Shared> shared;

  void write_buffer(const backend::Buffer& b, uint64_t offset,
                    std::span<const std::byte> data) override {
    auto buf = keep<SoftBuffer>(b, "a soft buffer");
    if (!has(buf->desc.usage, BufferUsage::CopyDst) || offset % 4 || data.size() % 4 ||
        offset + data.size() > buf->desc.size) {
      return report(*shared, Error(fmt::format("a {}-byte write at offset {} of buffer \"{}\" "
                                               "is misaligned, outside it, or not allowed",
                                               data.size(), offset, buf->desc.label)));
    }
    if (data.empty()) return;
    std::lock_guard lock(shared->mutex);
    shared->pending_writes.push_back(
        sg::WriteBuffer{{data.begin(), data.end()}, buf->storage, offset});
  }

  void write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d size) override {
    auto t = keep<SoftTexture>(dst.texture.impl(), "a soft texture");
    if (!has(t->desc.usage, TextureUsage::CopyDst) || bytes_per_texel(t->desc.format) == 0) {
      return report(*shared,
                    Error(fmt::format("a write to texture \"{}\" is not allowed", t->desc.label)));
    }
    std::lock_guard lock(shared->mutex);
    shared->pending_writes.push_back(
        sg::WriteTexture{{data.begin(), data.end()},
                         {layout.offset, layout.bytes_per_row, layout.rows_per_image},
                         t->storage,
                         {dst.mip_level, to_soft(dst.origin)},
                         to_soft(size)});
  }

  std::expected<uint64_t, Error> submit(std::span<const gpu::CommandBuffer> buffers) override {
    std::vector<std::shared_ptr<SoftCommandBuffer>> taken;
    for (const auto& b : buffers) {
      auto cb = keep<SoftCommandBuffer>(b.impl(), "a soft command buffer");
      if (cb->submitted.exchange(true)) {
        Error e("a command buffer submitted twice");
        report(*shared, e);
        return std::unexpected(e);
      }
      taken.push_back(std::move(cb));
    }
    std::vector<sg::Command> commands;
    {
      std::lock_guard lock(shared->mutex);
      commands.swap(shared->pending_writes);
    }
    // Map-on-submit requests wait for this submission; a failed one fails them.
    struct Mapping {
      std::shared_ptr<SoftBuffer> buffer;
      uint64_t offset, size;
    };
    std::vector<Mapping> maps;
    for (auto& cb : taken) {
      std::move(cb->commands.begin(), cb->commands.end(), std::back_inserter(commands));
      for (auto& m : cb->maps) {
        if (m.buffer->begin_map(m.mode, m.offset, m.size, m.callback)) {
          maps.push_back({m.buffer, m.offset, m.size});
        }
      }
      cb->maps.clear();
    }
    auto weak = std::weak_ptr<Shared>(shared);
    return shared->soft->submit(std::move(commands),
                                [weak, maps = std::move(maps)](const sg::Completion& c) {
                                  auto s = weak.lock();
                                  if (s && !c.ok() && !c.error->starts_with("device lost"))
                                    report(*s, Error(*c.error));
                                  for (const auto& m : maps)
                                    m.buffer->finish_map(c, m.offset, m.size);
                                });
  }

  void on_submitted_work_done(WorkDoneCallback callback) override {
    flush_writes(*shared);
    shared->soft->on_submitted_work_done([callback = std::move(callback)](const sg::Completion& c) {
      callback(c.ok(), c.error.value_or(""));
    });
  }
};

std::vector<std::pair<std::string, double>> constants_of(const std::vector<ConstantEntry>& in) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& c : in)
    out.emplace_back(c.key, c.value);
  return out;
}

std::expected<void, Error> check_constants(const SoftShaderModule& m,
                                           const std::vector<ConstantEntry>& constants) {
  if (!m.reflection) return {};
  for (const auto& c : constants) {
    bool known = std::any_of(m.reflection->overrides.begin(), m.reflection->overrides.end(),
                             [&](const wgsl::Override& o) {
                               return o.name == c.key || (o.id && std::to_string(*o.id) == c.key);
                             });
    if (!known) {
      return std::unexpected(
          Error(fmt::format("shader module \"{}\" has no override \"{}\"", m.label, c.key)));
    }
  }
  return {};
}

template <typename Port>
std::expected<Port, Error> find_port(const SoftShaderModule& m, const std::string& entry) {
  auto port = sg::find_entry(m.identity, entry);
  if (!port || !std::holds_alternative<Port>(*port)) {
    return std::unexpected(Error(fmt::format(
        "shader module \"{}\" has no ported entry point \"{}\" of that stage", m.label, entry)));
  }
  return std::get<Port>(*port);
}

struct SoftDevice : backend::Device, std::enable_shared_from_this<SoftDevice> {
  QUON_SOFT_TYPE(device)
  std::shared_ptr<Shared> shared;

  Features features() const override { return shared->features; }
  const Limits& limits() const override { return shared->limits; }
  AdapterInfo adapter_info() const override { return soft_info(); }

  std::expected<std::shared_ptr<backend::ShaderModule>, Error> create_shader_module(
      const ShaderModuleDescriptor& d) override {
    auto m = std::make_shared<SoftShaderModule>();
    m->label = d.label;
    m->wgsl = d.wgsl;
    m->identity = sg::module_identity(d.wgsl);
    m->reflection = wgsl::read(d.wgsl);
    return m;
  }

  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> create_bind_group_layout(
      const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<SoftBindGroupLayout>();
    for (const auto& e : d.entries) {
      if (l->find(e.binding)) {
        return std::unexpected(Error(
            fmt::format("bind group layout \"{}\" declares binding {} twice", d.label, e.binding)));
      }
      // The device's binding-array and acceleration-structure limits are 0, and it has no
      // external-texture feature.
      const char* beyond = nullptr;
      if (e.count) beyond = "binding arrays are beyond the device's limits";
      if (std::holds_alternative<AccelerationStructureBindingLayout>(e.type))
        beyond = "acceleration structures are beyond the device's limits";
      if (std::holds_alternative<ExternalTextureBindingLayout>(e.type))
        beyond = "external textures need a feature the device lacks";
      if (beyond) {
        return std::unexpected(Error(
            fmt::format("bind group layout \"{}\" binding {}: {}", d.label, e.binding, beyond)));
      }
      l->entries.push_back(e);
    }
    std::sort(l->entries.begin(), l->entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    return l;
  }

  std::expected<std::shared_ptr<backend::BindGroup>, Error> create_bind_group(
      const BindGroupDescriptor& d) override {
    if (!d.layout)
      return std::unexpected(Error(fmt::format("bind group \"{}\" without a layout", d.label)));
    auto g = std::make_shared<SoftBindGroup>();
    g->layout = keep<SoftBindGroupLayout>(d.layout.impl(), "a soft bind group layout");
    if (d.entries.size() != g->layout->entries.size()) {
      return std::unexpected(
          Error(fmt::format("bind group \"{}\" has {} entries, its layout {}", d.label,
                            d.entries.size(), g->layout->entries.size())));
    }
    for (const auto& le : g->layout->entries) {
      auto it = std::find_if(d.entries.begin(), d.entries.end(),
                             [&](const BindGroupEntry& e) { return e.binding == le.binding; });
      auto missing = [&](std::string_view what) {
        return std::unexpected(
            Error(fmt::format("bind group \"{}\" binding {} needs {}", d.label, le.binding, what)));
      };
      if (it == d.entries.end()) return missing("an entry");
      SoftBindGroup::Entry entry{le.binding, {}, false};
      if (const auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
        const auto* bb = std::get_if<BufferBinding>(&it->resource);
        if (!bb || !bb->buffer) return missing("a buffer");
        auto buf = keep<SoftBuffer>(bb->buffer.impl(), "a soft buffer");
        BufferUsage need =
            bl->type == BufferBindingType::Uniform ? BufferUsage::Uniform : BufferUsage::Storage;
        if (!has(buf->desc.usage, need)) return missing("a buffer with the usage of its binding");
        uint64_t size = bb->size.value_or(buf->desc.size - std::min(bb->offset, buf->desc.size));
        if (bb->offset % 256 != 0 || bb->offset + size > buf->desc.size ||
            size < bl->min_binding_size) {
          return missing("a buffer range inside the buffer at a 256-byte aligned offset");
        }
        entry.resource = sg::BufferBinding{buf->storage, bb->offset, size};
        entry.dynamic = bl->has_dynamic_offset;
        g->dynamic_count += entry.dynamic;
      } else if (std::holds_alternative<SamplerBindingLayout>(le.type)) {
        const auto* s = std::get_if<Sampler>(&it->resource);
        if (!s || !*s) return missing("a sampler");
        entry.resource = backend::as<SoftSampler>(s->impl(), "a soft sampler").state;
      } else {
        const auto* v = std::get_if<TextureView>(&it->resource);
        if (!v || !*v) return missing("a texture view");
        const auto& view = backend::as<SoftView>(v->impl(), "a soft texture view");
        bool storage = std::holds_alternative<StorageTextureBindingLayout>(le.type);
        if (!has(view.usage,
                 storage ? TextureUsage::StorageBinding : TextureUsage::TextureBinding)) {
          return missing("a texture with the usage of its binding");
        }
        entry.resource = view.view;
      }
      g->entries.push_back(std::move(entry));
    }
    return g;
  }

  std::expected<std::shared_ptr<backend::PipelineLayout>, Error> create_pipeline_layout(
      const PipelineLayoutDescriptor& d) override {
    if (d.bind_group_layouts.size() > shared->limits.max_bind_groups) {
      return std::unexpected(Error(fmt::format("pipeline layout \"{}\" has more than {} groups",
                                               d.label, shared->limits.max_bind_groups)));
    }
    auto l = std::make_shared<SoftPipelineLayout>();
    for (const auto& g : d.bind_group_layouts) {
      l->groups.push_back(keep<SoftBindGroupLayout>(g.impl(), "a soft bind group layout"));
    }
    return l;
  }

  std::expected<std::shared_ptr<backend::RenderPipeline>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    if (!d.vertex.module)
      return std::unexpected(
          Error(fmt::format("render pipeline \"{}\" without a vertex module", d.label)));
    if (d.multisample.count != 1) {
      return std::unexpected(Error(
          fmt::format("render pipeline \"{}\": the soft GPU draws one sample per pixel", d.label)));
    }
    const auto& vm = backend::as<SoftShaderModule>(d.vertex.module.impl(), "a soft shader module");
    auto state = std::make_shared<sg::RenderPipelineState>();
    auto vertex = find_port<sg::VertexEntry>(vm, d.vertex.entry_point);
    if (!vertex) return std::unexpected(vertex.error());
    if (auto ok = check_constants(vm, d.vertex.constants); !ok) return std::unexpected(ok.error());
    state->vertex = std::move(*vertex);
    std::vector<const SoftShaderModule*> modules{&vm};
    ShaderStage stages = ShaderStage::Vertex;
    auto constants = constants_of(d.vertex.constants);
    if (d.fragment) {
      if (!d.fragment->module)
        return std::unexpected(
            Error(fmt::format("render pipeline \"{}\" without a fragment module", d.label)));
      const auto& fm =
          backend::as<SoftShaderModule>(d.fragment->module.impl(), "a soft shader module");
      auto fragment = find_port<sg::FragmentEntry>(fm, d.fragment->entry_point);
      if (!fragment) return std::unexpected(fragment.error());
      if (auto ok = check_constants(fm, d.fragment->constants); !ok)
        return std::unexpected(ok.error());
      state->fragment = std::move(*fragment);
      if (&fm != &vm) modules.push_back(&fm);
      stages = stages | ShaderStage::Fragment;
      for (auto& c : constants_of(d.fragment->constants))
        constants.push_back(std::move(c));
      if (d.fragment->targets.size() > shared->limits.max_color_attachments) {
        return std::unexpected(
            Error(fmt::format("render pipeline \"{}\" has too many targets", d.label)));
      }
      for (const auto& t : d.fragment->targets) {
        if (t.blend && !is_blendable(t.format)) {
          return std::unexpected(Error(fmt::format("render pipeline \"{}\" blends into {}", d.label,
                                                   format_name(t.format))));
        }
        std::optional<sg::BlendState> blend;
        if (t.blend) blend = to_soft(*t.blend);
        // Both number the written channels from red at bit 0.
        state->targets.push_back({to_soft(t.format), blend, t.write_mask});
      }
    }
    for (const auto& b : d.vertex.buffers) {
      if (b.array_stride > shared->limits.max_vertex_buffer_array_stride || b.array_stride % 4) {
        return std::unexpected(Error(
            fmt::format("render pipeline \"{}\": vertex stride {}", d.label, b.array_stride)));
      }
      sg::VertexBufferLayout l{b.array_stride, to_soft(b.step_mode), {}};
      for (const auto& a : b.attributes) {
        if (a.shader_location >= sg::kMaxAttributes) {
          return std::unexpected(Error(
              fmt::format("render pipeline \"{}\": location {}", d.label, a.shader_location)));
        }
        l.attributes.push_back({to_soft(a.format), a.offset, a.shader_location});
      }
      state->buffers.push_back(std::move(l));
    }
    if (d.vertex.buffers.size() > shared->limits.max_vertex_buffers) {
      return std::unexpected(
          Error(fmt::format("render pipeline \"{}\" has too many vertex buffers", d.label)));
    }
    state->topology = to_soft(d.primitive.topology);
    state->cull = to_soft(d.primitive.cull_mode);
    state->front_face = to_soft(d.primitive.front_face);
    auto p = std::make_shared<SoftRenderPipeline>();
    p->label = d.label;
    p->state = std::move(state);
    p->constants = std::move(constants);
    p->layout = d.layout ? keep<SoftPipelineLayout>(d.layout.impl(), "a soft pipeline layout")
                         : derive_layout(modules, stages);
    return p;
  }

  std::expected<std::shared_ptr<backend::ComputePipeline>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& d) override {
    if (!d.module)
      return std::unexpected(
          Error(fmt::format("compute pipeline \"{}\" without a module", d.label)));
    const auto& m = backend::as<SoftShaderModule>(d.module.impl(), "a soft shader module");
    auto port = find_port<sg::ComputeEntry>(m, d.entry_point);
    if (!port) return std::unexpected(port.error());
    if (auto ok = check_constants(m, d.constants); !ok) return std::unexpected(ok.error());
    if (m.reflection) {
      if (const auto* e = m.reflection->entry(d.entry_point))
        port->workgroup_size = e->workgroup_size;
    }
    auto p = std::make_shared<SoftComputePipeline>();
    p->label = d.label;
    p->entry = std::make_shared<const sg::ComputeEntry>(std::move(*port));
    p->constants = constants_of(d.constants);
    p->layout = d.layout ? keep<SoftPipelineLayout>(d.layout.impl(), "a soft pipeline layout")
                         : derive_layout({&m}, ShaderStage::Compute);
    return p;
  }

  std::expected<std::shared_ptr<backend::Buffer>, Error> create_buffer(
      const BufferDescriptor& d) override {
    if (d.size > shared->limits.max_buffer_size) {
      return std::unexpected(Error(fmt::format("buffer \"{}\" of {} bytes is larger than {}",
                                               d.label, d.size, shared->limits.max_buffer_size)));
    }
    if (has(d.usage, BufferUsage::MapRead) && has(d.usage, BufferUsage::MapWrite)) {
      return std::unexpected(
          Error(fmt::format("buffer \"{}\" asks to be mapped both ways", d.label)));
    }
    if (d.mapped_at_creation && d.size % 4) {
      return std::unexpected(Error(
          fmt::format("buffer \"{}\" mapped at creation needs a size in 4-byte units", d.label)));
    }
    auto storage = shared->soft->create_buffer(d.size);
    if (!storage)
      return std::unexpected(Error(fmt::format("buffer \"{}\": {}", d.label, storage.error())));
    auto b = std::make_shared<SoftBuffer>();
    b->shared = shared;
    b->desc = d;
    b->storage = std::move(*storage);
    if (d.mapped_at_creation) {
      b->state = MapState::Mapped;
      b->mapped_size = d.size;
    }
    return b;
  }

  std::expected<std::shared_ptr<backend::Texture>, Error> create_texture(
      const TextureDescriptor& d) override {
    const Limits& l = shared->limits;
    if (d.size.width == 0 || d.size.height == 0 || d.size.depth_or_layers == 0 ||
        d.size.width > l.max_texture_dimension_2d || d.size.height > l.max_texture_dimension_2d ||
        d.size.depth_or_layers > l.max_texture_array_layers) {
      return std::unexpected(Error(fmt::format("texture \"{}\" of {}x{}x{}", d.label, d.size.width,
                                               d.size.height, d.size.depth_or_layers)));
    }
    uint32_t max_mips =
        1 + static_cast<uint32_t>(std::bit_width(std::max(d.size.width, d.size.height)) - 1);
    if (d.mip_level_count == 0 || d.mip_level_count > max_mips) {
      return std::unexpected(
          Error(fmt::format("texture \"{}\" with {} mip levels", d.label, d.mip_level_count)));
    }
    if (d.sample_count != 1) {
      return std::unexpected(
          Error(fmt::format("texture \"{}\": the soft GPU keeps one sample per texel", d.label)));
    }
    auto storage =
        shared->soft->create_texture(to_soft(d.format), to_soft(d.size), d.mip_level_count);
    if (!storage)
      return std::unexpected(Error(fmt::format("texture \"{}\": {}", d.label, storage.error())));
    auto t = std::make_shared<SoftTexture>();
    t->desc = d;
    t->storage = std::move(*storage);
    return t;
  }

  std::expected<std::shared_ptr<backend::Sampler>, Error> create_sampler(
      const SamplerDescriptor& d) override {
    if (d.lod_min_clamp < 0 || d.lod_max_clamp < d.lod_min_clamp) {
      return std::unexpected(Error(fmt::format("sampler \"{}\" with level clamps {}..{}", d.label,
                                               d.lod_min_clamp, d.lod_max_clamp)));
    }
    auto s = std::make_shared<SoftSampler>();
    s->state = to_soft(d);
    return s;
  }

  std::expected<std::shared_ptr<backend::QuerySet>, Error> create_query_set(
      const QuerySetDescriptor& d) override {
    if (d.count == 0 || d.count > 4096) {
      return std::unexpected(
          Error(fmt::format("query set \"{}\" of {} queries", d.label, d.count)));
    }
    if (d.type == QueryType::Timestamp && !has(shared->features, Features::TimestampQuery)) {
      return std::unexpected(Error("timestamp queries need the timestamp-query feature"));
    }
    auto q = std::make_shared<SoftQuerySet>();
    q->query_type = d.type;
    q->set = std::make_shared<sg::QuerySet>(d.count);
    return q;
  }

  std::expected<std::shared_ptr<backend::CommandEncoder>, Error> create_command_encoder(
      const CommandEncoderDescriptor& d) override {
    auto e = std::make_shared<SoftEncoder>();
    e->shared = shared;
    e->label = d.label;
    return e;
  }

  void set_device_lost_callback(DeviceLostCallback callback) override {
    std::lock_guard lock(shared->mutex);
    shared->lost_callback = std::move(callback);
  }

  void set_uncaptured_error_handler(ErrorCallback callback) override {
    std::lock_guard lock(shared->mutex);
    shared->error_handler = std::move(callback);
  }

  bool poll(bool wait) override {
    flush_writes(*shared);
    if (!wait) return shared->soft->poll();
    shared->soft->step_all();
    const bool empty = shared->soft->poll();
    shared->soft->wait_for_callbacks();
    return empty;
  }

  void destroy() override { shared->soft->lose("the device was destroyed"); }
};

std::shared_ptr<Shared> make_shared_state(unsigned threads, Features features,
                                          std::optional<Limits> limits) {
  auto shared = std::make_shared<Shared>();
  shared->soft = std::make_shared<sg::Device>(threads);
  shared->features = features;
  if (limits) shared->limits = *limits;
  std::weak_ptr<Shared> weak = shared;
  shared->soft->set_lost_callback([weak](const std::string& reason) {
    auto s = weak.lock();
    if (!s) return;
    DeviceLostCallback cb;
    {
      std::lock_guard lock(s->mutex);
      cb = s->lost_callback;
    }
    if (cb) cb(reason);
  });
  return shared;
}

struct SoftAdapter : backend::Adapter {
  QUON_SOFT_TYPE(adapter)
  unsigned threads = 0;
  AdapterInfo info() const override { return soft_info(); }
  Features features() const override { return Features::TimestampQuery | Features::Immediates; }
  Limits limits() const override { return {}; }
  std::expected<std::pair<std::shared_ptr<backend::Device>, std::shared_ptr<backend::Queue>>, Error>
  request_device(const DeviceDescriptor& d) override {
    uint32_t extra =
        static_cast<uint32_t>(d.required_features) & ~static_cast<uint32_t>(features());
    if (extra) return std::unexpected(Error("the soft GPU lacks a required feature"));
    // The device has what was asked for, not everything the adapter could give.
    auto shared = make_shared_state(threads, d.required_features, d.required_limits);
    auto device = std::make_shared<SoftDevice>();
    device->shared = shared;
    auto queue = std::make_shared<SoftQueue>();
    queue->shared = shared;
    return std::pair<std::shared_ptr<backend::Device>, std::shared_ptr<backend::Queue>>{device,
                                                                                        queue};
  }
};

// A surface hands each presented texture to its target once the work drawing it is done.
struct SoftSurface : backend::Surface {
  QUON_SOFT_TYPE(surface)
  SurfaceTarget target;
  std::optional<SurfaceConfiguration> config;
  std::vector<gpu::Texture> textures;  // a ring of three, as a swap chain would keep
  size_t next = 0;
  std::optional<gpu::Texture> acquired;
  bool kept = true;
  // What the acquired texture changed since the last present, and whether a texture drawn but
  // not shown (a discard, a failed frame) leaves the target behind, so that the next present
  // may differ anywhere.
  std::optional<std::array<uint32_t, 4>> changed;
  std::shared_ptr<std::atomic<bool>> behind = std::make_shared<std::atomic<bool>>(true);

  SurfaceCapabilities capabilities(const backend::Adapter&) const override {
    return {{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8Unorm,
             TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba16Float},
            {PresentMode::Fifo, PresentMode::Immediate, PresentMode::Mailbox},
            {CompositeAlphaMode::Opaque, CompositeAlphaMode::PreMultiplied},
            TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
                TextureUsage::TextureBinding};
  }

  std::expected<void, Error> configure(const SurfaceConfiguration& c) override {
    if (!c.device || c.width == 0 || c.height == 0) {
      return std::unexpected(Error("a surface configured without a device or with a zero size"));
    }
    textures.clear();
    for (int i = 0; i < 3; ++i) {
      auto t = c.device.create_texture({"surface",
                                        {c.width, c.height, 1},
                                        1,
                                        1,
                                        c.format,
                                        c.usage | TextureUsage::CopySrc,
                                        c.view_formats});
      if (!t) return std::unexpected(t.error());
      textures.push_back(*t);
    }
    config = c;
    acquired.reset();
    behind->store(true);
    // QUON_FULL_REDRAW=1 hands the textures out as not kept: every frame is then drawn whole.
    const char* whole = std::getenv("QUON_FULL_REDRAW");
    kept = !whole || std::string_view(whole) == "0";
    return {};
  }

  std::expected<SurfaceTexture, Error> get_current_texture() override {
    if (!config) return std::unexpected(Error("a surface used before it was configured"));
    if (!acquired) {
      acquired = textures[next];
      next = (next + 1) % textures.size();
      changed.reset();
    }
    return SurfaceTexture{*acquired, SurfaceStatus::Good, kept};
  }

  void discard() override { behind->store(true); }

  void set_changed(std::optional<std::array<uint32_t, 4>> region) override {
    if (acquired) changed = region;
  }

  void present() override {
    if (!acquired || !config) return;
    gpu::Texture texture = *acquired;
    acquired.reset();
    auto* soft = soft_device(config->device);
    if (!soft) return;  // configured with another backend's device: nothing of ours to wait on
    const std::optional<std::array<uint32_t, 4>> region =
        behind->exchange(false) ? std::nullopt : changed;
    auto show = [present = target.present, present_changed = target.present_changed,
                 region](const gpu::Texture& t) {
      if (present_changed) {
        present_changed(t, region);
      } else if (present) {
        present(t);
      }
    };
    flush_writes(*static_cast<SoftDevice&>(config->device.impl()).shared);
    // Work already done hands the texture over now: left to a poll, another thread that polls
    // could take the callback and hand it over only after the presenting thread's poll found
    // the queue empty.
    if (soft->completed() == soft->submitted() && !soft->lost_reason()) {
      show(texture);
      return;
    }
    soft->on_submitted_work_done([show, texture, behind = behind](const sg::Completion& c) {
      if (c.ok()) {
        show(texture);
      } else {
        behind->store(true);
      }
    });
  }
};

struct SoftInstance : backend::Instance {
  QUON_SOFT_TYPE(instance)
  unsigned threads = 0;
  std::expected<std::shared_ptr<backend::Surface>, Error> create_surface(
      SurfaceTarget target) override {
    auto s = std::make_shared<SoftSurface>();
    s->target = std::move(target);
    return s;
  }
  std::expected<std::shared_ptr<backend::Adapter>, Error> request_adapter(
      const RequestAdapterOptions&) override {
    auto a = std::make_shared<SoftAdapter>();
    a->threads = threads;
    return a;
  }
  std::vector<std::shared_ptr<backend::Adapter>> enumerate_adapters() override {
    return {*request_adapter({})};
  }
};

}  // namespace

Instance create_instance(Options options) {
  auto i = std::make_shared<SoftInstance>();
  i->threads = options.threads;
  return Instance(std::move(i));
}

sg::Device* soft_device(const Device& device) {
  if (!device || &device.impl().type() != &SoftDevice::kType) return nullptr;
  return static_cast<SoftDevice&>(device.impl()).shared->soft.get();
}

sg::Device* soft_device(const Queue& queue) {
  if (!queue || &queue.impl().type() != &SoftQueue::kType) return nullptr;
  return static_cast<SoftQueue&>(queue.impl()).shared->soft.get();
}

sg::Texture* soft_texture(const Texture& texture) {
  if (!texture || &texture.impl().type() != &SoftTexture::kType) return nullptr;
  return static_cast<SoftTexture&>(texture.impl()).storage.get();
}

sg::Buffer* soft_buffer(const Buffer& buffer) {
  if (!buffer || &buffer.impl().type() != &SoftBuffer::kType) return nullptr;
  return static_cast<SoftBuffer&>(buffer.impl()).storage.get();
}

std::span<const std::byte> texels(const Texture& texture) {
  const sg::Texture* storage = soft_texture(texture);
  if (!storage) return {};
  return {storage->texel(0, 0, 0, 0), storage->row_pitch(0) * storage->size().height};
}

}  // namespace quon::gpu::builtin

namespace quon::gpu {

Instance Instance::builtin() {
  return builtin::create_instance();
}

}  // namespace quon::gpu
