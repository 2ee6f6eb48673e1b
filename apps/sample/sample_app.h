// The sample application's state and view: a label (keyed "label" in the row "line"), a button
// keyed "button" that changes it, a box that fades in and a secure field keyed "pin" bound to the
// state, which typing edits; the scenes "pressed" and "dark" start it changed. Shared by the
// sample's executable and the tests that run its window in process.
#pragma once

#include <optional>
#include <string>

#include "quon/app/run.h"
#include "quon/edit/text_edit.h"
#include "quon/element/text_builders.h"
#include "quon/recorder/recorder.h"

namespace quon::tooling::sample {

inline edit::TextEdit secure_pin() {
  edit::TextEdit pin("2468");
  pin.set_secure(true);
  return pin;
}

struct State {
  std::string label = "Ready";
  edit::TextEdit pin = secure_pin();
  int presses = 0;
  Color fill{0.95f, 0.95f, 0.97f, 1};
  std::optional<recorder::Recorder> recorder;  // the executable's --sample-record
};

inline State init() {
  return {};
}

inline El view(const State& s, runtime::Cx&) {
  motion::Transition fade;
  fade.enter_duration = 0.5f;
  fade.enter.opacity = 0;
  El pin = el::text_input(s.pin, text::Font{})
               .key("pin")
               .size(120, 24)
               .bind([](State& st) -> edit::TextEdit& { return st.pin; });
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .bg(s.fill)
      // In a row the label is as wide as its text, which the button changes.
      .child(el::row().key("line").child(el::text(s.label).key("label")))
      .child(el::row()
                 .key("button")
                 .size(120, 32)
                 .bg(Color{0.2f, 0.4f, 0.9f, 1})
                 .on_press([](State& st, Tx&) {
                   st.label = "Pressed " + std::to_string(++st.presses);
                   return true;
                 }))
      .child(el::row().key("box").size(60, 60).bg(Color{0.9f, 0.3f, 0.2f, 1}).transition(fade))
      .child(std::move(pin));
}

inline void pressed(State& s) {
  s.presses = 1;
  s.label = "Pressed 1";
}
inline void dark(State& s) {
  s.fill = Color{0.1f, 0.1f, 0.12f, 1};
}
inline const app::Scene<State> kScenes[] = {{"pressed", pressed}, {"dark", dark}};

// The application as the executable describes it.
inline app::AppSpec<State> spec() {
  app::AppSpec<State> spec;
  spec.title = "Sample";
  spec.init = init;
  spec.view = view;
  spec.scenes = kScenes;
  spec.size = {320, 200};
  return spec;
}

}  // namespace quon::tooling::sample
