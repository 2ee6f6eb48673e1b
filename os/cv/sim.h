// The simulated displays behind the display links: their refresh rates, the low-power mode,
// live or stepped ticking with the host clock, and failure injection, for tests and tooling.
#pragma once

#include <cstdint>

#include "os/cv/cv.h"

namespace os::cv::sim {

// Stops every running link; back to one built-in 60 Hz display (id 1), live ticking, real host
// time, no failures.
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
// The next Metal texture cache creation returns `code` (0: none); taken by the creation.
void fail_texture_cache(Return code);
Return take_texture_cache_failure();

}  // namespace os::cv::sim
