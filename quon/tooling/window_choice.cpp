// The window choice of a tooling run, and the application identifier's slot.
#include "quon/tooling/window_choice.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "quon/window/event_loop.h"

namespace quon::tooling {

namespace {
std::mutex g_app_id_lock;
std::optional<std::string> g_app_id;
}  // namespace

void register_app_id(std::string id) {
  std::lock_guard lock(g_app_id_lock);
  if (!g_app_id) g_app_id = std::move(id);
}

std::optional<std::string> app_id() {
  std::lock_guard lock(g_app_id_lock);
  return g_app_id;
}

bool nothing_headless(const Args& a) {
  if (a.snap || a.tree || a.video || a.strip || a.desktop) return false;
  if (a.list_scenes || a.first_pixels || a.list_windows) return false;
  return a.native || !(a.duration.kind != args::DurationChoice::Kind::Unset || a.frames ||
                       a.script || a.trace || a.out);
}

float primary_scale(const std::vector<window::desktop::VirtualDisplay>& displays) {
  const auto primary =
      std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
  if (primary != displays.end()) return float(primary->scale);
  return displays.empty() ? 2.0f : float(displays.front().scale);
}

void headless_window(ToolingWindows& windows,
                     const std::vector<window::desktop::VirtualDisplay>& displays, const Args& args,
                     bool pass_through) {
  const std::vector<std::string> keys = windows.keys();
  {
    // The window layer's own check, over entries that carry only the keys.
    std::vector<window::AnyWindowSpec> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      entries[i].key = keys[i];
    if (auto checked = window::check_keys(entries); !checked) args::die(checked.error());
  }
  if (args.list_windows) {
    std::string out;
    for (const auto& key : keys)
      out += key + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  size_t chosen = 0;
  if (args.window) {
    const auto it = std::find(keys.begin(), keys.end(), *args.window);
    if (it == keys.end()) args::die("no window " + *args.window + "; use --list-windows");
    chosen = size_t(it - keys.begin());
  } else if (keys.empty()) {
    args::die("the app created no windows");
  }
  if (args.desktop) {
    windows.run_desktop(chosen, args, pass_through);
    return;
  }
  const Args own = windows.prepare(chosen, args);
  if (nothing_headless(own))
    windows.run_live(chosen, own, pass_through);
  else
    windows.run_headless(chosen, own, primary_scale(displays));
}

}  // namespace quon::tooling
