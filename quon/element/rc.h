// A single-threaded reference-counted pointer for main-thread data (the element's cold parts):
// plain counts instead of atomic ones, weak references, and copy-on-write through make_mut().
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "quon/element/owner_thread.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

namespace rc_detail {

// The counts in front of every value. The value's destructor and the allocation's release are
// reached through one function pointer, so a holder of Rc<T> compiles with T incomplete.
struct Header {
  enum class Op : uint8_t { DestroyValue, Free };
  uint32_t strong = 1;
  uint32_t weak = 0;
  void (*op)(Header*, Op) = nullptr;
  OwnerThread owner;
};

inline void check_thread(const Header* h) {
  h->owner.check("quon: Rc used on a thread other than the one that made it");
}

// The value sits after the header, aligned for T; one allocation holds both.
template <class T>
constexpr size_t value_offset() {
  return (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
}

template <class T>
T* value_of(Header* h) {
  return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(h) + value_offset<T>()));
}

template <class T>
void operate(Header* h, Header::Op op) {
  if (op == Header::Op::DestroyValue) {
    value_of<T>(h)->~T();
    return;
  }
  h->~Header();
  ::operator delete(static_cast<void*>(h));
}

template <class T, class... A>
Header* allocate(A&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned cold part");
  void* raw = ::operator new(value_offset<T>() + sizeof(T));
  Header* h = new (raw) Header;
  h->op = &operate<T>;
  try {
    new (static_cast<char*>(raw) + value_offset<T>()) T(std::forward<A>(args)...);
  } catch (...) {
    h->~Header();
    ::operator delete(raw);
    throw;
  }
  return h;
}

inline void drop_strong(Header* h) {
  check_thread(h);
  if (--h->strong != 0) return;
  h->op(h, Header::Op::DestroyValue);
  if (h->weak == 0) h->op(h, Header::Op::Free);
}

inline void drop_weak(Header* h) {
  check_thread(h);
  if (--h->weak == 0 && h->strong == 0) h->op(h, Header::Op::Free);
}

}  // namespace rc_detail

template <class T>
class Weak;

template <class T>
class Rc {
 public:
  Rc() = default;
  Rc(std::nullptr_t) {}
  Rc(const Rc& o) : h_(o.h_) { retain(); }
  Rc(Rc&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Rc& operator=(const Rc& o) {
    Rc(o).swap(*this);
    return *this;
  }
  Rc& operator=(Rc&& o) noexcept {
    Rc(std::move(o)).swap(*this);
    return *this;
  }
  ~Rc() {
    if (h_) rc_detail::drop_strong(h_);
  }

  template <class... A>
  static Rc make(A&&... args) {
    return Rc(rc_detail::allocate<T>(std::forward<A>(args)...));
  }

  explicit operator bool() const { return h_ != nullptr; }
  T* get() const { return h_ ? rc_detail::value_of<T>(h_) : nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  uint32_t strong_count() const { return h_ ? h_->strong : 0; }
  uint32_t weak_count() const { return h_ ? h_->weak : 0; }
  bool same(const Rc& o) const { return h_ == o.h_; }
  void reset() { Rc().swap(*this); }
  void swap(Rc& o) noexcept { std::swap(h_, o.h_); }

  // A value's copy: its clone() when it has one (records that copy only on purpose), else its
  // copy constructor.
  static T copy_of(const T& v) {
    if constexpr (requires {
                    { v.clone() } -> std::convertible_to<T>;
                  })
      return v.clone();
    else
      return v;
  }

  // The value, made unique first: a shared value is copied (this holder drops one count of the
  // old one); a value that only weak references still see is moved to a fresh allocation and
  // the old one is detached, so those references find nothing; otherwise it is changed in place.
  // An empty pointer gets a default value.
  T& make_mut() {
    if (!h_) {
      *this = make();
      return **this;
    }
    rc_detail::check_thread(h_);
    if (h_->strong > 1) {
      *this = make(copy_of(std::as_const(**this)));
    } else if (h_->weak > 0) {
      Rc fresh = make(std::move(**this));
      *this = std::move(fresh);
    }
    return **this;
  }

 private:
  friend class Weak<T>;
  explicit Rc(rc_detail::Header* h) : h_(h) {}
  void retain() const {
    if (!h_) return;
    rc_detail::check_thread(h_);
    ++h_->strong;
  }

  rc_detail::Header* h_ = nullptr;
};

// A reference that does not keep the value alive; lock() gives it back while a strong one lives.
template <class T>
class Weak {
 public:
  Weak() = default;
  explicit Weak(const Rc<T>& r) : h_(r.h_) { retain(); }
  Weak(const Weak& o) : h_(o.h_) { retain(); }
  Weak(Weak&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Weak& operator=(Weak o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Weak() {
    if (h_) rc_detail::drop_weak(h_);
  }

  Rc<T> lock() const {
    if (!h_ || h_->strong == 0) return {};
    rc_detail::check_thread(h_);
    ++h_->strong;
    return Rc<T>(h_);
  }
  bool expired() const { return !h_ || h_->strong == 0; }

 private:
  void retain() const {
    if (!h_) return;
    rc_detail::check_thread(h_);
    ++h_->weak;
  }
  rc_detail::Header* h_ = nullptr;
};

}  // namespace quon::element
