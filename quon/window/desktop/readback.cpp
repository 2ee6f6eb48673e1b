// The readback ring: slots, their mapping, and frames read out of them in copy order.
#include "quon/window/desktop/readback.h"

#include <cstring>

#include "base/fatal.h"

namespace quon::window::desktop {

void create_entry_buffers(const gpu::Device& device, uint32_t stride,
                          const render::Offscreen& target, uint32_t first, uint32_t end,
                          std::vector<RingEntry>& list) {
  for (uint32_t i = first; i < end; ++i) {
    auto buffer =
        device.create_buffer({"readback ring", uint64_t{stride} * target.height,
                              gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst, false});
    if (!buffer) base::fatal("readback ring: " + buffer.error().message());
    list.push_back({*buffer, std::make_shared<std::atomic<bool>>(false)});
  }
}

std::vector<uint8_t> unpad(std::span<const std::byte> bytes, uint32_t width, uint32_t height,
                           uint32_t bytes_per_row) {
  const uint32_t row = width * 4;
  std::vector<uint8_t> out(size_t{row} * height);
  for (uint32_t r = 0; r < height; ++r)
    std::memcpy(out.data() + size_t{r} * row, bytes.data() + size_t{r} * bytes_per_row, row);
  return out;
}

Readback::Readback(const gpu::Device& device, const render::Offscreen& target)
    : device_(device), target_(&target) {
  slots_.reserve(kSlots);
  create_entry_buffers(device, target.padded_pitch, target, 0, kSlots, slots_);
}

std::vector<ReadFrame> Readback::make_room() {
  std::vector<ReadFrame> out;
  if (pending_.size() >= slots_.size()) {
    if (auto f = take_mapped(true)) out.push_back(std::move(*f));
  }
  return out;
}

void Readback::copy(const gpu::CommandEncoder& encoder, const Shot& shot) {
  if (pending_.size() >= slots_.size()) base::fatal("Readback::make_room first");
  const size_t slot = next_;
  next_ = (next_ + 1) % slots_.size();
  target_->copy_to(encoder, slots_[slot].buffer);
  pending_.push_back({slot, shot, false});
}

void Readback::submitted() {
  for (Pending& p : pending_) {
    if (p.submitted) continue;
    const RingEntry& e = slots_[p.slot];
    e.ready->store(false);
    e.buffer.map_async(gpu::MapMode::Read, 0, e.buffer.size(),
                       [ready = e.ready](gpu::MapStatus status, const std::string&) {
                         if (status != gpu::MapStatus::Success) base::fatal("map readback");
                         ready->store(true);
                       });
    p.submitted = true;
  }
}

std::optional<ReadFrame> Readback::take_mapped(bool block) {
  if (pending_.empty()) return std::nullopt;
  const Pending p = pending_.front();
  if (!p.submitted) base::fatal("Readback::submitted after submitting the copy");
  const RingEntry& e = slots_[p.slot];
  while (!e.ready->load(std::memory_order_acquire)) {
    if (!block) return std::nullopt;
    const auto polled = device_.poll_wait();
    if (!polled) base::fatal("poll");
    // Everything submitted has run and the mapping still is not done: it never will be.
    if (*polled == gpu::PollStatus::QueueEmpty && !e.ready->load(std::memory_order_acquire))
      base::fatal("map readback");
  }
  pending_.pop_front();
  const auto bytes = e.buffer.mapped_range(0, e.buffer.size());
  if (bytes.size() < e.buffer.size()) base::fatal("mapped range");
  ReadFrame frame{p.shot, unpad(bytes, target_->width, target_->height, target_->padded_pitch)};
  e.buffer.unmap();
  return frame;
}

std::vector<ReadFrame> Readback::ready() {
  (void)device_.poll(false);
  std::vector<ReadFrame> out;
  while (auto f = take_mapped(false))
    out.push_back(std::move(*f));
  return out;
}

std::vector<ReadFrame> Readback::drain() {
  std::vector<ReadFrame> out;
  while (!pending_.empty()) {
    if (auto f = take_mapped(true)) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace quon::window::desktop
