// The desktop script's JSON.
#include "tools/fuzz/common/harness.h"
#include "os/sim/desktop_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto script = os::sim::desktop_script::parse(fuzz::as_text(data, size), "/nonexistent/folder");
  if (!script) return 0;
  for (size_t i = 1; i < script->keys.size(); ++i) {
    if (script->keys[i].at < script->keys[i - 1].at) fuzz::fail("key events out of time order");
  }
  return 0;
}
