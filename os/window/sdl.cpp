// The SDL2 backend: real windows on the display named by DISPLAY, each frame's drawable
// copied into the window's surface, SDL's events turned into the layer's window events, and
// the proxy waking SDL's wait with a user event. Overlay panels on X11 get their visual and
// shapes from os/window/x11_panel.h.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/unicode_char.h"
#include "os/appkit/pasteboard_x11.h"
#include "os/appkit/sim.h"
#include "os/cg/x11.h"
#include "os/window/backend.h"
#include "os/window/x11_panel.h"

namespace os::window {
namespace {

Uint32 g_wake_event = 0;

std::string key_name(SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
      return "Enter";
    case SDLK_TAB:
      return "Tab";
    case SDLK_SPACE:
      return "Space";
    case SDLK_DOWN:
      return "ArrowDown";
    case SDLK_LEFT:
      return "ArrowLeft";
    case SDLK_RIGHT:
      return "ArrowRight";
    case SDLK_UP:
      return "ArrowUp";
    case SDLK_END:
      return "End";
    case SDLK_HOME:
      return "Home";
    case SDLK_PAGEDOWN:
      return "PageDown";
    case SDLK_PAGEUP:
      return "PageUp";
    case SDLK_BACKSPACE:
      return "Backspace";
    case SDLK_DELETE:
      return "Delete";
    case SDLK_INSERT:
      return "Insert";
    case SDLK_ESCAPE:
      return "Escape";
    case SDLK_PAUSE:
      return "Pause";
    case SDLK_PRINTSCREEN:
      return "PrintScreen";
    case SDLK_SCROLLLOCK:
      return "ScrollLock";
    case SDLK_APPLICATION:
      return "ContextMenu";
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return "Shift";
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return "Control";
    case SDLK_LALT:
    case SDLK_RALT:
      return "Alt";
    case SDLK_LGUI:
    case SDLK_RGUI:
      return "Super";
    default:
      break;
  }
  if (code >= SDLK_F1 && code <= SDLK_F12) return "F" + std::to_string(code - SDLK_F1 + 1);
  if (code >= SDLK_F13 && code <= SDLK_F24) return "F" + std::to_string(code - SDLK_F13 + 13);
  return {};
}

// The physical key at an SDL scancode; SDL numbers keys by their USB usage, which names the
// same places on the keyboard as the UI Events codes.
std::optional<KeyCode> key_code_of(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return KeyCode(uint8_t(KeyCode::KeyA) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return KeyCode(uint8_t(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return KeyCode(uint8_t(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
    return KeyCode(uint8_t(KeyCode::F13) + (sc - SDL_SCANCODE_F13));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return KeyCode(uint8_t(KeyCode::Numpad1) + (sc - SDL_SCANCODE_KP_1));
  static constexpr std::pair<SDL_Scancode, KeyCode> kOthers[] = {
      {SDL_SCANCODE_0, KeyCode::Digit0},
      {SDL_SCANCODE_RETURN, KeyCode::Enter},
      {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
      {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace},
      {SDL_SCANCODE_TAB, KeyCode::Tab},
      {SDL_SCANCODE_SPACE, KeyCode::Space},
      {SDL_SCANCODE_MINUS, KeyCode::Minus},
      {SDL_SCANCODE_EQUALS, KeyCode::Equal},
      {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft},
      {SDL_SCANCODE_RIGHTBRACKET, KeyCode::BracketRight},
      {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},
      {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},
      {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
      {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
      {SDL_SCANCODE_COMMA, KeyCode::Comma},
      {SDL_SCANCODE_PERIOD, KeyCode::Period},
      {SDL_SCANCODE_SLASH, KeyCode::Slash},
      {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
      {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen},
      {SDL_SCANCODE_SCROLLLOCK, KeyCode::ScrollLock},
      {SDL_SCANCODE_PAUSE, KeyCode::Pause},
      {SDL_SCANCODE_INSERT, KeyCode::Insert},
      {SDL_SCANCODE_HOME, KeyCode::Home},
      {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
      {SDL_SCANCODE_DELETE, KeyCode::Delete},
      {SDL_SCANCODE_END, KeyCode::End},
      {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown},
      {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
      {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},
      {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
      {SDL_SCANCODE_UP, KeyCode::ArrowUp},
      {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
      {SDL_SCANCODE_KP_DIVIDE, KeyCode::NumpadDivide},
      {SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply},
      {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
      {SDL_SCANCODE_KP_PLUS, KeyCode::NumpadAdd},
      {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
      {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
      {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
      {SDL_SCANCODE_KP_EQUALS, KeyCode::NumpadEqual},
      {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash},
      {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
      {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft},
      {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
      {SDL_SCANCODE_LALT, KeyCode::AltLeft},
      {SDL_SCANCODE_LGUI, KeyCode::SuperLeft},
      {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
      {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
      {SDL_SCANCODE_RALT, KeyCode::AltRight},
      {SDL_SCANCODE_RGUI, KeyCode::SuperRight},
  };
  for (const auto& [s, code] : kOthers)
    if (s == sc) return code;
  return std::nullopt;
}

// An SDL key code that stands for a character is its Unicode code point.
std::string character_of(SDL_Keycode code) {
  if (code < 0x20 || code == 0x7f || (code & SDLK_SCANCODE_MASK) || code > 0x10ffff) return {};
  return base::encode_utf8(std::u32string(1, char32_t(code)));
}

// SDL queues a key press's text (shifted, AltGr or composed, in UTF-8) as the event right
// after the press; it is taken here so that the press carries it. Where an input method
// filters the press, SDL queues the press at once and its text only once the display hands the
// press back, which a busy machine may leave for the next read of the display: a press that is
// the last event queued reads the display again.
std::optional<std::string> take_text_of_press() {
  SDL_Event next;
  int queued = SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  if (queued == 0) {
    SDL_PumpEvents();
    queued = SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  if (queued != 1 || next.type != SDL_TEXTINPUT) return std::nullopt;
  SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  return std::string(next.text.text);
}

// Byte offset of the code point `chars` code points into UTF-8 text.
size_t byte_offset(std::string_view text, int chars) {
  size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    ++i;
    while (i < text.size() && (uint8_t(text[i]) & 0xc0) == 0x80)
      ++i;
  }
  return i;
}

uint32_t modifiers_of(Uint16 mod) {
  uint32_t m = 0;
  if (mod & KMOD_SHIFT) m |= kShift;
  if (mod & KMOD_CTRL) m |= kControl;
  if (mod & KMOD_ALT) m |= kAlt;
  if (mod & KMOD_GUI) m |= kSuper;
  return m;
}

// A borderless, transparent window above the others is an overlay panel, which never takes the
// focus from the window the user dictates into.
bool is_panel(const WindowAttributes& a) {
  return !a.decorations && a.transparent && a.level == Level::AlwaysOnTop;
}

// Shows the window without activating it (AppKit's orderFront): the input focus goes back to
// the window that had it, since SDL focuses every window it shows when no window manager runs.
// A panel never had the focus as far as SDL knows. Activating is focus_window's.
void show_without_focus(SDL_Window* window, bool panel) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    SDL_ShowWindow(window);
    return;
  }
  const cg::x11::Focus before = cg::x11::input_focus(info.info.x11.display);
  SDL_ShowWindow(window);
  cg::x11::give_back_focus(info.info.x11.display, info.info.x11.window, before);
  if (panel) x11::forget_focus_events(info.info.x11.display, info.info.x11.window);
}

bool on_x11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string_view(driver) == "x11";
}

class SdlBackend;

class SdlWindow final : public Window {
 public:
  SdlWindow(SDL_Window* w, WindowAttributes attributes)
      : window_(w),
        attributes_(std::move(attributes)),
        ns_(std::make_shared<appkit::NSWindow>(appkit::event_loop_window_class())),
        view_(ns_->content_view) {
    ns_->backing_scale_factor = 1;
    if (!attributes_.decorations) ns_->style_mask = appkit::kStyleResizable;
    if (attributes_.fullsize_content_view) ns_->style_mask |= appkit::kStyleFullSizeContentView;
    visible_ = attributes_.visible;
  }
  ~SdlWindow() override { SDL_DestroyWindow(window_); }

  SDL_Window* sdl() const { return window_; }
  WindowId id() const override { return SDL_GetWindowID(window_); }
  PhysicalSize inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {uint32_t(w), uint32_t(h)};
  }
  std::optional<PhysicalPosition> outer_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return PhysicalPosition{x, y};
  }
  double scale_factor() const override { return 1; }
  std::optional<Monitor> current_monitor() const override {
    const int i = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect r{};
    if (i < 0 || SDL_GetDisplayBounds(i, &r) != 0) return std::nullopt;
    return Monitor{uint32_t(i + 1),
                   SDL_GetDisplayName(i) ? SDL_GetDisplayName(i) : "",
                   {r.x, r.y},
                   {uint32_t(r.w), uint32_t(r.h)},
                   1,
                   std::nullopt};
  }
  void set_visible(bool visible) override {
    visible_ = visible;
    follow_ignores_mouse();
    if (visible)
      show_without_focus(window_, is_panel(attributes_));
    else
      SDL_HideWindow(window_);
  }
  bool is_visible() const override { return visible_; }
  void focus_window() override {
    SDL_RaiseWindow(window_);
    // With no window manager, raising does not move the focus.
    SDL_SetWindowInputFocus(window_);
  }
  bool has_focus() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS; }
  bool occluded() const override { return false; }
  void set_title(std::string title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  std::string title() const override { return SDL_GetWindowTitle(window_); }
  std::optional<PhysicalSize> request_inner_size(Size size) override {
    SDL_SetWindowSize(window_, int(size.width), int(size.height));
    return inner_size();
  }
  void set_outer_position(PhysicalPosition p) override { SDL_SetWindowPosition(window_, p.x, p.y); }
  void set_min_inner_size(std::optional<Size> s) override {
    if (s) SDL_SetWindowMinimumSize(window_, int(s->width), int(s->height));
  }
  void set_max_inner_size(std::optional<Size> s) override {
    if (s) SDL_SetWindowMaximumSize(window_, int(s->width), int(s->height));
  }
  void set_window_level(Level level) override {
    SDL_SetWindowAlwaysOnTop(window_, level == Level::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
  }
  void set_minimized(bool minimized) override {
    if (minimized)
      SDL_MinimizeWindow(window_);
    else
      SDL_RestoreWindow(window_);
  }
  bool is_minimized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED; }
  void set_maximized(bool maximized) override {
    if (maximized)
      SDL_MaximizeWindow(window_);
    else
      SDL_RestoreWindow(window_);
  }
  bool is_maximized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED; }
  void request_redraw() override;
  void pre_present_notify() override {}
  // SDL's text input stays on so that every key press carries its text; what the input
  // method may do (compose, commit text without a key) follows the window's wish.
  void set_ime_allowed(bool allowed) override {
    ime_allowed_ = allowed;
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  }
  bool ime_allowed() const { return ime_allowed_; }
  void set_ime_cursor_area(float x, float y, float w, float h) override {
    SDL_Rect r{int(x), int(y), int(w), int(h)};
    SDL_SetTextInputRect(&r);
  }
  void set_cursor(CursorIcon) override {}
  void set_cursor_visible(bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }
  std::expected<void, Error> drag_window() override {
    return std::unexpected(Error("window drags are left to the window manager"));
  }
  const WindowAttributes& attributes() const override { return attributes_; }
  std::shared_ptr<appkit::NSWindow> ns_window() const override {
    const auto size = inner_size();
    const auto pos = *outer_position();
    ns_->visible = visible_;
    ns_->frame = {
        double(pos.x), double(pos.y), double(size.width),
        double(size.height) + ((ns_->style_mask & appkit::kStyleTitled) &&
                                       !(ns_->style_mask & appkit::kStyleFullSizeContentView)
                                   ? ns_->titlebar_height
                                   : 0)};
    return ns_;
  }
  // SDL's window calls belong to the thread that made the window: a frame finished on another
  // thread (a present worker) is copied and shown by that thread's next turn of the loop.
  void show_frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;
  void show_frame_filled(uint32_t width, uint32_t height,
                         const std::function<void(std::span<uint8_t>)>& fill) override;
  // Shown at once while the window has no frame; later frames are blended over it.
  void set_background(std::array<uint8_t, 3> rgb) override {
    background_ = rgb;
    if (shown_frame_) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, rgb[0], rgb[1], rgb[2]));
    SDL_UpdateWindowSurface(window_);
  }
  // The frame another thread left, shown on this window's own thread.
  void show_pending() {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    {
      std::lock_guard lock(pending_mutex_);
      if (!pending_) return;
      pending_ = false;
      rgba.swap(pending_rgba_);
      width = pending_width_;
      height = pending_height_;
    }
    blit(width, height, rgba);
  }

  // A panel on X11: its window's shapes follow its frames and whether it ignores the mouse.
  void attach_x_panel(x11::PanelLook look) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    x_panel_.emplace(info.info.x11.display, info.info.x11.window, look);
    // A shaped panel shows nothing until its first frame says what it draws.
    x_panel_->frame(0, 0, {});
    follow_ignores_mouse();
  }
  // The panel's click-through, read from the window holding the content view: the overlay
  // panel once it adopted the view, else this window's own.
  void follow_ignores_mouse() {
    if (!x_panel_) return;
    const appkit::NSWindow* holder = view_ ? view_->window() : nullptr;
    x_panel_->take_pointer(!(holder ? holder : ns_.get())->ignores_mouse_events);
  }

  SdlBackend* backend = nullptr;

 private:
  void blit(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    if (x_panel_) {
      x_panel_->frame(width, height, rgba);
      follow_ignores_mouse();
      if (x_panel_->look() == x11::PanelLook::Argb) {
        blit_argb(*target, width, height, rgba);
        return;
      }
    }
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()),
                                                          int(width), int(height), 32,
                                                          int(width * 4), SDL_PIXELFORMAT_ABGR8888);
    if (!src) return;
    shown_frame_ = true;
    // The background shows through the frame's transparent pixels (straight alpha).
    if (background_) {
      const auto& b = *background_;
      SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, b[0], b[1], b[2]));
    }
    SDL_SetSurfaceBlendMode(src, background_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_BlitSurface(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(window_);
  }
  // A transparent window's frames are premultiplied (the built-in surface's alpha mode), as an
  // X compositor blends them: their pixels go into the ARGB visual's as they are.
  void blit_argb(SDL_Surface& target, uint32_t width, uint32_t height,
                 std::span<const uint8_t> rgba) {
    shown_frame_ = true;
    const int w = std::min(int(width), target.w), h = std::min(int(height), target.h);
    if (w < target.w || h < target.h) SDL_FillRect(&target, nullptr, 0);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ABGR8888, rgba.data(), int(width * 4),
                      target.format->format, target.pixels, target.pitch);
    SDL_UpdateWindowSurface(window_);
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex pending_mutex_;
  bool pending_ = false;
  std::vector<uint8_t> pending_rgba_;
  std::vector<uint8_t> own_rgba_;  // a frame filled on the window's own thread
  uint32_t pending_width_ = 0, pending_height_ = 0;
  SDL_Window* window_;
  WindowAttributes attributes_;
  std::shared_ptr<appkit::NSWindow> ns_;
  // The content view the window was made with, which an overlay panel may adopt.
  std::shared_ptr<appkit::NSView> view_;
  std::optional<x11::PanelShape> x_panel_;
  bool visible_ = false;
  bool ime_allowed_ = false;
  std::optional<std::array<uint8_t, 3>> background_;
  bool shown_frame_ = false;
};

class SdlBackend final : public Backend, public std::enable_shared_from_this<SdlBackend> {
 public:
  // The desktop's own connections close with the backend, before the server may go away.
  ~SdlBackend() override {
    os::appkit::pasteboard::x11::detach();
    os::cg::x11::detach();
    SDL_Quit();
  }

  WaitResult wait(std::optional<Instant> until) override {
    for (;;) {
      show_pending();
      follow_panels();
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty() || main_jobs_) return WaitResult::Event;
      }
      SDL_Event e;
      int got;
      if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now()).count();
        if (left <= 0) return WaitResult::TimeReached;
        got = SDL_WaitEventTimeout(&e, int(std::min<long long>(left, 1 << 30)));
        if (!got) {
          if (now() >= *until) return WaitResult::TimeReached;
          continue;
        }
      } else {
        got = SDL_WaitEvent(&e);
        if (!got) return WaitResult::Idle;
      }
      translate(e);
      pump();
    }
  }
  // Frames other threads finished, shown on the loop's thread.
  void show_pending() {
    for (auto& [id, weak] : windows_)
      if (const std::shared_ptr<SdlWindow> w = weak.lock()) w->show_pending();
  }
  // What the handlers changed of the panels' click-through reaches the X server before the loop
  // sleeps.
  void follow_panels() {
    for (auto& [id, weak] : windows_)
      if (const std::shared_ptr<SdlWindow> w = weak.lock()) w->follow_ignores_mouse();
  }
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::expected<std::shared_ptr<Window>, Error> create_window(const WindowAttributes& a) override {
    // A panel is shown once created, without taking the focus.
    Uint32 flags = a.visible && !is_panel(a) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (a.level == Level::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // The window manager leaves a panel alone (override-redirect).
    if (is_panel(a)) flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR;
    const Size size = a.inner_size.value_or(Size{800, 600});
    const int x = a.position ? a.position->x : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = a.position ? a.position->y : int(SDL_WINDOWPOS_UNDEFINED);
    const auto create = [&] {
      return SDL_CreateWindow(a.title.c_str(), x, y, int(size.width), int(size.height), flags);
    };
    std::optional<x11::PanelVisual> visual;
    if (is_panel(a) && on_x11()) visual = x11::panel_visual();
    if (visual && visual->look == x11::PanelLook::Opaque && !opaque_panels_logged_) {
      opaque_panels_logged_ = true;
      base::log_line("quon: ",
                     "the X server lacks the Shape or XFixes extension; overlay panels stay opaque "
                     "rectangles that take every click");
    }
    SDL_Window* w = nullptr;
    if (visual && visual->visual_id) {
      // SDL reads the visual from this hint when it makes the X window.
      SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual->visual_id).c_str());
      w = create();
      SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
      if (!w) visual = {x11::PanelLook::Shaped, 0};
    }
    if (!w) w = create();
    if (!w) return std::unexpected(Error(SDL_GetError()));
    auto window = std::make_shared<SdlWindow>(w, a);
    window->backend = this;
    if (visual) window->attach_x_panel(visual->look);
    if (a.min_inner_size) window->set_min_inner_size(a.min_inner_size);
    if (a.max_inner_size) window->set_max_inner_size(a.max_inner_size);
    if (a.visible && is_panel(a)) show_without_focus(w, true);
    windows_[window->id()] = window;
    return window;
  }
  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect r{};
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      SDL_DisplayMode mode{};
      std::optional<uint32_t> refresh;
      if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0)
        refresh = uint32_t(mode.refresh_rate) * 1000;
      out.push_back({uint32_t(i + 1),
                     SDL_GetDisplayName(i) ? SDL_GetDisplayName(i) : "",
                     {r.x, r.y},
                     {uint32_t(r.w), uint32_t(r.h)},
                     1,
                     refresh});
    }
    return out;
  }
  void wake() override {
    SDL_Event e{};
    e.type = g_wake_event;
    SDL_PushEvent(&e);
  }
  void pump() override {
    show_pending();
    follow_panels();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      translate(e);
  }
  void redraw(WindowId id) { post_window(id, event::RedrawRequested{}); }

 private:
  void translate(const SDL_Event& e) {
    if (e.type == g_wake_event) return;
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        const WindowId id = e.window.windowID;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            post_window(id, event::Resized{{uint32_t(e.window.data1), uint32_t(e.window.data2)}});
            break;
          case SDL_WINDOWEVENT_MOVED:
            post_window(id, event::Moved{{e.window.data1, e.window.data2}});
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            post_window(id, event::Focused{true});
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            post_window(id, event::Focused{false});
            break;
          case SDL_WINDOWEVENT_CLOSE:
            post_window(id, event::CloseRequested{});
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            post_window(id, event::RedrawRequested{});
            break;
          case SDL_WINDOWEVENT_LEAVE:
            post_window(id, event::CursorLeft{});
            break;
          case SDL_WINDOWEVENT_ENTER:
            post_window(id, event::CursorEntered{});
            break;
          default:
            break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        translate_key(e.key);
        break;
      case SDL_TEXTINPUT:
        // Text without a key press of its own: an input method's commit, or a character the
        // keyboard has no key for (xdotool and on-screen keyboards map one on the fly).
        if (const auto w = window(e.text.windowID); w && w->ime_allowed())
          post_window(e.text.windowID, event::Ime{event::Ime::Kind::Commit, e.text.text});
        break;
      case SDL_TEXTEDITING:
        if (const auto w = window(e.edit.windowID); w && w->ime_allowed()) {
          std::string text = e.edit.text;
          event::Ime preedit{event::Ime::Kind::Preedit, text};
          if (!text.empty()) {
            const size_t start = byte_offset(text, e.edit.start);
            preedit.cursor = std::pair{
                start, start + byte_offset(text.substr(start), std::max(e.edit.length, 0))};
          }
          post_window(e.edit.windowID, std::move(preedit));
        }
        break;
      case SDL_MOUSEMOTION:
        post_window(e.motion.windowID, event::CursorMoved{double(e.motion.x), double(e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        MouseButton b = e.button.button == SDL_BUTTON_LEFT     ? MouseButton::Left
                        : e.button.button == SDL_BUTTON_RIGHT  ? MouseButton::Right
                        : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                               : MouseButton::Other;
        post_window(e.button.windowID, event::MouseInput{e.type == SDL_MOUSEBUTTONDOWN, b});
        break;
      }
      case SDL_MOUSEWHEEL:
        post_window(e.wheel.windowID, event::MouseWheel{double(e.wheel.x), double(e.wheel.y), false,
                                                        TouchPhase::Moved});
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          post_window(e.drop.windowID, event::DroppedFile{e.drop.file});
          SDL_free(e.drop.file);
        }
        break;
      default:
        break;
    }
  }

  std::shared_ptr<SdlWindow> window(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.lock();
  }

  // A key as AppKit delivers it: the character it types with the modifiers held (from SDL's
  // text), the unmodified character of its place on the layout, the physical key from the
  // scancode, and SDL's repeat flag. A release names what its press typed.
  void translate_key(const SDL_KeyboardEvent& key) {
    KeyEvent k;
    k.pressed = key.type == SDL_KEYDOWN;
    k.repeat = key.repeat != 0;
    k.code = key_code_of(key.keysym.scancode);
    const std::string unmodified = character_of(SDL_GetKeyFromScancode(key.keysym.scancode));
    if (!unmodified.empty()) k.without_modifiers = Key::character(unmodified);
    if (const std::string named = key_name(key.keysym.sym); !named.empty()) {
      k.logical = Key::named(named);
      k.without_modifiers = k.logical;
      // Space types its text as a named key; it must not come again as committed text.
      if (k.pressed) k.text = take_text_of_press();
    } else if (!k.pressed) {
      const auto it = typed_.find(key.keysym.scancode);
      k.logical = it != typed_.end() ? it->second : Key::character(character_of(key.keysym.sym));
      typed_.erase(key.keysym.scancode);
    } else if (std::optional<std::string> text = take_text_of_press()) {
      k.logical = Key::character(*text);
      k.text = std::move(*text);
    } else if (std::string c = character_of(key.keysym.sym); !c.empty()) {
      // No text: a chord with Control or Command, whose key is the layout's character.
      k.logical = Key::character(std::move(c));
    }
    if (k.pressed && k.logical.kind == Key::Kind::Character)
      typed_[key.keysym.scancode] = k.logical;
    if (k.logical.kind == Key::Kind::Unidentified && !k.code) return;
    post_window(key.windowID, event::ModifiersChanged{modifiers_of(key.keysym.mod)});
    post_window(key.windowID, event::KeyboardInput{std::move(k)});
  }

  std::map<WindowId, std::weak_ptr<SdlWindow>> windows_;
  bool opaque_panels_logged_ = false;
  // What each held key typed when it went down.
  std::map<SDL_Scancode, Key> typed_;
};

void SdlWindow::request_redraw() {
  if (backend) backend->redraw(id());
}

void SdlWindow::show_frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (std::this_thread::get_id() == owner_) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_ = false;  // this frame is newer
    }
    blit(width, height, rgba);
    return;
  }
  {
    std::lock_guard lock(pending_mutex_);
    pending_rgba_.assign(rgba.begin(), rgba.end());
    pending_width_ = width;
    pending_height_ = height;
    pending_ = true;
  }
  if (backend) backend->wake();
}

void SdlWindow::show_frame_filled(uint32_t width, uint32_t height,
                                  const std::function<void(std::span<uint8_t>)>& fill) {
  if (std::this_thread::get_id() == owner_) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_ = false;  // this frame is newer
    }
    own_rgba_.resize(size_t{width} * height * 4);
    fill(own_rgba_);
    blit(width, height, own_rgba_);
    return;
  }
  {
    std::lock_guard lock(pending_mutex_);
    pending_rgba_.resize(size_t{width} * height * 4);
    fill(pending_rgba_);
    pending_width_ = width;
    pending_height_ = height;
    pending_ = true;
  }
  if (backend) backend->wake();
}

// On X11 the os layer answers from the real desktop (key state, posted keys, focus, the
// CLIPBOARD selection), unless a desktop script drives the simulated one.
void attach_live_desktop() {
  const char* script = std::getenv("VORLANE_SIM_SCRIPT");
  if (script && *script) return;
  if (!on_x11()) {
    const char* driver = SDL_GetCurrentVideoDriver();
    base::log_line("quon: ", "the live desktop needs X11 (the video driver is \"" +
                                 std::string(driver ? driver : "none") +
                                 "\"); keys, pasteboard and paste stay simulated");
    return;
  }
  const char* display = std::getenv("DISPLAY");
  auto attached = os::cg::x11::attach(display ? display : "");
  if (attached) attached = os::appkit::pasteboard::x11::attach(display ? display : "");
  if (!attached) {
    os::cg::x11::detach();
    base::log_line("quon: ", "the live desktop is not available (" + attached.error() +
                                 "); keys, pasteboard and paste stay simulated");
  }
}

}  // namespace

std::shared_ptr<Backend> make_sdl_backend(std::string& error) {
  // Frames are blitted into the window's own framebuffer. A texture framebuffer would make SDL
  // recreate each window for its renderer, and the recreated window, shown again, takes the
  // input focus.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  if (!g_wake_event) g_wake_event = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  // AppKit's screens are SDL's displays, one pixel a point, in AppKit's coordinates: a window
  // measured against them before it is shown gets the scale it opens with.
  std::vector<appkit::NSScreen> screens;
  double primary_height = 0;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    if (screens.empty()) primary_height = r.h;
    screens.push_back(
        {{double(r.x), primary_height - r.y - r.h, double(r.w), double(r.h)}, 1, uint32_t(i + 1)});
  }
  if (!screens.empty()) appkit::sim::set_screens(std::move(screens));
  attach_live_desktop();
  return std::make_shared<SdlBackend>();
}

}  // namespace os::window
