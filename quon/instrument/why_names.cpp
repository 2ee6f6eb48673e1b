// Commit-cause names by bit.
#include "quon/instrument/why_names.h"

#include <array>

namespace quon::instrument::trace {

namespace {
constexpr std::array<std::string_view, 10> kNames = {"poll",  "input",    "layout", "read",
                                                     "dirty", "relayout", "settle", "virtual",
                                                     "route", "instant"};
}  // namespace

std::vector<std::string_view> why_names(uint16_t why) {
  std::vector<std::string_view> out;
  for (size_t bit = 0; bit < kNames.size(); ++bit)
    if (why & (1u << bit)) out.push_back(kNames[bit]);
  return out;
}

}  // namespace quon::instrument::trace
