// The own Metal backend's per-device state: the Metal objects a device and its queue share,
// the submission state with its keep lists and completion callbacks, and the live counters.
#pragma once

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/metal/metal.h"
#include "os/metal/pipeline.h"
#include "quon/gpu/gpu.h"

namespace quon::gpu::metal {

// Shared references to everything a command buffer uses, held until the GPU finished it.
using KeepList = std::vector<std::shared_ptr<const void>>;

struct Version {
  int major = 3, minor = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

// A completion waiting for an event value: a map (told whether the work succeeded) or a
// work-done notice.
struct Callback {
  uint64_t value = 0;
  std::function<void(bool ok, const std::string& message)> run;
};

struct InFlight {
  uint64_t value = 0;
  std::shared_ptr<os::metal::CommandBuffer> buffer;
  KeepList keep;
};

struct UploadBatch {
  std::shared_ptr<os::metal::CommandBuffer> buffer;
  os::metal::BlitCommandEncoder* blit = nullptr;
  KeepList keep;
};

struct State {
  uint64_t last = 0;
  std::deque<InFlight> inflight;
  std::deque<Callback> callbacks;
  std::optional<UploadBatch> pending;
  std::vector<KeepList> spare_lists;
  // Event values of presented frames not yet waited for by the frame throttle.
  std::deque<uint64_t> presented;
  // A submitted command buffer that draws into a drawable, committed with its present.
  std::optional<std::pair<std::shared_ptr<os::metal::CommandBuffer>, uint64_t>> held;
};

inline constexpr size_t kKeepListPool = 8;
inline constexpr size_t kKeepListRoom = 32;
inline constexpr uint64_t kZeroBufferBytes = 262144;

struct Shared : std::enable_shared_from_this<Shared> {
  std::shared_ptr<os::metal::Device> device;
  std::shared_ptr<os::metal::CommandQueue> queue;
  std::shared_ptr<os::metal::SharedEvent> event;
  Version msl;

  std::mutex mutex;  // guards state
  State state;

  std::atomic<int64_t> buffers{0}, bind_groups{0}, textures{0};
  std::atomic<int64_t> recording{0};

  // The first command buffer that ended in error: its value and reason. Completions from that
  // value on report failure and the device counts as lost. Guarded by its own mutex because
  // the status is read where the command buffer completes, which may be inside `mutex`.
  std::mutex failure_mutex;
  std::optional<std::pair<uint64_t, std::string>> failure;
  DeviceLostCallback lost;
  bool lost_reported = false;

  // The built-in library, loaded on first use; nothing when there is none or it fails to load.
  std::once_flag builtin_once;
  std::shared_ptr<os::metal::Library> builtin;

  std::mutex zeros_mutex;
  std::shared_ptr<os::metal::Buffer> zeros;

  ~Shared();

  // The zero-filled buffer textures are cleared from, made on first use.
  std::shared_ptr<os::metal::Buffer> zero_buffer();
  // The upload batch writes queue into; the caller holds `mutex`.
  UploadBatch& upload_batch();
  // Gives the next event value to a command buffer and tracks its keep list; the caller
  // holds `mutex`. The command buffer's status is checked when it completes.
  uint64_t signal_and_track(const std::shared_ptr<os::metal::CommandBuffer>& buffer, KeepList keep);
  // Ends, tracks and commits the upload batch; the caller holds `mutex`.
  void commit_pending();
  // Commits the command buffer held back for a present, if any; the caller holds `mutex`.
  void commit_held();
  // Releases finished keep lists and runs due callbacks outside the lock; answers the
  // signalled value it read.
  uint64_t drain_completed();
  void queue_callback(std::function<void(bool ok, const std::string& message)> run);
  KeepList take_keep_list();
  // At most two presented frames in flight: waits (up to a second) for the older one.
  void wait_for_frame_slot();
  // Commits what is pending and waits (bounded) for the GPU to finish it.
  void finish_work();

 private:
  void recycle_keep_list(KeepList list);
  void report_loss();
};

// Held by a device and its queue. When both are gone nothing can be submitted any more: the
// work in flight is finished and its keep lists released. What they keep (texture records,
// buffer stores, views) holds the state, so left in the in-flight list they would keep it, and
// every texture and buffer it made, alive for ever.
struct DeviceUsers {
  std::shared_ptr<Shared> shared;
  ~DeviceUsers() {
    shared->finish_work();
    shared->drain_completed();
  }
};

// The state behind a device of the own backend, or nullptr.
std::shared_ptr<Shared> shared_of(const gpu::Device& device);

}  // namespace quon::gpu::metal
