// The settings file: the check before the TOML library must never refuse or change what the
// library reads as valid, and loading any bytes falls back to defaults without harm, with no
// control character in the endpoint it keeps.
#include <toml++/toml.h>

#include <sstream>

#include "base/url_host.h"
#include "core/config/config.h"
#include "core/config/toml_guard.h"
#include "tools/fuzz/common/harness.h"
#include "tools/fuzz/common/scratch.h"

namespace {

std::optional<std::string> parsed(std::string_view text) {
  try {
    std::ostringstream out;
    out << toml::parse(text);
    return out.str();
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const auto& dir = fuzz::scratch_dir();

  auto guarded = vorlane::config::guard_toml_text(text);
  auto original = parsed(text);
  if (!guarded) {
    if (original) fuzz::fail("the guard refused a file the TOML library reads");
  } else if (*guarded != text && original != parsed(*guarded)) {
    fuzz::fail("the guard changed what the TOML library reads");
  }

  const auto config = dir / "config" / "vorlane" / "config.toml";
  std::error_code ec;
  std::filesystem::remove(dir / "config" / "vorlane" / "config.toml.corrupt-marker", ec);
  fuzz::write_file(config, text);
  vorlane::config::Config loaded = vorlane::config::load_config();
  // The HTTP client would be handed the address only up to a NUL, past the host check.
  if (base::has_control_character(loaded.transcription_endpoint))
    fuzz::fail("a loaded endpoint holds a control character");
  (void)vorlane::config::save_config(loaded);
  return 0;
}
