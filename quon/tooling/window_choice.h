// What a tooling run starts with: the application's identifier, whether the options ask for
// anything headless, and the choice of the window to run (or the listing of them all).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quon/tooling/args.h"
#include "quon/window/desktop/displays.h"

namespace quon::tooling {

// Registers the application's identifier; the first registration stays.
void register_app_id(std::string id);
// The registered identifier; none until one is registered.
std::optional<std::string> app_id();

// Whether the options leave the window to the normal event loop: no --snap, --tree, --video,
// --strip or --desktop, no listing and no --first-pixels, and either --native or none of
// --duration, --frames, --script, --trace and --out.
bool nothing_headless(const Args& args);

// The application's windows as the window choice reaches them, in creation order.
class ToolingWindows {
 public:
  virtual ~ToolingWindows() = default;
  virtual std::vector<std::string> keys() const = 0;
  // Every window on the virtual desktop; `chosen` is the one --scene and --tree describe.
  virtual void run_desktop(size_t chosen, const Args& args, bool pass_through) = 0;
  // The chosen window's own options, made from the run's.
  virtual Args prepare(size_t chosen, const Args& args) = 0;
  virtual void run_live(size_t chosen, const Args& own, bool pass_through) = 0;
  virtual void run_headless(size_t chosen, const Args& own, float scale) = 0;
};

// The scale a headless window starts with: the first primary display's, else the first's; 2
// without displays.
float primary_scale(const std::vector<window::desktop::VirtualDisplay>& displays);

// --list-windows prints the keys one a line and runs nothing; otherwise --window's window or
// the first runs: on the virtual desktop with --desktop, live when its own options ask for
// nothing headless, else headless at the primary display's scale. Bad keys, an unknown
// --window and an application without windows end the process through args::die.
void headless_window(ToolingWindows& windows,
                     const std::vector<window::desktop::VirtualDisplay>& displays, const Args& args,
                     bool pass_through);

}  // namespace quon::tooling
