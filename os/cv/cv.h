// Display links and host time, shaped like CoreVideo's: a link bound to a display calls its
// output callback once per refresh with the host time the next frame will be shown at. Behind
// it are the simulated displays: in live runs every running link has a timer thread; in
// stepped runs (tests) nothing ticks until the test steps a display, and host time is a manual
// clock.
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

// Control of the simulated displays and links, for tests and tooling.
namespace sim {

// Back to one built-in 60 Hz display (id 1), live ticking, real host time, no failures.
void reset();
void add_display(uint32_t id, double refresh_hz, bool builtin);
void set_refresh(uint32_t id, double refresh_hz);
void remove_displays();  // no active display: creation fails with kNoDisplays
void set_low_power_mode(bool on, bool answers = true);

// Stepped mode: host time stands still until advanced, and links tick only when stepped.
void set_stepped(bool on);
void advance_host_time(uint64_t ticks);
void set_host_time(uint64_t ticks);
// Calls the callback of every running link on `display` once, with an output time one period
// after the current host time (`valid` clear: the host-time-valid flag is not set). Returns the
// number of callbacks made.
int step(uint32_t display, bool valid = true);
// Calls with a stamp of the test's choosing.
int step_with(uint32_t display, const TimeStamp& output);

// Failure injection: the next create, set_output_callback or start returns `code` (0: none).
void fail_create(Return code);
void fail_callback(Return code);
void fail_start(Return code);
int create_calls();

}  // namespace sim

}  // namespace os::cv
