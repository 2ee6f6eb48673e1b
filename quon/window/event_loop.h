// The window registry: one slot per host in creation order, the handler of every loop
// callback, and the run of a framework application's windows on the main thread.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/window/window.h"
#include "quon/window/any_host.h"
#include "quon/window/pending_overlay.h"

namespace quon::render {
struct Gpu;
}  // namespace quon::render

namespace quon::window {

// The loop's GPU context, shared by its hosts through a weak reference.
using GpuSlot = std::shared_ptr<std::weak_ptr<render::Gpu>>;

// What every host of the loop shares: the proxy, the GPU slot; while the windows' hosts are
// made, the list their overlays are appended to.
struct LoopContext {
  os::window::Proxy proxy;
  GpuSlot gpu;
  std::vector<std::unique_ptr<PendingOverlay>>* overlays = nullptr;
};

// One window settings as the setup gives it: its key, children, and how to make its host.
struct AnyWindowSpec {
  std::string key;
  std::vector<AnyWindowSpec> children;
  // Makes the host for the slot; `focused` tells whether its key is the focus key.
  std::function<std::unique_ptr<AnyHost>(const LoopContext&, bool focused, size_t slot)> make;
};

using Setup = std::function<std::vector<AnyWindowSpec>(os::window::ActiveLoop&,
                                                       const std::vector<os::window::Monitor>&)>;

// Windows::check_keys: "empty or duplicate window key: {}" with the key quoted and escaped.
std::expected<void, std::string> check_keys(const std::vector<AnyWindowSpec>& flat);
// Each settings followed by its children, depth first.
std::vector<AnyWindowSpec> flatten(std::vector<AnyWindowSpec> entries);

class Windows : public os::window::Handler {
 public:
  Windows(Setup setup, std::optional<std::string> focus_key, os::window::Proxy proxy);

  void new_events(os::window::ActiveLoop& loop, os::window::StartCause cause) override;
  void resumed(os::window::ActiveLoop& loop) override;
  void user_event(os::window::ActiveLoop& loop, std::any event) override;
  void window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                    os::window::WindowEvent event) override;
  void about_to_wait(os::window::ActiveLoop& loop) override;
  void exiting(os::window::ActiveLoop& loop) override;

  size_t slots() const { return hosts_.size(); }
  AnyHost* host(size_t slot) const { return slot < hosts_.size() ? hosts_[slot].get() : nullptr; }
  const GpuSlot& gpu_slot() const { return gpu_; }

 private:
  void after_event(os::window::ActiveLoop& loop);
  void reopen(os::window::ActiveLoop& loop);

  Setup setup_;
  std::optional<std::string> focus_key_;
  os::window::Proxy proxy_;
  GpuSlot gpu_;
  std::vector<std::unique_ptr<AnyHost>> hosts_;
  bool resumed_ = false;
  bool exit_asked_ = false;
};

// window::event_loop::run_configured.
std::expected<void, std::string> run_configured(Setup setup, std::optional<std::string> focus_key,
                                                bool accessory);

// quon::platform::app_icon::LAUNCHED: set when the event loop starts running.
std::atomic<bool>& launched();

// Whether a window server session exists.
bool window_server_session();

}  // namespace quon::window
