// The shared default handler part.
#include "quon/element/handlers.h"

#include "base/no_destructor.h"

namespace quon::element::el::handler_set {

const Handlers& default_handlers() {
  // Holds no callable, so no count is ever touched and any thread may read it.
  static base::NoDestructor<Handlers> none;
  return *none;
}

}  // namespace quon::element::el::handler_set
