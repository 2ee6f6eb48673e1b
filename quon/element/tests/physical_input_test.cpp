// The raw view of key transitions: only a transition carries the auto-repeat flag.
#include <gtest/gtest.h>

#include "quon/element/key_event.h"

namespace quon::element {
namespace {

TEST(PhysicalInput, OnlyATransitionCarriesARepeat) {
  const PhysicalInput held{PhysicalInput::Transition{{}, true, true, 19}};
  EXPECT_TRUE(held.repeat());
  EXPECT_FALSE(PhysicalInput{PhysicalInput::FocusLost{}}.repeat());
  EXPECT_FALSE(PhysicalInput{PhysicalInput::ModifiersChanged{{.shift = true}}}.repeat());
}

}  // namespace
}  // namespace quon::element
