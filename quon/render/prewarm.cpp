// The prewarm slot and its thread.
#include "quon/render/prewarm.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "base/fatal.h"
#include "base/no_destructor.h"
#include "base/thread.h"

namespace quon::render {
namespace prewarm {
namespace {

// What the thread shares with the slot: its result, and whether it was discarded.
struct Shared {
  std::optional<Prewarmed> result;
  bool discarded = false;
  bool finished = false;
};

struct Running {
  std::thread thread;
  std::shared_ptr<Shared> shared;
};
struct SpawnFailed {};

std::mutex slot_mutex;
// A discarded thread may still finish while the process exits: these are never destroyed.
base::NoDestructor<std::mutex> discarded_mutex;
base::NoDestructor<std::condition_variable> discarded_done;
int discarded_running = 0;
std::variant<std::monostate, Running, SpawnFailed> slot;

std::optional<Prewarmed> make() {
  gpu_events::starting();
  gpu::Instance instance = Gpu::instance_for(0, 0);
  auto g = Gpu::try_for(instance, nullptr, 0, 0, false);
  if (!g) return std::nullopt;
  auto r = Renderer::create(g->device, gpu::TextureFormat::Bgra8Unorm);
  if (!r) return std::nullopt;
  if (r->has_surface_renderer()) base::fatal("a new renderer has no native surface renderer");
  return Prewarmed{std::move(*g), std::move(*r)};
}

}  // namespace

void Slot::start() {
  std::lock_guard lock(slot_mutex);
  if (!std::holds_alternative<std::monostate>(slot)) return;
  auto shared = std::make_shared<Shared>();
  auto thread = base::spawn_named("quon-gpu-prewarm", [shared] {
    auto made = make();
    std::lock_guard done(*discarded_mutex);
    shared->finished = true;
    if (shared->discarded) {
      made.reset();
      --discarded_running;
      discarded_done->notify_all();
      return;
    }
    shared->result = std::move(made);
  });
  if (!thread) {
    slot = SpawnFailed{};
    return;
  }
  slot = Running{std::move(*thread), shared};
}

std::optional<Prewarmed> take() {
  std::variant<std::monostate, Running, SpawnFailed> taken;
  {
    std::lock_guard lock(slot_mutex);
    taken = std::exchange(slot, std::monostate{});
  }
  auto* running = std::get_if<Running>(&taken);
  if (!running) return std::nullopt;
  running->thread.join();
  return std::move(running->shared->result);
}

void discard_slot() {
  std::variant<std::monostate, Running, SpawnFailed> taken;
  {
    std::lock_guard lock(slot_mutex);
    taken = std::exchange(slot, std::monostate{});
  }
  auto* running = std::get_if<Running>(&taken);
  if (!running) return;
  {
    std::lock_guard lock(*discarded_mutex);
    if (running->shared->finished) {
      // Already done: its result goes now.
      running->shared->result.reset();
    } else {
      running->shared->discarded = true;
      ++discarded_running;
    }
  }
  running->thread.detach();
}

void wait_for_discarded() {
  std::unique_lock lock(*discarded_mutex);
  discarded_done->wait(lock, [] { return discarded_running == 0; });
}

}  // namespace prewarm

void discard_prewarm() {
  prewarm::discard_slot();
}

namespace warmup {
void park_gpu(Gpu gpu, Renderer renderer) {
  { Renderer dropped = std::move(renderer); }
  { Gpu dropped = std::move(gpu); }
}
}  // namespace warmup

}  // namespace quon::render
