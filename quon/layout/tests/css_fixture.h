// Reads the layout fixtures (div trees with inline CSS) into the test host, for comparing the
// engine with the boxes Chromium recorded for the same fragments.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quon/layout/tests/test_host.h"

namespace quon::layout::testing {

struct Fixture {
  TestTree tree;
  NodeId root = 0;
  std::vector<NodeId> order;  // document order, as Chromium lists boxes
};

std::expected<Style, std::string> parse_css(std::string_view declarations);
std::expected<Fixture, std::string> parse_fixture(std::string_view html);

}  // namespace quon::layout::testing
