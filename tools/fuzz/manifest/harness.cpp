// The update manifest body and the versions in it.
#include "tools/fuzz/common/harness.h"
#include "apps/desktop/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlane::updater;
  std::string_view body = fuzz::as_text(data, size);
  (void)manifest::parse_version(body);
  auto parsed = Manifest::parse(body);
  if (!parsed) return 0;
  static const Version current = *Version::parse("0.3.5");
  for (std::string_view platform : {"darwin-aarch64", "darwin-x86_64", ""}) {
    (void)parsed->update_for(current, platform);
  }
  return 0;
}
