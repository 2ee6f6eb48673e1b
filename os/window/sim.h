// The simulated desktop's windows: displays, the windows the loop made with everything the
// system would know of them, input that tests send at virtual times, the routing of clicks
// between panels and the windows below them, and the stepped clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "os/window/window.h"

namespace os::window::sim {

// Back to one Display{}, no windows, the clock at its start, no scripted input, no failure,
// light appearance, the pointer at the origin and a new event loop allowed; panels stay
// registered with their windows.
void reset();

struct Display {
  uint32_t id = 1;
  std::string name = "Built-in Display";
  PhysicalPosition position{};
  PhysicalSize size{2880, 1800};
  double scale = 2;
  std::optional<uint32_t> refresh_millihertz = 60000;
};

struct WindowState {
  WindowId id = 0;
  WindowAttributes attributes;
  std::string title;
  bool visible = false;
  bool focused = false;
  bool occluded = false;
  bool minimized = false;
  bool maximized = false;
  bool closed = false;  // the layer's window was dropped
  bool visible_at_close = false;
  PhysicalPosition position;
  PhysicalSize size;
  Level level = Level::Normal;
  uint32_t display = 1;
  bool ime_allowed = false;
  std::optional<std::array<float, 4>> ime_area{};
  CursorIcon cursor = CursorIcon::Default;
  std::shared_ptr<const CustomCursor> custom_cursor;  // shown instead of `cursor` when set
  uint32_t cursor_sets = 0;                           // standard and custom cursors set
  bool cursor_visible = true;
  bool button_down = false;
  uint32_t drags = 0;
  uint32_t pre_presents = 0;
  uint32_t frames_shown = 0;
  PhysicalSize frame_size;
  std::vector<uint8_t> frame;  // RGBA8 of the last frame shown
  uint32_t redraw_requests = 0;
  std::optional<std::array<uint8_t, 3>> background;  // set_background's colour
};

// Every display, the primary first. The desktop starts with one Display{}.
void set_displays(std::vector<Display> displays);
std::vector<Display> displays();
// Changes a display's scale: windows on it get a scale change, a resize and a redraw.
void set_display_scale(uint32_t display, double scale);

// The desktop's appearance, which every window shows (light at first; none: the layer cannot
// tell). A change to a known appearance reaches every open window as a theme change.
void set_theme(std::optional<Theme> theme);

// The stepped clock that the loop reads; it starts at a fixed instant.
Instant now();
void advance(std::chrono::nanoseconds step);

// Sends an event to a window now, or when the clock reaches `at` (the loop steps time there
// when it waits). Pointer-button events also set the window's button state.
void send(WindowId id, WindowEvent event);
void send_at(Instant at, WindowId id, WindowEvent event);

// A key transition of the physical key at a macOS virtual key code, as the simulated keyboard
// reports it: the logical key with and without modifiers and the key's code in the numbering.
event::KeyboardInput key(uint16_t virtual_key, Key logical, Key without_modifiers,
                         bool pressed = true, bool repeat = false);

// Runs `action` on the loop's thread when the clock reaches `at`, as a user acting on the
// desktop at that moment would.
void run_at(Instant at, std::function<void()> action);

// User actions with their state changes: resizing by hand, moving, occluding, focusing and
// closing a window.
void resize(WindowId id, PhysicalSize size);
void move(WindowId id, PhysicalPosition position);
void set_occluded(WindowId id, bool occluded);
// The occlusion the system holds changes before it reports the change: the window's NSWindow
// reads it at once, and no event is sent.
void set_occluded_unreported(WindowId id, bool occluded);
void focus(WindowId id);
// Another application takes the focus from the window.
void unfocus(WindowId id);
void request_close(WindowId id);
// The user takes a window into full screen or out of it: the window fills its display (or
// gets its frame back) and hears of the move and the resize at once; when the transition's
// animation ends, kFullScreenTransition later, the system lays out the title bar again with
// its buttons in their standard place and posts the window's did-enter or did-exit
// full-screen notification. A window already in that state is left alone.
inline constexpr std::chrono::milliseconds kFullScreenTransition{300};
void set_full_screen(WindowId id, bool on);

// The next create_window fails with this text.
void fail_next_window(std::string error);

// How the loop waits when nothing is queued and no input is due: by default it ends at once
// (the desktop has nothing more to give); with a period it waits that long in real time for
// a user event from another thread first.
void set_idle_wait(std::optional<std::chrono::milliseconds> period);
// Whether the clock also moves on by the real time the loop spends in those waits, as it does
// where other threads run in real time (a display link, a recording) and the loop compares its
// clock with theirs. Off by default: the clock moves only to the instants the loop waits for.
void set_real_time(bool on);

// How early a timed wait may end: the system coalesces timers, so a wait set for an instant
// may wake up to `lead` before it (0 by default: timers fire at their instant).
void set_timer_lead(std::chrono::nanoseconds lead);

std::vector<WindowId> windows();
std::optional<WindowState> window(WindowId id);
// The same without the last frame's pixels (`frame` empty): a cheap look for a watcher that
// polls while the windows draw.
std::optional<WindowState> glance(WindowId id);
// What the window shows at a physical pixel of its content: the last frame's pixel over the
// window's background (straight alpha), the background alone where no frame covers the pixel,
// the frame's pixel as it is without a background; none where neither is.
std::optional<std::array<uint8_t, 4>> shown_pixel(WindowId id, uint32_t x, uint32_t y);
// The content view of a live window, also once a panel holds it (where its accessibility
// adapter attaches).
std::shared_ptr<appkit::NSView> content_view(WindowId id);

// The window a click at a global physical point lands on: shown panels first, the most recent
// first, then the other visible windows, the newest first; none over the bare desktop.
std::optional<WindowId> window_at(PhysicalPosition point);

// A user's press of the left button at a global physical point: the pointer moves there in the
// window it lands on, which then gets the press (the application's local monitors see it
// first). Gives the window that took it.
std::optional<WindowId> press(PhysicalPosition point);
// The held pointer moves: the window that took the press follows it, wherever it goes.
void drag(PhysicalPosition point);
// The button goes up where the pointer is; with `delivered` false no release event reaches the
// application, only the button state changes.
void release(bool delivered = true);
// A press and its release at one point.
std::optional<WindowId> click(PhysicalPosition point);

// The global pointer as the panels observe it outside the event stream (and as AppKit's mouse
// location reports it), with whether a button went up since the last look; shown panels are
// woken to look.
void set_global_pointer(PhysicalPosition point, bool released = false);

// For the event loop: claims the process's one event loop; false when it was claimed already.
bool claim_event_loop();
// A loop that failed to start gives its claim back.
void release_event_loop();

}  // namespace os::window::sim
