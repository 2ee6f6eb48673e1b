// The sample application: a label, a button keyed "button" that changes it, and a box that
// fades in; the scenes "pressed" and "dark" start it changed. --sample-at-pointer and
// --sample-on-second ask for the window's placement at the pointer or on display 2;
// --sample-record PATH records from a simulated microphone that goes away after 0.25 s,
// writing PATH.
#include <cstdio>
#include <string>
#include <string_view>

#include "quon/app/run.h"
#include "quon/element/text_builders.h"
#include "quon/recorder/recorder.h"
#include "quon/tooling/window_choice.h"

namespace quon::tooling::sample {
namespace {

struct State {
  std::string label = "Ready";
  int presses = 0;
  Color fill{0.95f, 0.95f, 0.97f, 1};
  std::optional<recorder::Recorder> recorder;
};

std::string record_path;  // --sample-record

State init() {
  return {};
}

// The recording starts with the window, on the run's clock.
void setup(State& s, const app::Waker&) {
  if (record_path.empty()) return;
  s.recorder = recorder::Recorder::simulated({0.25, recorder::Tone{}, 16000, record_path});
  // Held weakly: the callback lives in the recorder's own record.
  std::weak_ptr<recorder::Shared> weak = s.recorder->shared();
  s.recorder->on_change([weak] {
    const auto shared = weak.lock();
    if (!shared) return;
    std::lock_guard lock(shared->state_lock);
    const recorder::State& st = shared->state;
    if (st.status != recorder::Status::Interrupted || !st.result) return;
    std::fprintf(stderr, "sample: %s; %.2f s recorded\n", st.message.c_str(), st.result->second);
  });
}

El view(const State& s, runtime::Cx&) {
  motion::Transition fade;
  fade.enter_duration = 0.5f;
  fade.enter.opacity = 0;
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .bg(s.fill)
      .child(el::text(s.label).key("label"))
      .child(el::row()
                 .key("button")
                 .size(120, 32)
                 .bg(Color{0.2f, 0.4f, 0.9f, 1})
                 .on_press([](State& st, Tx&) {
                   st.label = "Pressed " + std::to_string(++st.presses);
                   return true;
                 }))
      .child(el::row().key("box").size(60, 60).bg(Color{0.9f, 0.3f, 0.2f, 1}).transition(fade));
}

void pressed(State& s) {
  s.presses = 1;
  s.label = "Pressed 1";
}
void dark(State& s) {
  s.fill = Color{0.1f, 0.1f, 0.12f, 1};
}
const app::Scene<State> kScenes[] = {{"pressed", pressed}, {"dark", dark}};

}  // namespace
}  // namespace quon::tooling::sample

int main(int argc, char** argv) {
  using namespace quon::tooling::sample;
  quon::tooling::register_app_id("dev.quon.sample");
  quon::app::AppSpec<State> spec;
  spec.title = "Sample";
  spec.init = init;
  spec.view = view;
  spec.scenes = kScenes;
  spec.size = {320, 200};
  spec.setup = [](State& s, quon::app::Waker w) { setup(s, w); };
  quon::app::App<State> app(spec);
  // Arguments the tooling leaves to the application: where the window asks to be placed.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    using R = quon::app::Placement::Relative;
    if (arg == "--sample-at-pointer") app.handle().place({R::Pointer, 0, 0, 0});
    if (arg == "--sample-on-second") app.handle().place({R::Display, 2, 10, 10});
    if (arg == "--sample-record" && i + 1 < argc) record_path = argv[++i];
  }
  auto ran = std::move(app).run();
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
