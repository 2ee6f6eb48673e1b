// Shared pieces of the platform tests: a log sink.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/platform/hotkeys.h"
#include "base/testing/log_capture.h"

namespace platform_test {

using base::testing::LogCapture;

}  // namespace platform_test
