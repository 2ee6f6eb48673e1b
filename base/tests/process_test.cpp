// Starting a detached program: text the program could not be handed whole is refused.
#include "base/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;

TEST(StartDetached, RefusesANulInsteadOfCuttingTheTextThere) {
  struct Case {
    std::string_view program;
    std::string_view argument;
  } cases[] = {
      {"true", "https://evil.example\0.vorlane.app/"sv},
      {"true\0x"sv, "a"},
  };
  for (const auto& c : cases) {
    auto started = base::start_detached(c.program, c.argument);
    ASSERT_FALSE(started) << c.argument;
    EXPECT_EQ(started.error(), "the program or its argument holds a NUL byte");
  }
  EXPECT_TRUE(base::start_detached("true", "https://vorlane.com/"));
}

}  // namespace
