// Long runs drop the project's log lines: thousands of inputs a second would fill the log
// with them and slow the loop down.
#include "base/log.h"
#include "tools/fuzz/common/harness.h"

extern "C" void fuzz_quiet_logs() {
  base::set_log_sink([](std::string_view) {});
}
