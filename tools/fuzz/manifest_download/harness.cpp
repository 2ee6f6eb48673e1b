// The update check against a server whose answers are the input (raw HTTP responses split
// at "\n----\n"; redirects reach the next answer).
#include "tools/fuzz/common/harness.h"
#include "apps/desktop/updater/updater.h"
#include "tools/fuzz/common/raw_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlane::updater;
  auto& server = fuzz::RawServer::instance();
  auto answers = fuzz::split_answers(fuzz::as_text(data, size));
  if (fuzz::folds_onto_status_line(answers)) return 0;
  server.set_answers(std::move(answers));
  Settings settings;
  settings.manifest_urls = {server.base() + "/latest.json", server.base() + "/other.json"};
  settings.require_https = false;
  settings.connect_timeout = std::chrono::seconds(2);
  settings.read_timeout = std::chrono::seconds(2);
  settings.max_manifest_bytes = 4096;
  (void)Updater(settings).check();
  if (server.requests() > 40) fuzz::fail("the check keeps asking");
  return 0;
}
