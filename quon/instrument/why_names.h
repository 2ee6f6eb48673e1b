// The names of a commit's cause bits, shared by the budget line, the exporter and the motion
// gate.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quon::instrument::trace {

// Bit 0 first: "poll", "input", "layout", "read", "dirty", "relayout", "settle", "virtual",
// "route", "instant"; bits without a name are left out.
std::vector<std::string_view> why_names(uint16_t why);

}  // namespace quon::instrument::trace
