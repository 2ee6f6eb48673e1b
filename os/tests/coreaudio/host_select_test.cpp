// Which audio host runs: fixed at first use from VORLANE_AUDIO_HOST unless chosen in code.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/coreaudio/host.h"

namespace os::coreaudio {
namespace {

TEST(HostSelection, EachKindHasItsHost) {
  EXPECT_EQ(host(HostKind::Simulated).name(), "Simulated");
  EXPECT_EQ(host(HostKind::PortAudio).name(), "PortAudio");
  select_host(HostKind::Simulated);
  EXPECT_EQ(default_host().name(), "Simulated");
}

// Each check runs in a fresh process (threadsafe death-test style), where no host is chosen yet.
TEST(HostSelection, EnvironmentChoosesAtFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    const char* host;
  };
  for (auto c : {Case{"portaudio", "PortAudio"}, Case{"sim", "Simulated"},
                 Case{nullptr, "Simulated"}, Case{"PortAudio", "Simulated"}}) {
    EXPECT_EXIT(
        {
          if (c.value) {
            setenv("VORLANE_AUDIO_HOST", c.value, 1);
          } else {
            unsetenv("VORLANE_AUDIO_HOST");
          }
          std::exit(default_host().name() == c.host ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace os::coreaudio
