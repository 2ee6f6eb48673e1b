// The runtime over an application state: the record of Core plus the state and the view that
// turns it into an element tree. Only what touches the state type lives here.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "quon/element/el.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/cx.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {

template <class S>
class Runtime : public Core {
 public:
  using View = std::function<El(const S&, Cx&)>;

  // Creates its own text system with the built-in faces. Nothing is built or committed: the
  // first frame does that, since the record starts dirty.
  Runtime(S initial, View view_fn, bool dark_theme, float width, float height, float pixel_scale)
      : Core(dark_theme, width, height, pixel_scale),
        state(std::move(initial)),
        view(std::move(view_fn)) {}
  // The window variant, with the window's own text system.
  Runtime(std::unique_ptr<text::TextSystem> text_system, S initial, View view_fn, bool dark_theme,
          float width, float height, float pixel_scale)
      : Core(std::move(text_system), dark_theme, width, height, pixel_scale),
        state(std::move(initial)),
        view(std::move(view_fn)) {}

  // The typed state view handed to handlers and query answers: the playground stage's while
  // the playground is open.
  States states() {
    if (playground::TypedSlot<S>* p = typed_playground()) return p->states(state);
    return States::of(state);
  }
  playground::TypedSlot<S>* typed_playground() {
    return static_cast<playground::TypedSlot<S>*>(playground.get());
  }

  void pick_elements(Tx& frame_fx) { runtime::pick_elements(*this, frame_fx, states()); }

  // Calls the view with a context made from the record and takes back what it left there;
  // the layout reads it made are returned with the tree.
  std::pair<El, std::vector<frame::ReadRecord>> call_view() {
    Cx cx = make_cx();
    El root = view(state, cx);
    take_cx(cx);
    return {std::move(root), cx.layout_reads.take()};
  }

  // Commits the present state's view.
  // Commits the present state's view; the playground's requests are applied first and its
  // window view wraps the application's.
  void commit(const Tx& tx) {
    playground::TypedSlot<S>* p = typed_playground();
    if (p) {
      const playground::Queued queued = playground::before_apply(*this);
      playground::after_apply(*this, queued, p->apply_requests(state, now));
    }
    commit::run(*this, tx, StatesRef::of(state), [this, p](Cx& cx) {
      return p ? p->window_view(state, view, cx, viewport[0], viewport[1]) : view(state, cx);
    });
  }

  // Frame turn hooks: the poll hook answers whether the state changed; the activation hook is
  // told when the window gains or loses key status.
  void run_commit(const Tx& tx) override { commit(tx); }
  std::optional<bool> run_poll(Tx& tx, double at) override {
    if (!poll) return std::nullopt;
    return poll(state, tx, at);
  }
  States handler_states() override { return states(); }
  std::optional<bool> run_playground(Tx& tx, double at) override {
    playground::TypedSlot<S>* p = typed_playground();
    return p ? p->turn(state, tx, at) : std::nullopt;
  }
  std::optional<bool> run_activation_hook(bool active, Tx& tx) override {
    if (!activation_hook) return std::nullopt;
    return activation_hook(state, active, tx);
  }
  bool changes_state(const std::function<void()>& call) override {
    if constexpr (std::equality_comparable<S> && std::copy_constructible<S>) {
      if (!playground) {
        const S before = state;
        call();
        return !(state == before);
      }
    }
    call();
    return true;
  }

  S state;
  View view;
  std::function<bool(S&, Tx&, double)> poll;
  std::function<bool(S&, bool, Tx&)> activation_hook;
};

}  // namespace quon::runtime
