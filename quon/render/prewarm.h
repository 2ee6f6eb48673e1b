// A GPU and renderer made ahead of time on the thread "quon-gpu-prewarm", for the first window
// that can use them, and the parking of a GPU and renderer nobody needs any more.
#pragma once

#include <optional>

#include "quon/render/device_choice.h"
#include "quon/render/renderer.h"

namespace quon::render {

namespace prewarm {

struct Prewarmed {
  Gpu gpu;
  Renderer renderer;
};

// The process-wide slot: empty, a running thread, or the mark of a thread that never started.
class Slot {
 public:
  // Starts the thread when the slot is empty; a failed start leaves the mark.
  static void start();
};

// Waits for the thread and answers its result; nothing when the slot was empty, the thread
// never started, or the device choice failed.
std::optional<Prewarmed> take();
// Drops the thread without waiting; its result is discarded when it ends.
void discard_slot();
// Blocks until every discarded thread has ended (for orderly shutdown and tests).
void wait_for_discarded();

}  // namespace prewarm

void discard_prewarm();

namespace warmup {
// Drops a GPU and renderer: the renderer first, then the GPU.
void park_gpu(Gpu gpu, Renderer renderer);
}  // namespace warmup

}  // namespace quon::render
