// The sample application (sample_app.h) as a process. Its playground shows the scenes and the
// stories "Forms/Button" (variants "Primary" and "Quiet") and "Gate3/Motion" (gate3_story.h), with
// one stage size, "Card" of 160 × 120 points; the scene "pressed" presses Return when shown.
// --sample-at-pointer and --sample-on-second ask for the window's placement at the pointer or on
// display 2; --sample-record PATH records from a simulated microphone that goes away after 0.25 s,
// writing PATH. --sample-gate4 runs the motion gate's cases of gate4.h instead, --sample-gate2
// those of gate2.h.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "apps/sample/gate2.h"
#include "apps/sample/gate3_story.h"
#include "apps/sample/gate4.h"
#include "apps/sample/sample_app.h"
#include "quon/recorder/recorder.h"
#include "quon/tooling/window_choice.h"

namespace quon::tooling::sample {
namespace {

std::string record_path;  // --sample-record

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
  p.story("Gate3/Motion", std::make_shared<Gate3Story>());
  p.trigger("pressed", "press Return", U'r', [](State&, playground::stage::Play<State>& play) {
    play.press(KeyEvent::named(element::Key::Kind::Enter));
  });
  p.sizes = {{"Card", 160, 120}};
  p.toggle_shortcut = *element::Shortcut::from_str("ctrl+p");
  return p;
}

}  // namespace
}  // namespace quon::tooling::sample

int main(int argc, char** argv) {
  using namespace quon::tooling::sample;
  quon::tooling::register_app_id("dev.quon.sample");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--sample-gate4" && arg != "--sample-gate2") continue;
    auto ran = arg == "--sample-gate4" ? quon::app::App<gate4::State>(gate4::spec()).run()
                                       : quon::app::App<gate2::State>(gate2::spec()).run();
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().c_str());
    return ran ? 0 : 1;
  }
  quon::app::AppSpec<State> s = spec();
  s.setup = [](State& st, quon::app::Waker w) { setup(st, w); };
  quon::app::App<State> app(s);
  app.playground(sample_playground());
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
