// One desktop run's frames without the tooling around it: the windows, their desk, the
// compositor, the output target and its readback ring, driven frame by frame. The tooling
// supplies the options, the script and the writers, and takes the frames read back.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/runtime/input/keycaps.h"
#include "quon/window/desktop/composite.h"
#include "quon/window/desktop/frame_loop.h"
#include "quon/window/desktop/readback.h"
#include "quon/window/desktop/run.h"

namespace quon::window::desktop {

struct SessionSetup {
  std::vector<DeskWindow*> windows;  // not owned
  VirtualDesktop desktop;
  std::pair<float, float> origin{};  // the output's origin in desktop points
  float scale = 2;
  size_t chosen = 0;
  double fps = 60;
  OutputPlan plan{};
  std::vector<ScriptEvent> events{};
  bool accessory = false;
  // The window-state log the run publishes; the session makes its own when none is given.
  std::shared_ptr<WindowStateLog> log{};
  // The keystroke overlay over the output; none without --keys or --pointer.
  std::optional<RunOptions::Keycaps> keycaps{};
  std::pair<float, float> points{};  // the output's size in points
};

class Session {
 public:
  Session(SessionSetup setup, const gpu::Device& device, const gpu::Queue& queue,
          Compositor& compositor, render::Offscreen& output);

  // Settles and steps once at time zero when the script starts there.
  void preroll();
  // Steps frame i, composes it when the plan reads it back, and answers the frames read back so
  // far (in submission order), or the message that ends the run.
  std::expected<std::vector<ReadFrame>, std::string> frame(uint64_t i);
  // Shows the frame's routed events on the keystroke overlay and advances it to t, every frame.
  void step_keycaps(double t, double dt);
  // Draws the keystroke overlay over the composed output.
  void draw_keycaps(const gpu::CommandEncoder& encoder);
  // Every frame still in flight.
  std::vector<ReadFrame> finish() { return readback_.drain(); }

  Desk& desk() { return desk_; }
  WindowStateLog& log() { return *log_; }

 private:
  bool secure_focus() const;

  SessionSetup setup_;
  gpu::Device device_;
  gpu::Queue queue_;
  Compositor& compositor_;
  render::Offscreen& output_;
  Readback readback_;
  Desk desk_;
  std::shared_ptr<WindowStateLog> log_;
  StateReporter reporter_;
  size_t next_event_ = 0;
  // The frame's routed events for the overlay: shown once the windows stepped, concealed when
  // the key window's focus was on a secure field when routed or after the step.
  struct Routed {
    size_t event = 0;
    Point press{};
    bool secure = false;
  };
  std::vector<Routed> routed_;
  std::optional<runtime::input::keycaps::Overlay> overlay_;
  std::optional<render::Renderer> overlay_renderer_;
};

}  // namespace quon::window::desktop
