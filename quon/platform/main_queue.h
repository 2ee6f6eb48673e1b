// Work sent to the main thread without waiting for it.
#pragma once

#include <functional>

namespace quon::platform::main_queue {

// Any thread: queues `task` to run once on the main thread, never inside this call. A failure
// inside the task is reported as one "quon: " line.
void on_main(std::move_only_function<void()> task);

}  // namespace quon::platform::main_queue
