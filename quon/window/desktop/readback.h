// The readback ring of desktop and headless runs: a few buffers that composed frames are
// copied into, mapped while the next frames are drawn, and read once their mapping is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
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

// What a captured frame is for, handed back unchanged with its pixels: its index, whether it
// goes to the frame files and the strip, to the video, and whether it is the snapshot.
struct Shot {
  uint64_t index = 0;
  bool dump = false, video = false, snap = false;
  friend bool operator==(const Shot&, const Shot&) = default;
};

struct ReadFrame {
  Shot shot;
  std::vector<uint8_t> pixels;  // tightly packed RGBA rows of the output size
};

// The frame without the copy's row padding: width × 4 bytes of each of the height rows, taken
// every bytes_per_row bytes.
std::vector<uint8_t> unpad(std::span<const std::byte> bytes, uint32_t width, uint32_t height,
                           uint32_t bytes_per_row);

// The ring: frames are copied into its slots round robin and read back a few frames later, in
// copy order. Misuse and GPU failures stop the process.
class Readback {
 public:
  static constexpr uint32_t kSlots = 3;

  Readback(const gpu::Device& device, const render::Offscreen& target);

  // When every slot is pending, waits for the oldest frame and answers it.
  std::vector<ReadFrame> make_room();
  // Records the copy of the target into the next slot in `encoder` and queues it.
  void copy(const gpu::CommandEncoder& encoder, const Shot& shot);
  // After the encoder was submitted: starts the read mapping of every queued copy.
  void submitted();
  // The frames already read back, oldest first, without waiting.
  std::vector<ReadFrame> ready();
  // Every pending frame, oldest first, waiting as needed.
  std::vector<ReadFrame> drain();
  // The oldest pending frame once it is mapped; never a younger one ahead of it.
  std::optional<ReadFrame> take_mapped(bool block);

  size_t in_flight() const { return pending_.size(); }
  const std::vector<RingEntry>& slots() const { return slots_; }

 private:
  struct Pending {
    size_t slot = 0;
    Shot shot;
    bool submitted = false;
  };

  gpu::Device device_;
  const render::Offscreen* target_;
  std::vector<RingEntry> slots_;
  std::deque<Pending> pending_;
  size_t next_ = 0;
};

}  // namespace quon::window::desktop
