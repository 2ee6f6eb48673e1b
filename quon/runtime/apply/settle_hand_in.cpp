// What the settle step hands the apply stage: the table's summary after a compaction, and the
// text-flight arrivals the next commit lands.
#include <utility>

#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/core.h"

namespace quon::runtime::apply {

void summarize_table(Core& rt) {
  apply::own(rt).summary = summarize(rt.nodes);
}

void queue_flight_arrival(Core& rt, FlightArrival arrival) {
  apply::own(rt).flight_arrivals.push_back(std::move(arrival));
}

}  // namespace quon::runtime::apply
