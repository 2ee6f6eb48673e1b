// Curve equality, as the commit uses it to tell whether a declared motion changed.
#include "quon/motion/curve.h"

namespace quon::motion {

bool operator==(const Curve& x, const Curve& y) {
  if (x.kind_ != y.kind_) return false;
  switch (x.kind_) {
    case Curve::Kind::Spring:
    case Curve::Kind::Hermite:
      return x.a_ == y.a_ && x.b_ == y.b_;
    case Curve::Kind::Eased:
      return x.a_ == y.a_ && x.easing_ == y.easing_;
    case Curve::Kind::Decay:
      return x.a_ == y.a_;
    case Curve::Kind::Instant:
      return true;
  }
  return false;
}

}  // namespace quon::motion
