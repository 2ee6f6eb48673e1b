// The sample application: a label, a button keyed "button" that changes it, and a box that
// fades in; the scenes "pressed" and "dark" start it changed. Its playground shows the scenes
// and the story "Forms/Button" (variants "Primary" and "Quiet"); the scene "pressed" presses
// Return when shown. --sample-at-pointer and --sample-on-second ask for the window's placement
// at the pointer or on display 2.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "quon/app/run.h"
#include "quon/element/text_builders.h"
#include "quon/tooling/window_choice.h"

namespace quon::tooling::sample {
namespace {

struct State {
  std::string label = "Ready";
  int presses = 0;
  Color fill{0.95f, 0.95f, 0.97f, 1};
};

State init() {
  return {};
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

// A button drawn in the variant it was mounted with.
class ButtonStory : public playground::Story<State> {
 public:
  playground::Mounted mount(const State&, uint32_t variant, double) override {
    return std::make_shared<uint32_t>(variant);
  }
  States state(State& app, playground::Mounted& m) override {
    return States::of(app, *static_cast<uint32_t*>(m.get()));
  }
  El view_state(const State&, const playground::Mounted& m, runtime::Cx&) override {
    const bool quiet = *static_cast<const uint32_t*>(m.get()) == 1;
    return el::row()
        .key("story-button")
        .size(120, 32)
        .bg(quiet ? Color{0.9f, 0.9f, 0.92f, 1} : Color{0.2f, 0.4f, 0.9f, 1})
        .child(el::text(quiet ? "Quiet" : "Primary"));
  }
  std::vector<std::string> variants() const override { return {"Primary", "Quiet"}; }
};

playground::PlaygroundSpec<State> sample_playground() {
  playground::PlaygroundSpec<State> p;
  p.story("Forms/Button", std::make_shared<ButtonStory>());
  p.trigger("pressed", "press Return", U'r', [](State&, playground::stage::Play<State>& play) {
    play.press(KeyEvent::named(element::Key::Kind::Enter));
  });
  p.toggle_shortcut = *element::Shortcut::from_str("ctrl+p");
  return p;
}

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
  quon::app::App<State> app(spec);
  app.playground(sample_playground());
  // Arguments the tooling leaves to the application: where the window asks to be placed.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    using R = quon::app::Placement::Relative;
    if (arg == "--sample-at-pointer") app.handle().place({R::Pointer, 0, 0, 0});
    if (arg == "--sample-on-second") app.handle().place({R::Display, 2, 10, 10});
  }
  auto ran = std::move(app).run();
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
