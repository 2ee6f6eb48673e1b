// The clipboard worker: one thread per process, "quon-clipboard", that alone touches the
// system pasteboard and serves every window's requests in arrival order.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "base/channel.h"
#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/tracker.h"

namespace quon::clipboard::native {

// The system clipboard as the worker uses it: the tracker's board and the full read.
class Backend : public Board {
 public:
  // Everything readable, with the image and files only when asked; none when nothing is.
  virtual std::optional<ClipboardContent> read(bool files_and_images) = 0;
};
using Opener = std::function<std::expected<std::unique_ptr<Backend>, std::string>()>;

// Opens the general pasteboard (macos.cpp).
std::expected<std::unique_ptr<Backend>, std::string> open_system();

struct Worker {
  base::Sender<Request> requests;
  std::thread handle;
  base::Receiver<std::monostate> done;

  // Starts the thread over the system pasteboard, or over what `open` opens; a thread that
  // cannot start is fatal.
  static Worker spawn();
  static Worker spawn(Opener open);
  // Sends Stop and waits at most 250 ms for the loop to end: then the thread is joined
  // (true), else left to finish on its own.
  bool stop();
};

// The worker's loop; it returns after Stop or once every sender is gone.
void run(base::Receiver<Request>& requests, const Opener& open);

// The process-wide worker's request sender; the first call starts it.
base::Sender<Request> worker();
// Whether the process-wide worker was started.
bool started();
// At the end of the event loop: Stop, then at most 250 ms for the thread to end before it is
// left to finish on its own. Nothing when the worker never started.
void stop_worker();

inline constexpr std::chrono::milliseconds kStopWait{250};

}  // namespace quon::clipboard::native
