// The sample's story "Gate3/Motion": a stage whose content changes once, 0.3 s after it is
// shown, each variant the way one motion fault looks ("gate3-pop-in", "gate3-jump",
// "gate3-bounce", "gate3-text-swap") or the way none does ("gate3-clean": a spring without bounce
// and a fade). Headless runs under the motion gate report each fault.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/sample/sample_app.h"
#include "quon/app/run.h"
#include "quon/element/text_builders.h"

namespace quon::tooling::sample {

class Gate3Story : public playground::Story<State> {
 public:
  enum Variant : uint32_t { Clean, PopIn, Jump, Bounce, TextSwap };

  struct Shown {
    uint32_t variant = Clean;
    double change_at = 0;
    bool changed = false;
  };

  playground::Mounted mount(const State&, uint32_t variant, double now) override {
    return std::make_shared<Shown>(Shown{variant, now + 0.3, false});
  }
  States state(State& app, playground::Mounted&) override { return States::of(app); }
  bool wants_ticks(const playground::Mounted& m) const override { return !shown(m).changed; }
  bool tick(playground::Mounted& m, element::el::tx::Tx&, std::vector<element::KeyEvent>&,
            double now) override {
    Shown& s = *static_cast<Shown*>(m.get());
    if (s.changed || now < s.change_at) return false;
    s.changed = true;
    return true;
  }
  std::vector<std::string> variants() const override {
    return {"gate3-clean", "gate3-pop-in", "gate3-jump", "gate3-bounce", "gate3-text-swap"};
  }

  El view_state(const State&, const playground::Mounted& m, runtime::Cx&) override {
    const Shown& s = shown(m);
    const Color blue{0.2f, 0.4f, 0.9f, 1};
    const Color red{0.9f, 0.3f, 0.2f, 1};
    El stage = el::col().key("gate3").size(200, 160);
    switch (s.variant) {
      case Clean: {
        motion::Transition fade;
        fade.enter_duration = 0.4f;
        fade.enter.opacity = 0;
        std::optional<El> faded;
        if (s.changed) faded = el::row().key("faded").size(40, 40).bg(red).transition(fade);
        return std::move(stage)
            .child(
                el::row().key("glide").size(40, 40).bg(blue).mt(s.changed ? 60 : 0).spring(0.4f, 0))
            .children(std::move(faded));
      }
      case PopIn: {
        // An instant transition with no pose: the element arrives whole.
        std::optional<El> popped;
        if (s.changed)
          popped = el::row().key("popped").size(40, 40).bg(red).transition(motion::Transition{});
        return std::move(stage)
            .child(el::row().key("still").size(40, 40).bg(blue))
            .children(std::move(popped));
      }
      case Jump:
        return std::move(stage).child(
            el::row().key("jumper").size(40, 40).bg(blue).mt(s.changed ? 40 : 10).motionless());
      case Bounce:
        return std::move(stage).child(el::row()
                                          .key("bouncer")
                                          .size(40, 40)
                                          .bg(blue)
                                          .mt(s.changed ? 60 : 0)
                                          .spring(0.5f, 0.4f));
      default:
        return std::move(stage).child(el::text(s.changed ? "Done" : "Save").key("caption"));
    }
  }

 private:
  static const Shown& shown(const playground::Mounted& m) {
    return *static_cast<const Shown*>(m.get());
  }
};

}  // namespace quon::tooling::sample
