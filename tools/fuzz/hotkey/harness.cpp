// Hotkey texts from the settings file: parsing and normalising, and a normalised binding
// normalises to itself.
#include "tools/fuzz/common/harness.h"
#include "core/hotkey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  (void)vorlane::hotkey::parse_hotkey_binding(text);
  auto normalized = vorlane::hotkey::normalize_hotkey_input(text);
  if (!normalized) return 0;
  auto again = vorlane::hotkey::normalize_hotkey_input(*normalized);
  if (!again || *again != *normalized)
    fuzz::fail("a normalised hotkey does not normalise to itself");
  return 0;
}
