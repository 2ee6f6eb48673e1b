// The interface of a playground story with a state of its own: mounted when shown, drawn on the
// stage, ticked, triggered and left. The mounted state is the story's, type-erased.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/key_event.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace quon::runtime {
struct Cx;
}  // namespace quon::runtime

namespace quon::playground {

using Mounted = std::shared_ptr<void>;

template <class S>
class Story {
 public:
  virtual ~Story() = default;
  virtual Mounted mount(const S& app, uint32_t variant, double now) = 0;
  // The states the stage's handlers see: the application's and the story's.
  virtual States state(S& app, Mounted& mounted) = 0;
  virtual El view_state(const S& app, const Mounted& mounted, runtime::Cx& cx) = 0;
  // The side column's content; `slot_focused`: the focus is on the controls slot.
  virtual std::optional<El> side(const S&, const Mounted&, bool /*slot_focused*/, runtime::Cx&) {
    return std::nullopt;
  }
  virtual bool side_takes_keys(const Mounted&) const { return false; }
  virtual bool tick(Mounted&, element::el::tx::Tx&, std::vector<element::KeyEvent>&, double) {
    return false;
  }
  virtual bool wants_ticks(const Mounted&) const { return false; }
  virtual void trigger(Mounted&, char32_t, double) {}
  virtual void leave(Mounted&) {}
  virtual std::vector<std::pair<char32_t, std::string_view>> triggers() const { return {}; }
  virtual std::vector<std::string> variants() const { return {}; }
  virtual std::optional<std::pair<float, float>> size() const { return std::nullopt; }
  // How the stage is laid out in `available` points of width (may be negative): 0 centred,
  // 1 a page with a margin, 2 filling the stage area.
  virtual uint8_t stage(float /*available*/) const { return 0; }
};

}  // namespace quon::playground
