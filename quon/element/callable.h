// A shared, type-erased callable for main-thread data: one allocation holds a plain count, a
// call table and the callable's captured state, so copying a handler only raises the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "base/fatal.h"
#include "quon/element/owner_thread.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

template <class Sig>
class Fn;

namespace fn_detail {

struct Header {
  uint32_t count = 1;
  void (*destroy)(Header*) = nullptr;
  OwnerThread owner;
};

inline void check_thread(const Header* h) {
  h->owner.check("quon: Fn used on a thread other than the one that made it");
}

inline void retain(Header* h) {
  check_thread(h);
  if (h->count == std::numeric_limits<uint32_t>::max()) base::fatal("quon: Fn count overflow");
  ++h->count;
}

inline void release(Header* h) {
  check_thread(h);
  if (--h->count == 0) h->destroy(h);
}

}  // namespace fn_detail

template <class R, class... A>
class Fn<R(A...)> {
 public:
  Fn() = default;
  Fn(std::nullptr_t) {}
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Fn> &&
           std::is_invocable_r_v<R, F&, A...>) explicit Fn(F&& f)
      : box_(Box<std::decay_t<F>>::make(std::forward<F>(f))) {}

  Fn(const Fn& o) : box_(o.box_) {
    if (box_) fn_detail::retain(&box_->header);
  }
  Fn(Fn&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
  Fn& operator=(Fn o) noexcept {
    std::swap(box_, o.box_);
    return *this;
  }
  ~Fn() {
    if (box_) fn_detail::release(&box_->header);
  }

  explicit operator bool() const { return box_ != nullptr; }
  uint32_t use_count() const { return box_ ? box_->header.count : 0; }
  bool same(const Fn& o) const { return box_ == o.box_; }
  void reset() { Fn().swap(*this); }
  void swap(Fn& o) noexcept { std::swap(box_, o.box_); }

  // Holds its own count for the length of the call, so a callable that replaces the record it
  // was read from (its element's handlers, say) is not destroyed while it runs.
  R operator()(A... args) const {
    Fn keep(*this);
    return keep.box_->call(keep.box_, std::forward<A>(args)...);
  }

  // The consuming form: calls once, then drops this holder's count, releasing the captured
  // state when no other holder is left.
  R consume(A... args) && {
    Fn keep(std::move(*this));
    return keep.box_->call(keep.box_, std::forward<A>(args)...);
  }

 private:
  struct BoxBase {
    fn_detail::Header header;
    R (*call)(BoxBase*, A&&...);
  };

  template <class F>
  struct Box : BoxBase {
    F f;
    template <class G>
    explicit Box(G&& g) : f(std::forward<G>(g)) {}

    template <class G>
    static BoxBase* make(G&& g) {
      // Allocation failure ends the process, like every other allocation of the framework.
      auto* b = new Box(std::forward<G>(g));
      b->header.destroy = [](fn_detail::Header* h) {
        delete static_cast<Box*>(reinterpret_cast<BoxBase*>(h));
      };
      b->call = [](BoxBase* self, A&&... args) -> R {
        return static_cast<R>(std::invoke(static_cast<Box*>(self)->f, std::forward<A>(args)...));
      };
      return b;
    }
  };

  static_assert(offsetof(BoxBase, header) == 0);

  BoxBase* box_ = nullptr;
};

}  // namespace quon::element
