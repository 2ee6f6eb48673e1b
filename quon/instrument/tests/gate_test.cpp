#include "quon/instrument/gate.h"

#include <gtest/gtest.h>

#include "base/testing/scoped_env.h"
#include "os/sim/sim.h"

namespace quon::instrument::gate {
namespace {

using base::testing::ScopedEnv;

TEST(Gate, ChoosesFromQuonPerfThenTheEndpoint) {
  struct Case {
    const char* perf;
    const char* endpoint;
    bool headless;
    std::optional<std::string_view> want;  // the collector; none: off
  };
  const Case cases[] = {
      {" 1 ", nullptr, false, "127.0.0.1:27686"},
      {"1", "http://localhost:4318/v1/traces", false, "127.0.0.1:4318"},
      {"1", "http://10.0.0.1:4318", false, "127.0.0.1:27686"},  // not loopback: the default
      {"1", nullptr, true, "127.0.0.1:27686"},
      {"0", "http://localhost:4318", false, std::nullopt},
      {"\t0\n", "http://localhost:4318", false, std::nullopt},
      {"yes", "http://localhost:4318", false, "127.0.0.1:4318"},
      {"yes", nullptr, false, std::nullopt},
      {"x", "localhost:4318", false, "127.0.0.1:4318"},
      {"x", "localhost:4318", true, std::nullopt},
      {nullptr, "localhost:4318", false, "127.0.0.1:4318"},
      {nullptr, "localhost:4318", true, std::nullopt},
      {"", "localhost:4318", false, "127.0.0.1:4318"},
      {nullptr, "collector:4318", false, std::nullopt},
      {nullptr, nullptr, false, std::nullopt},
      {"\xff", "localhost:4318", false, "127.0.0.1:4318"},  // not text: absent
      {"1", "\xff", false, "127.0.0.1:27686"},
  };
  for (const Case& c : cases) {
    const Choice got = choose(c.perf, c.endpoint, c.headless);
    const std::string what = std::string(c.perf ? c.perf : "(unset)") + " / " +
                             (c.endpoint ? c.endpoint : "(unset)") +
                             (c.headless ? " headless" : "");
    ASSERT_EQ(got.on, c.want.has_value()) << what;
    if (c.want) {
      EXPECT_EQ(got.endpoint->text(), *c.want) << what;
    }
  }
}

TEST(Gate, DecidesOncePerRunAHeadlessDecisionOverwritesAndTheAddressIsSetOnce) {
  os::sim::reset();  // a new run: undecided, no collector address
  EXPECT_EQ(state.load(), kUndecided);
  EXPECT_FALSE(export_::collector());
  {
    const ScopedEnv perf("QUON_PERF", std::nullopt);
    const ScopedEnv endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "http://localhost:4318");
    EXPECT_TRUE(on());
    EXPECT_EQ(state.load(), kOn);
    EXPECT_EQ(export_::collector()->text(), "127.0.0.1:4318");
    EXPECT_FALSE(headless());
    EXPECT_EQ(state.load(), kOff);
    EXPECT_FALSE(on()) << "decided: the environment is not read again";
  }
  const ScopedEnv perf("QUON_PERF", "1");
  EXPECT_TRUE(headless());
  EXPECT_EQ(export_::collector()->text(), "127.0.0.1:4318") << "the first address stays";

  os::sim::reset();
  EXPECT_EQ(state.load(), kUndecided);
  EXPECT_FALSE(export_::collector());
  EXPECT_TRUE(on()) << "a new run reads the environment again";
  EXPECT_EQ(export_::collector()->text(), "127.0.0.1:27686");
  os::sim::reset();
}

}  // namespace
}  // namespace quon::instrument::gate
