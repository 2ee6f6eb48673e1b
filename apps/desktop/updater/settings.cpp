// The build's updater settings (set with the CMake cache variables VORLANE_UPDATE_*).
#include "apps/desktop/updater/settings.h"

#include "updater_build_settings.h"

namespace vorlane::updater {

Settings Settings::built_in() {
  Settings s;
  s.manifest_urls = {VORLANE_UPDATE_MANIFEST_URLS};
  s.public_key = VORLANE_UPDATE_PUBLIC_KEY;
  return s;
}

}  // namespace vorlane::updater
