// The history file: any bytes list, count and take a new entry without harm.
#include "tools/fuzz/common/harness.h"
#include "core/config/config.h"
#include "core/history.h"
#include "tools/fuzz/common/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzz::scratch_dir();
  const auto path = vorlane::history::history_path();
  fuzz::write_file(path, fuzz::as_text(data, size));
  auto listed = vorlane::history::list_recent(vorlane::history::kHistoryLimit);
  (void)vorlane::history::compute_stats();
  if (listed && listed->size() > vorlane::history::kHistoryLimit) {
    fuzz::fail("more entries listed than the limit");
  }
  if (size % 4 == 0) {  // now and then a new entry on top of whatever was there
    auto added = vorlane::history::append_transcript("fuzz", "fast", 1.5);
    auto again = vorlane::history::list_recent(1);
    if (added && again && (again->empty() || again->front().id != added->id)) {
      fuzz::fail("the new entry is not the newest");
    }
  }
  return 0;
}
