// Completion tracking: event values, keep lists, the upload batch and completion callbacks.
#include <chrono>

#include "base/fatal.h"
#include "quon/gpu/metal/shared.h"

namespace quon::gpu::metal {
namespace {

constexpr uint64_t kShutdownWaitMs = 10000;
constexpr uint64_t kFrameSlotWaitMs = 1000;

}  // namespace

Shared::~Shared() {
  // Metal objects the GPU still uses go only after it finished, or gave up.
  finish_work();
}

void Shared::finish_work() {
  uint64_t last;
  {
    std::lock_guard lock(mutex);
    commit_held();
    commit_pending();
    last = state.last;
  }
  if (event->signaled_value() < last) event->wait_until_signaled_value(last, kShutdownWaitMs);
}

std::shared_ptr<os::metal::Buffer> Shared::zero_buffer() {
  std::lock_guard lock(zeros_mutex);
  if (!zeros) {
    zeros = device->new_buffer(kZeroBufferBytes, 0);
    if (!zeros) base::fatal("a Metal buffer");
  }
  return zeros;
}

UploadBatch& Shared::upload_batch() {
  if (!state.pending) {
    auto buffer = queue->command_buffer_with_unretained_references();
    if (!buffer) base::fatal("a Metal command buffer");
    auto* blit = buffer->blit_command_encoder();
    if (!blit) base::fatal("a Metal blit encoder");
    state.pending = UploadBatch{std::move(buffer), blit, take_keep_list()};
  }
  return *state.pending;
}

uint64_t Shared::signal_and_track(const std::shared_ptr<os::metal::CommandBuffer>& buffer,
                                  KeepList keep) {
  uint64_t value = ++state.last;
  buffer->encode_signal_event(event, value);
  buffer->add_completed_handler([weak = weak_from_this(), value](os::metal::CommandBuffer& cb) {
    if (cb.status() != os::metal::CommandBufferStatus::Error) return;
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->failure_mutex);
    if (!self->failure) self->failure.emplace(value, cb.error().value_or("GPU error"));
  });
  state.inflight.push_back({value, buffer, std::move(keep)});
  return value;
}

void Shared::commit_pending() {
  if (!state.pending) return;
  UploadBatch batch = std::move(*state.pending);
  state.pending.reset();
  batch.blit->end_encoding();
  signal_and_track(batch.buffer, std::move(batch.keep));
  batch.buffer->commit();
}

void Shared::commit_held() {
  if (!state.held) return;
  auto buffer = std::move(state.held->first);
  state.held.reset();
  buffer->commit();
}

KeepList Shared::take_keep_list() {
  if (!state.spare_lists.empty()) {
    KeepList list = std::move(state.spare_lists.back());
    state.spare_lists.pop_back();
    return list;
  }
  KeepList list;
  list.reserve(kKeepListRoom);
  return list;
}

void Shared::recycle_keep_list(KeepList list) {
  list.clear();  // releases what the command buffer used, outside the state lock
  std::lock_guard lock(mutex);
  if (state.spare_lists.size() < kKeepListPool) state.spare_lists.push_back(std::move(list));
}

void Shared::queue_callback(std::function<void(bool ok, const std::string& message)> run) {
  std::lock_guard lock(mutex);
  state.callbacks.push_back({state.last, std::move(run)});
}

uint64_t Shared::drain_completed() {
  uint64_t s = event->signaled_value();
  std::optional<std::pair<uint64_t, std::string>> failed;
  {
    std::lock_guard lock(failure_mutex);
    failed = failure;
  }
  std::unique_lock lock(mutex);
  while (!state.inflight.empty() && state.inflight.front().value <= s) {
    InFlight done = std::move(state.inflight.front());
    state.inflight.pop_front();
    lock.unlock();
    done.buffer.reset();
    recycle_keep_list(std::move(done.keep));
    lock.lock();
  }
  while (!state.callbacks.empty() && state.callbacks.front().value <= s) {
    Callback c = std::move(state.callbacks.front());
    state.callbacks.pop_front();
    lock.unlock();
    // Work through this value includes a failed command buffer: the results never arrived.
    if (failed && c.value >= failed->first)
      c.run(false, failed->second);
    else
      c.run(true, {});
    lock.lock();
  }
  lock.unlock();
  if (failed) report_loss();
  return s;
}

void Shared::wait_for_frame_slot() {
  uint64_t v;
  {
    std::lock_guard lock(mutex);
    if (state.presented.size() < 2) return;
    v = state.presented.front();
    state.presented.pop_front();
  }
  if (event->signaled_value() < v) event->wait_until_signaled_value(v, kFrameSlotWaitMs);
}

void Shared::report_loss() {
  DeviceLostCallback callback;
  std::string reason;
  {
    std::lock_guard lock(failure_mutex);
    if (lost_reported || !failure) return;
    lost_reported = true;
    callback = std::move(lost);
    reason = failure->second;
  }
  if (callback) callback(reason);
}

}  // namespace quon::gpu::metal
