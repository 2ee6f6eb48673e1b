// Out-of-line members of the effect record, whose query list needs the complete query type.
#include "quon/runtime/element_parts.h"

#include "quon/runtime/elements.h"

namespace quon::runtime {

Effects::Effects() = default;
Effects::~Effects() = default;
Effects::Effects(Effects&&) noexcept = default;
Effects& Effects::operator=(Effects&&) noexcept = default;

}  // namespace quon::runtime
