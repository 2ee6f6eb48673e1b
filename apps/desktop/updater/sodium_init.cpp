// One-time libsodium initialisation.
#include "apps/desktop/updater/sodium_init.h"

#include <sodium.h>

namespace vorlane::updater {

bool ensure_sodium() {
  static const bool ok = sodium_init() >= 0;  // static init is thread-safe
  return ok;
}

}  // namespace vorlane::updater
