// The readback ring: slots, their mapping, and frames read out of them in submission order.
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

Readback::Readback(const gpu::Device& device, const render::Offscreen& target, uint32_t slots)
    : device_(device), target_(&target) {
  slots_.reserve(slots);
  create_entry_buffers(device, target.padded_pitch, target, 0, slots, slots_);
}

std::optional<ReadFrame> Readback::make_room() {
  if (in_flight() < slots_.size()) return std::nullopt;
  return take_mapped(true);
}

void Readback::copy(const gpu::CommandEncoder& encoder, uint64_t index, uint8_t flags) {
  if (copied_ || in_flight() >= slots_.size()) base::fatal("Readback::make_room first");
  target_->copy_to(encoder, slots_[next_].buffer);
  copied_ = Pending{next_, index, flags};
  next_ = (next_ + 1) % slots_.size();
}

void Readback::submitted() {
  if (!copied_) return;
  const RingEntry& e = slots_[copied_->slot];
  e.ready->store(false, std::memory_order_relaxed);
  e.buffer.map_async(gpu::MapMode::Read, 0, e.buffer.size(),
                     [ready = e.ready](gpu::MapStatus status, const std::string&) {
                       if (status != gpu::MapStatus::Success) base::fatal("map readback");
                       ready->store(true, std::memory_order_release);
                     });
  queue_.push_back(*copied_);
  copied_.reset();
}

std::optional<ReadFrame> Readback::take_mapped(bool block) {
  if (queue_.empty()) return std::nullopt;
  const Pending p = queue_.front();
  const RingEntry& e = slots_[p.slot];
  if (!e.ready->load(std::memory_order_acquire)) {
    // A waiting poll completes everything submitted, the map request included.
    device_.poll(block);
    if (!e.ready->load(std::memory_order_acquire)) {
      if (block) base::fatal("map readback");
      return std::nullopt;
    }
  }
  const uint32_t w = target_->width, h = target_->height, stride = target_->padded_pitch;
  ReadFrame frame{p.index, p.flags, std::vector<uint8_t>(size_t{w} * h * 4)};
  const auto bytes = e.buffer.mapped_range(0, e.buffer.size());
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(frame.pixels.data() + size_t{y} * w * 4, bytes.data() + size_t{y} * stride,
                size_t{w} * 4);
  e.buffer.unmap();
  queue_.pop_front();
  return frame;
}

std::vector<ReadFrame> Readback::ready() {
  std::vector<ReadFrame> out;
  while (auto f = take_mapped(false))
    out.push_back(std::move(*f));
  return out;
}

std::vector<ReadFrame> Readback::drain() {
  std::vector<ReadFrame> out;
  while (!queue_.empty()) {
    if (auto f = take_mapped(true)) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace quon::window::desktop
