// Drags arriving from other applications, their promised files, and the simulated user's drags.
#include "os/appkit/dragging_info.h"

#include <any>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace os::appkit {

namespace {

struct Promises {
  std::mutex mutex;
  std::vector<std::thread> threads;
  bool held = false;  // workers wait for finish_promises before they write
  std::condition_variable released;
};

Promises& promises() {
  static Promises* p = new Promises;
  return *p;
}

// Views the simulated drag is over, by identity.
std::unordered_set<const NSView*>& entered() {
  static std::unordered_set<const NSView*> views;
  return views;
}

bool takes(const NSView& view, const DraggingInfo& info) {
  const auto registered = [&](const std::string& type) {
    for (const std::string& t : view.dragged_types)
      if (t == type) return true;
    return false;
  };
  for (const DraggingItem& item : info.items)
    for (const std::string& t : item.types)
      if (registered(t)) return true;
  return false;
}

uint64_t operation_of(std::any answer) {
  if (const auto* op = std::any_cast<uint64_t>(&answer)) return *op;
  return 0;
}

bool yes(std::any answer) {
  const auto* b = std::any_cast<bool>(&answer);
  return b && *b;
}

}  // namespace

const std::vector<std::string>& promise_readable_types() {
  static const std::vector<std::string> types{"com.apple.NSFilePromiseItemMetaData",
                                              "com.apple.pasteboard.promised-file-url"};
  return types;
}

void receive_promised_files(const FilePromiseReceiver& receiver, const std::string& folder,
                            PromiseReader reader) {
  std::thread worker([files = receiver.files, folder, reader = std::move(reader)] {
    {
      std::unique_lock lock(promises().mutex);
      promises().released.wait(lock, [] { return !promises().held; });
    }
    for (const FilePromiseReceiver::File& f : files) {
      if (f.error) {
        reader(std::nullopt, f.error);
        continue;
      }
      const std::string path = folder + "/" + f.name;
      std::ofstream(path, std::ios::binary) << f.bytes;
      reader(path, std::nullopt);
    }
  });
  std::lock_guard lock(promises().mutex);
  promises().threads.push_back(std::move(worker));
}

namespace sim::drops {

uint64_t move(NSView& view, const DraggingInfo& info) {
  if (!takes(view, info)) return 0;
  const bool first = entered().insert(&view).second;
  return operation_of(view.send(first ? "draggingEntered:" : "draggingUpdated:", {&info}));
}

void exit(NSView& view, const DraggingInfo& info) {
  if (entered().erase(&view) == 0) return;
  view.send("draggingExited:", {&info});
}

bool drop(NSView& view, const DraggingInfo& info) {
  if (entered().erase(&view) == 0) return false;
  if (!yes(view.send("prepareForDragOperation:", {&info}))) return false;
  return yes(view.send("performDragOperation:", {&info}));
}

void hold_promises() {
  std::lock_guard lock(promises().mutex);
  promises().held = true;
}

void finish_promises() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(promises().mutex);
    promises().held = false;
    threads.swap(promises().threads);
  }
  promises().released.notify_all();
  for (std::thread& t : threads)
    t.join();
}

void reset() {
  finish_promises();
  entered().clear();
}

}  // namespace sim::drops

}  // namespace os::appkit
