// The staging belt's chunks, copies and return channel.
#include "quon/gpu/staging.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "base/channel.h"
#include "base/fatal.h"
#include "base/no_destructor.h"
#include "quon/gpu/format.h"

namespace quon::gpu {
namespace {

struct Chunk {
  Buffer buffer;
  uint64_t size = 0;
  uint64_t cursor = 0;
  std::span<std::byte> view;  // the writable view once taken
};

struct BufferCopy {
  size_t chunk;  // index into the active list
  uint64_t offset;
  Buffer dst;
  uint64_t dst_offset;
  uint64_t length;
};

struct TextureCopy {
  size_t chunk;
  uint64_t offset;
  uint32_t bytes_per_row;
  Texture dst;
  uint32_t first_row;
  uint32_t rows;
};

uint64_t round_up(uint64_t v, uint64_t a) {
  return (v + a - 1) / a * a;
}

struct Hook {
  std::once_flag once;
  staging::DirectWrite write;
  std::atomic<bool> installed = false;
};

Hook& hook() {
  static base::NoDestructor<Hook> h;
  return *h;
}

// A chunk on its way back from the GPU. Whoever ends it without a successful mapping (a
// failed map, or a request dropped unanswered) counts it as lost.
struct Ticket {
  std::optional<Chunk> chunk;
  base::Sender<Chunk> back;
  std::shared_ptr<std::atomic<uint64_t>> lost;
  ~Ticket() {
    if (chunk) {
      chunk->buffer.destroy();
      ++*lost;
    }
  }
};

}  // namespace

struct Staging::State {
  std::mutex mutex;
  Device device;
  Queue queue;
  std::vector<Chunk> active;
  std::vector<Chunk> free;
  std::vector<std::variant<BufferCopy, TextureCopy>> copies;
  uint64_t pending_bytes = 0;
  base::Receiver<Chunk> returned;
  base::Sender<Chunk> return_sender;

  void drain() {
    while (auto r = returned.try_recv()) {
      Chunk c = std::move(*r.value);
      uint64_t free_total = 0;
      for (const auto& f : free)
        free_total += f.size;
      if (c.size <= kFreeChunkBytesMax && free.size() < kFreeChunksMax &&
          free_total + c.size <= kFreeBytesMax) {
        free.push_back(std::move(c));
      } else {
        c.buffer.destroy();
      }
    }
  }

  // A chunk with room for `n` bytes at a cursor rounded up to `align`: its index in `active`.
  std::expected<size_t, Error> choose(uint64_t n, uint64_t align) {
    for (size_t i = 0; i < active.size(); ++i) {
      if (active[i].size >= round_up(active[i].cursor, align) + n) return i;
    }
    drain();
    for (size_t i = 0; i < free.size(); ++i) {
      if (free[i].size >= n) {
        Chunk c = std::move(free[i]);
        free[i] = std::move(free.back());
        free.pop_back();
        active.push_back(std::move(c));
        return active.size() - 1;
      }
    }
    uint64_t size = std::max(std::bit_ceil(n), kChunkMin);
    auto buffer = device.create_buffer(
        {"quon staging", size, BufferUsage::MapWrite | BufferUsage::CopySrc, true});
    if (!buffer) return std::unexpected(buffer.error());
    active.push_back({std::move(*buffer), size, 0, {}});
    return active.size() - 1;
  }

  // Reserves `n` bytes; answers the chunk and the offset in it.
  std::expected<std::pair<size_t, uint64_t>, Error> reserve(uint64_t n, uint64_t align) {
    auto index = choose(n, align);
    if (!index) return std::unexpected(index.error());
    Chunk& c = active[*index];
    uint64_t offset = round_up(c.cursor, align);
    c.cursor = offset + n;
    if (c.view.empty()) {
      c.view = c.buffer.mapped_range(0, c.size);
      if (c.view.empty()) base::fatal("a mapped staging chunk");
    }
    return std::pair{*index, offset};
  }

  void record(const CommandEncoder& encoder, const std::shared_ptr<std::atomic<uint64_t>>& lost) {
    for (const auto& copy : copies) {
      if (const auto* b = std::get_if<BufferCopy>(&copy)) {
        encoder.copy_buffer_to_buffer(active[b->chunk].buffer, b->offset, b->dst, b->dst_offset,
                                      b->length);
      } else {
        const auto& t = std::get<TextureCopy>(copy);
        encoder.copy_buffer_to_texture({active[t.chunk].buffer, {t.offset, t.bytes_per_row, 0}},
                                       {t.dst, 0, {0, t.first_row, 0}}, {t.dst.width(), t.rows, 1});
      }
    }
    copies.clear();
    pending_bytes = 0;
    for (auto& c : active) {
      c.view = {};
      c.buffer.unmap();
      Buffer buffer = c.buffer;
      uint64_t size = c.size;
      auto ticket = std::make_shared<Ticket>();
      ticket->chunk = std::move(c);
      ticket->back = return_sender;
      ticket->lost = lost;
      encoder.map_buffer_on_submit(buffer, MapMode::Write, 0, size,
                                   [ticket](MapStatus status, const std::string&) {
                                     if (status != MapStatus::Success) return;  // ~Ticket counts it
                                     Chunk back = std::move(*ticket->chunk);
                                     ticket->chunk.reset();
                                     back.cursor = 0;
                                     ticket->back.send(std::move(back));
                                   });
    }
    active.clear();
  }

  void submit_locked(const std::shared_ptr<std::atomic<uint64_t>>& lost,
                     std::atomic<bool>& pending) {
    if (copies.empty()) return;
    auto encoder = device.create_command_encoder({"quon uploads"});
    if (!encoder) return;
    record(*encoder, lost);
    pending = false;
    if (auto cb = encoder->finish()) {
      CommandBuffer buffers[] = {*cb};
      (void)queue.submit(buffers);
    }
  }
};

Staging::Staging(Device device, Queue queue)
    : state_(std::make_shared<State>()),
      lost_(std::make_shared<std::atomic<uint64_t>>(0)),
      pending_(std::make_shared<std::atomic<bool>>(false)) {
  state_->device = std::move(device);
  state_->queue = std::move(queue);
  auto [sender, receiver] = base::channel<Chunk>();
  state_->return_sender = std::move(sender);
  state_->returned = std::move(receiver);
}

std::expected<void, Error> Staging::write_buffer(const Buffer& dst, uint64_t offset,
                                                 std::span<const std::byte> data) {
  if (data.empty()) return {};
  if (data.size() % 4 != 0) {
    return std::unexpected(Error(fmt::format(
        "a staged write of {} bytes to buffer \"{}\": buffer writes come in 4-byte words",
        data.size(), dst.label())));
  }
  Hook& h = hook();
  if (h.installed.load(std::memory_order_acquire) && h.write(dst, offset, data)) return {};
  std::lock_guard lock(state_->mutex);
  uint64_t n = round_up(data.size(), 4);
  if (n + state_->pending_bytes > kPendingLimit) state_->submit_locked(lost_, *pending_);
  auto at = state_->reserve(n, 8);
  if (!at) return std::unexpected(at.error());
  auto [chunk, chunk_offset] = *at;
  std::memcpy(state_->active[chunk].view.data() + chunk_offset, data.data(), data.size());
  state_->pending_bytes += n;
  *pending_ = true;
  state_->copies.push_back(BufferCopy{chunk, chunk_offset, dst, offset, data.size()});
  return {};
}

std::expected<void, Error> Staging::write_texture_rows(const Texture& dst, uint32_t first_row,
                                                       std::span<const std::byte> data) {
  size_t texel = bytes_per_texel(dst.format());
  if (texel == 0) return std::unexpected(Error("a color format"));
  uint64_t r = uint64_t{dst.width()} * texel;
  uint64_t rows = data.size() / r;
  if (rows == 0) return {};
  if (first_row + rows > dst.height()) {
    return std::unexpected(Error(fmt::format("rows {} to {} of a texture {} rows high", first_row,
                                             first_row + rows - 1, dst.height())));
  }
  uint64_t p = round_up(r, 256);
  uint64_t w = p * rows;
  std::lock_guard lock(state_->mutex);
  if (w + state_->pending_bytes > kPendingLimit) state_->submit_locked(lost_, *pending_);
  auto at = state_->reserve(w, 256);
  if (!at) return std::unexpected(at.error());
  auto [chunk, offset] = *at;
  std::byte* to = state_->active[chunk].view.data() + offset;
  if (r == p) {
    std::memcpy(to, data.data(), w);
  } else {
    for (uint64_t i = 0; i < rows; ++i)
      std::memcpy(to + i * p, data.data() + i * r, r);
  }
  state_->pending_bytes += w;
  *pending_ = true;
  state_->copies.push_back(TextureCopy{chunk, offset, static_cast<uint32_t>(p), dst, first_row,
                                       static_cast<uint32_t>(rows)});
  return {};
}

void Staging::flush(const CommandEncoder& encoder) {
  if (!pending_->load()) return;
  std::lock_guard lock(state_->mutex);
  state_->record(encoder, lost_);
  *pending_ = false;
}

void Staging::submit() {
  if (!pending_->load()) return;
  std::lock_guard lock(state_->mutex);
  state_->submit_locked(lost_, *pending_);
}

Staging::Census Staging::census() const {
  std::lock_guard lock(state_->mutex);
  state_->drain();
  Census c;
  for (const auto& a : state_->active)
    c.active_sizes.push_back(a.size);
  for (const auto& f : state_->free)
    c.free_sizes.push_back(f.size);
  for (const auto& copy : state_->copies) {
    std::visit([&](const auto& x) { c.copy_offsets.push_back(x.offset); }, copy);
  }
  c.pending_bytes = state_->pending_bytes;
  return c;
}

namespace staging {

void set_direct(DirectWrite write) {
  Hook& h = hook();
  std::call_once(h.once, [&] {
    h.write = std::move(write);
    h.installed.store(true, std::memory_order_release);
  });
}

}  // namespace staging
}  // namespace quon::gpu
