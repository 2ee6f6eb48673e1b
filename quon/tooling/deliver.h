// Script events delivered to a window's runtime as the window's event loop would deliver them:
// where a pointer event points, which runtime entry each kind reaches, and the helpers for
// wheel steps, gestures and file drags. Headless runs and the virtual desktop's windows share it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/shortcut.h"
#include "quon/tooling/script.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime
namespace quon::runtime::input::keycaps {
class Overlay;
}  // namespace quon::runtime::input::keycaps

namespace quon::tooling::headless {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// What delivery needs of the application beside the runtime. An empty slot leaves its events
// to the runtime alone (focus) or does nothing (the others).
struct Services {
  // The window gained or lost focus; by default the runtime's own focus entry.
  std::function<void(bool)> focus;
  std::function<void()> reopen;
  std::function<std::expected<void, std::string>(const std::string&)> menu;
  std::function<std::expected<void, std::string>(const element::Shortcut&)> shortcut;
};

// The driver's memory between events: the point of the last press of any button, and the size
// resize steps start from (the runtime's size at the first step, or when a (0, 0) step came).
struct Delivery {
  Point pointer{};
  std::optional<std::pair<float, float>> base{};
};

// The point of an event in window points: its own point, the centre of the element a key names
// ("script: no element with key {:?}" ends the run when none does), the runtime's pointer for
// the wheel family without a target, else the remembered pointer plus the event's offset.
Point target_point(const runtime::Core& rt, const ScriptInput& input, const Delivery& delivery);
// The same without ending the run: none for a key that names no element.
std::optional<Point> try_target_point(const runtime::Core& rt, const ScriptInput& input,
                                      const Delivery& delivery);

// Hands one event, at its resolved point, to the runtime's entry for its kind. Refusals of the
// menu, pop-up menu, file dialog and shortcut services end the run with their messages.
void deliver(runtime::Core& rt, const ScriptInput& input, Point at, Delivery& delivery,
             const Services& services);
// The refusal's message instead of ending the run.
std::expected<void, std::string> try_deliver(runtime::Core& rt, const ScriptInput& input, Point at,
                                             Delivery& delivery, const Services& services);

// A scroll step: a plain vertical wheel step while no element takes wheel events, nothing for
// (0, 0) when one does, else a precise scroll event with both deltas.
void wheel(runtime::Core& rt, Point at, float dx, float dy);
// A file drag: over (entering or moving), drop, or leave (only while a drag is in progress).
void drop_files(runtime::Core& rt, Point at, const ScriptInput& input);

// Shows a delivered event on the keystroke overlay at its time: key presses as caps, chords
// and pressed physical keys as chords (a bare modifier shows nothing), a primary press as a
// ripple at `at`. `concealed`: the keys went to a secure field, whose typed text is masked.
void show_on_overlay(runtime::input::keycaps::Overlay& overlay, const ScriptInput& input, Point at,
                     bool concealed);

// Whether the keyboard focus is on a secure text field.
bool secure_focus(const runtime::Core& rt);

// The overlay's share of a frame's events. Delivered key presses are only queued: the frame
// routes them, and a tap or Tab before them in the same frame may move focus first. An event
// is shown concealed when a secure field had focus when it was delivered or after the frame.
class OverlayFeed {
 public:
  void delivered(const ScriptInput& input, Point at, bool secure) {
    pending_.push_back({&input, at, secure});
  }
  // After the frame: shows what was delivered, in order. The inputs must outlive the call.
  void show(runtime::input::keycaps::Overlay& overlay, bool secure_after);

 private:
  struct Pending {
    const ScriptInput* input;
    Point at;
    bool secure;
  };
  std::vector<Pending> pending_;
};

// Whether any element of the runtime has a wheel handler.
bool has_wheel_handlers(const runtime::Core& rt);

// The key-state word of a physical key record.
uint64_t key_word_of(const element::PhysicalInput& input);
// "script: no element with key {:?}".
std::string no_element_message(const std::string& key);

}  // namespace quon::tooling::headless
