// The readback ring of desktop and headless runs: a few buffers that composed frames are
// copied into, mapped while the next frames are drawn, and read once their mapping is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/render/offscreen.h"

namespace quon::window::desktop {

// One slot: its buffer and the flag that its mapping has completed. A pending map request
// holds a second reference to the flag.
struct RingEntry {
  gpu::Buffer buffer;
  std::shared_ptr<std::atomic<bool>> ready;
};

// Appends end - first entries of stride × the target's height bytes; nothing when end <= first.
void create_entry_buffers(const gpu::Device& device, uint32_t stride,
                          const render::Offscreen& target, uint32_t first, uint32_t end,
                          std::vector<RingEntry>& list);

// Which outputs a read-back frame feeds.
enum ReadFlags : uint8_t { kDump = 1, kVideo = 2, kSnapshot = 4 };

struct ReadFrame {
  uint64_t index = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> pixels;  // tightly packed RGBA rows of the output size
};

class Readback {
 public:
  static constexpr uint32_t kSlots = 3;

  Readback(const gpu::Device& device, const render::Offscreen& target, uint32_t slots = kSlots);

  // When every slot is in flight, waits for the oldest frame and returns it.
  std::optional<ReadFrame> make_room();
  // Records a copy of the target into the next free slot; make_room must have made room.
  void copy(const gpu::CommandEncoder& encoder, uint64_t index, uint8_t flags);
  // After the encoder with the copy was submitted: starts mapping that slot.
  void submitted();
  // Every frame already mapped, without waiting.
  std::vector<ReadFrame> ready();
  // Waits for and returns every submitted frame.
  std::vector<ReadFrame> drain();

  size_t in_flight() const { return queue_.size() + (copied_ ? 1 : 0); }
  const std::vector<RingEntry>& slots() const { return slots_; }

 private:
  struct Pending {
    size_t slot = 0;
    uint64_t index = 0;
    uint8_t flags = 0;
  };
  std::optional<ReadFrame> take_mapped(bool block);

  gpu::Device device_;
  const render::Offscreen* target_;
  std::vector<RingEntry> slots_;
  std::deque<Pending> queue_;
  std::optional<Pending> copied_;
  size_t next_ = 0;
};

}  // namespace quon::window::desktop
