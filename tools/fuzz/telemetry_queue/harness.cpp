// The statistics queue file: any bytes load as a queue or as none.
#include "tools/fuzz/common/harness.h"
#include "core/config/config.h"
#include "core/telemetry.h"
#include "tools/fuzz/common/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzz::scratch_dir();
  fuzz::write_file(vorlane::config::config_dir() / "telemetry-queue.json",
                   fuzz::as_text(data, size));
  vorlane::telemetry::reset_queue_for_testing();
  (void)vorlane::telemetry::queued_events();
  return 0;
}
