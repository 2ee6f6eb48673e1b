// The main-queue hop over the main dispatch queue.
#include "quon/platform/main_queue.h"

#include <exception>
#include <memory>
#include <string>

#include "base/log.h"
#include "os/dispatch/main_queue.h"

namespace quon::platform::main_queue {

void on_main(std::move_only_function<void()> task) {
  auto boxed = std::make_unique<std::move_only_function<void()>>(std::move(task));
  os::dispatch::async_main([boxed = std::move(boxed)]() mutable {
    std::unique_ptr<std::move_only_function<void()>> run = std::move(boxed);
    try {
      if (run && *run) (*run)();
    } catch (const std::exception& e) {
      base::log_line("quon: ", std::string("main-queue task failed: ") + e.what());
    } catch (...) {
      base::log_line("quon: ", "main-queue task failed");
    }
  });
}

}  // namespace quon::platform::main_queue
