// The settings text through the check and a copy of the TOML library built into this program
// (header-only), where the sanitizers see the library's own undefined behaviour.
#define TOML_HEADER_ONLY 1
#undef TOML_SHARED_LIB
#include <toml++/toml.h>

#include "core/config/toml_guard.h"
#include "tools/fuzz/common/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto guarded = vorlane::config::guard_toml_text(fuzz::as_text(data, size));
  if (!guarded) return 0;
  try {
    toml::table table = toml::parse(*guarded);
    (void)table.size();
  } catch (const toml::parse_error&) {
  }
  return 0;
}
