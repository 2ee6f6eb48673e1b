// The one stop of the typed state views.
#include "quon/element/states.h"

#include "base/fatal.h"

namespace quon::element::states {

void wrong_state_type() {
  base::fatal("handler registered for a different state type than the app's");
}

}  // namespace quon::element::states
