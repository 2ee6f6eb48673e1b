// What a scroll watcher is told: a viewport's offsets, their largest values and its sizes, and
// the context its call runs in.
#pragma once

#include <optional>
#include "quon/element/vocabulary.h"

namespace quon::element {

struct ScrollPos {
  float x = 0, y = 0;                       // offsets; y includes the pending vertical stretch
  float max_x = 0, max_y = 0;               // largest offsets
  float width = 0, height = 0;              // the viewport as laid out
  float shown_width = 0, shown_height = 0;  // as presented, while its size animates
  friend bool operator==(const ScrollPos&, const ScrollPos&) = default;
};

namespace watch {

// Set around each watcher call: whether the offset jumped, whether the frame's changes jump,
// and the motion clock.
struct Context {
  bool jump = false;
  bool instant = false;
  double motion_time = 0;
};

// The context of the watcher call running on this thread; none outside one.
std::optional<Context> current();

// Sets the thread's context for its lifetime, then restores the one before.
class Scope {
 public:
  explicit Scope(Context c);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Context> saved_;
};

}  // namespace watch

}  // namespace quon::element
