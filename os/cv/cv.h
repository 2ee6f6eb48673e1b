// Display links and host time, shaped like CoreVideo's: a link bound to a display calls its
// output callback once per refresh with the host time the next frame will be shown at. Behind
// it are the simulated displays (os/cv/sim.h), which answer every call: in live runs every
// running link has a timer thread; in stepped runs (tests) nothing ticks until the test steps a
// display, and host time is a manual clock.
#pragma once

#include <cstdint>
#include <memory>

namespace os::cv {

using Return = int32_t;  // 0 success, otherwise an error code
inline constexpr Return kSuccess = 0;
inline constexpr Return kNoDisplays = -6661;   // no active display to create a link for
inline constexpr uint64_t kHostTimeValid = 2;  // bit of TimeStamp::flags

struct TimeStamp {
  int32_t video_time_scale = 0;
  int64_t video_refresh_period = 0;  // in units of 1 / video_time_scale seconds
  uint64_t host_time = 0;
  uint64_t flags = 0;
};

struct Link;
using DisplayLinkRef = std::shared_ptr<Link>;
// Runs on the link's thread (or the stepping thread in tests).
using OutputCallback = Return (*)(const DisplayLinkRef& link, const TimeStamp& now,
                                  const TimeStamp& output, void* context);

// CVDisplayLinkCreateWithActiveCGDisplays.
Return create_with_active_displays(DisplayLinkRef& out);
// CVDisplayLinkSetOutputCallback.
Return set_output_callback(const DisplayLinkRef& link, OutputCallback callback, void* context);
// CVDisplayLinkSetCurrentCGDisplay.
void set_current_display(const DisplayLinkRef& link, uint32_t display);
// CVDisplayLinkStart, CVDisplayLinkStop. Stop waits for a callback in progress to return.
Return start(const DisplayLinkRef& link);
void stop(const DisplayLinkRef& link);
bool is_running(const DisplayLinkRef& link);
// CFRelease of a link: stops it; the record goes when the last reference does.
void release(DisplayLinkRef& link);

// CVGetCurrentHostTime and CVGetHostClockFrequency.
uint64_t current_host_time();
double host_clock_frequency();

// What the display link asks of the displays and the process (CGDisplayIsBuiltin and
// NSProcessInfo's isLowPowerModeEnabled, with whether the process info answers it).
bool display_is_builtin(uint32_t display);
bool responds_to_low_power_mode();
bool low_power_mode_enabled();

}  // namespace os::cv
