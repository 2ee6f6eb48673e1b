// The device and its timeline.
#include "os/softgpu/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/core.h>

namespace os::softgpu {
namespace {

// Larger allocations than this answer out of memory, as a real device would.
constexpr uint64_t kMaxAllocation = uint64_t{1} << 33;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

namespace {

// A submission whose render passes together draw at most 512 x 512 pixels (a heads-up panel's
// frame, a menu's) runs on the submitting thread: waking and spinning the workers for it costs
// more than they save. A larger frame shares out all its passes, its small layers too.
constexpr uint64_t kSmallSubmission = 512 * 512;

uint64_t render_pixels(const std::vector<Command>& commands) {
  uint64_t pixels = 0;
  for (const Command& command : commands)
    if (const auto* pass = std::get_if<RenderPass>(&command); pass && !pass->attachments.empty()) {
      const Extent3d size = pass->attachments[0].view.size();
      pixels += uint64_t{size.width} * size.height;
    }
  return pixels;
}

}  // namespace

Device::Device(unsigned threads) : pool_(std::make_unique<WorkerPool>(threads)) {}

Device::~Device() = default;

std::expected<void, std::string> Device::check_allocation(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (fail_allocations_ > 0) {
    --fail_allocations_;
    return std::unexpected("out of memory");
  }
  if (bytes > kMaxAllocation) return std::unexpected("out of memory");
  return {};
}

std::expected<std::shared_ptr<Buffer>, std::string> Device::create_buffer(uint64_t size) {
  if (auto ok = check_allocation(size); !ok) return std::unexpected(ok.error());
  return std::make_shared<Buffer>(size);
}

std::expected<std::shared_ptr<Texture>, std::string> Device::create_texture(Format format,
                                                                            Extent3d size,
                                                                            uint32_t mips) {
  uint64_t bytes = uint64_t{size.width} * size.height * size.depth_or_layers *
                   std::max<size_t>(texel_bytes(format), 4);
  if (auto ok = check_allocation(bytes); !ok) return std::unexpected(ok.error());
  return std::make_shared<Texture>(format, size, mips);
}

uint64_t Device::submit(std::vector<Command> commands, CompletionCallback done) {
  std::unique_lock lock(mutex_);
  Submission s{++submitted_, std::move(commands), std::move(fail_next_submission_), {}};
  fail_next_submission_.reset();
  if (done) s.waiters.push_back(std::move(done));
  uint64_t index = s.index;
  pending_.push_back(std::move(s));
  if (!stepped_ || lost_) run_pending(lock);
  // Another thread (one that polls) may be running the timeline: the default timeline has run
  // a submission when submit returns, so wait for it, or run it once that thread stops.
  while (completed_ < index && !stepped_ && !lost_) {
    if (!running_) {
      run_pending(lock);
    } else {
      idle_.wait(lock);
    }
  }
  fire_ready(lock);
  return index;
}

void Device::after(uint64_t index, CompletionCallback callback) {
  std::lock_guard lock(mutex_);
  for (auto& s : pending_) {
    if (s.index >= index) {
      s.waiters.push_back(std::move(callback));
      return;
    }
  }
  // Already complete (or nothing was ever submitted): due at the next poll.
  Completion c;
  if (lost_) c.error = "device lost: " + *lost_;
  ready_.push_back({std::move(callback), std::move(c)});
}

uint64_t Device::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

uint64_t Device::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

bool Device::poll() {
  std::unique_lock lock(mutex_);
  if (!stepped_) run_pending(lock);
  fire_ready(lock);
  return pending_.empty();
}

void Device::set_stepped(bool stepped) {
  std::unique_lock lock(mutex_);
  stepped_ = stepped;
  if (!stepped_) run_pending(lock);
  fire_ready(lock);
}

bool Device::step() {
  std::unique_lock lock(mutex_);
  if (pending_.empty() || running_) return false;
  Submission s = std::move(pending_.front());
  pending_.pop_front();
  running_ = true;
  std::optional<std::string> error = s.injected_error;
  if (lost_) error = "device lost: " + *lost_;
  if (!error) {
    lock.unlock();
    {
      std::lock_guard exec(exec_mutex_);
      error = execute(s.commands);
    }
    lock.lock();
    if (lost_) error = "device lost: " + *lost_;
  }
  running_ = false;
  completed_ = s.index;
  idle_.notify_all();
  for (auto& w : s.waiters)
    ready_.push_back({std::move(w), Completion{error}});
  fire_ready(lock);
  return true;
}

void Device::step_all() {
  while (step()) {
  }
}

void Device::run_pending(std::unique_lock<std::mutex>& lock) {
  // A submission made by a completion callback runs after the one that called it.
  while (!pending_.empty() && !running_) {
    lock.unlock();
    step();
    lock.lock();
  }
}

namespace {
// Whether this thread is running completion callbacks.
thread_local bool in_callbacks = false;
}  // namespace

void Device::fire_ready(std::unique_lock<std::mutex>& lock) {
  while (!ready_.empty()) {
    std::vector<Ready> due;
    due.swap(ready_);
    ++firing_;
    const bool outer = !in_callbacks;
    in_callbacks = true;
    lock.unlock();
    for (auto& r : due)
      r.callback(r.completion);
    lock.lock();
    if (outer) in_callbacks = false;
    --firing_;
    idle_.notify_all();
  }
}

void Device::wait_for_callbacks() {
  std::unique_lock lock(mutex_);
  fire_ready(lock);
  idle_.wait(lock, [&] { return firing_ == (in_callbacks ? 1u : 0u) || firing_ == 0; });
}

void Device::lose(std::string reason) {
  std::unique_lock lock(mutex_);
  if (lost_) return;
  lost_ = reason;
  auto callback = lost_callback_;
  // Whatever was in flight fails now, in order.
  while (!pending_.empty()) {
    Submission s = std::move(pending_.front());
    pending_.pop_front();
    completed_ = s.index;
    for (auto& w : s.waiters)
      ready_.push_back({std::move(w), Completion{"device lost: " + reason}});
  }
  idle_.notify_all();
  lock.unlock();
  if (callback) callback(reason);
  lock.lock();
  fire_ready(lock);
}

std::optional<std::string> Device::lost_reason() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void Device::set_lost_callback(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mutex_);
  lost_callback_ = std::move(callback);
}

void Device::fail_next_submission(std::string error) {
  std::lock_guard lock(mutex_);
  fail_next_submission_ = std::move(error);
}

void Device::fail_next_allocations(uint32_t count) {
  std::lock_guard lock(mutex_);
  fail_allocations_ = count;
}

uint64_t Device::timestamp_ns() const {
  std::function<uint64_t()> clock;
  {
    std::lock_guard lock(mutex_);
    clock = clock_;
  }
  if (clock) return clock();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void Device::set_clock(std::function<uint64_t()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Device::set_thread_count(unsigned threads) {
  std::lock_guard exec(exec_mutex_);
  pool_ = std::make_unique<WorkerPool>(threads);
}

std::optional<std::string> Device::execute(const std::vector<Command>& commands) {
  std::optional<std::string> error;
  auto fail = [&](const std::expected<void, std::string>& r) {
    if (!r && !error) error = r.error();
  };
  const bool alone = render_pixels(commands) <= kSmallSubmission;
  for (const Command& command : commands) {
    std::visit(
        Overload{
            [&](const CopyBufferToBuffer& c) {
              fail(copy_buffer_to_buffer(*c.src, c.src_offset, *c.dst, c.dst_offset, c.size));
            },
            [&](const CopyBufferToTexture& c) {
              fail(copy_bytes_to_texture(c.src->bytes(), c.layout, *c.dst, c.at, c.extent));
            },
            [&](const CopyTextureToBuffer& c) {
              fail(copy_texture_to_bytes(*c.src, c.at, c.dst->bytes(), c.layout, c.extent));
            },
            [&](const CopyTextureToTexture& c) {
              fail(copy_texture_to_texture(*c.src, c.src_at, *c.dst, c.dst_at, c.extent));
            },
            [&](const WriteBuffer& c) {
              if (c.dst_offset > c.dst->size() || c.data.size() > c.dst->size() - c.dst_offset) {
                fail(std::unexpected(fmt::format("a {}-byte write at offset {} of a {}-byte buffer",
                                                 c.data.size(), c.dst_offset, c.dst->size())));
                return;
              }
              std::copy(c.data.begin(), c.data.end(), c.dst->bytes().begin() + c.dst_offset);
            },
            [&](const WriteTexture& c) {
              fail(copy_bytes_to_texture(c.data, c.layout, *c.dst, c.at, c.extent));
            },
            [&](const ClearBuffer& c) {
              if (c.offset > c.dst->size() || c.size > c.dst->size() - c.offset) {
                fail(std::unexpected("a buffer clear falls outside the buffer"));
                return;
              }
              std::fill_n(c.dst->bytes().begin() + c.offset, c.size, std::byte{0});
            },
            [&](const WriteTimestamp& c) {
              if (c.index < c.set->count()) c.set->values()[c.index] = timestamp_ns();
            },
            [&](const ResolveQuerySet& c) {
              uint64_t bytes = uint64_t{c.count} * 8;
              if (uint64_t{c.first} + c.count > c.set->count() || c.dst_offset > c.dst->size() ||
                  bytes > c.dst->size() - c.dst_offset) {
                fail(std::unexpected("a query resolve falls outside its set or buffer"));
                return;
              }
              std::memcpy(c.dst->bytes().data() + c.dst_offset, c.set->values().data() + c.first,
                          bytes);
            },
            [&](const RenderPass& c) { run_render_pass(c, *pool_, alone); },
            [&](const ComputePass& c) {
              for (const auto& d : c.dispatches)
                run_dispatch(d, *pool_);
            },
        },
        command);
  }
  return error;
}

}  // namespace os::softgpu
