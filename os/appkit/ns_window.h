// NSWindow and NSScreen as the window hosts read and change them: the style mask, the frame
// and content rectangles, the title bar, level and shadow, the content view
// with its class, coordinates and tooltip rectangles, backing scale, occlusion, the window number
// and the pointer outside the event stream. Rectangles are in AppKit's global coordinates, origin
// at the bottom left of the primary screen, in points.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/object_runtime.h"

namespace os::appkit {

inline constexpr uint64_t kStyleTitled = 1u << 0;
inline constexpr uint64_t kStyleClosable = 1u << 1;
inline constexpr uint64_t kStyleMiniaturizable = 1u << 2;
inline constexpr uint64_t kStyleResizable = 1u << 3;
inline constexpr uint64_t kStyleFullScreen = 1u << 14;
inline constexpr uint64_t kStyleFullSizeContentView = 1u << 15;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct NSScreen {
  Rect frame;
  double backing_scale_factor = 2;
  // deviceDescription's "NSScreenNumber".
  uint32_t number = 1;
  // The area without menu bar and Dock; none: the whole frame.
  std::optional<Rect> visible{};
  // visibleFrame.
  Rect visible_frame() const { return visible.value_or(frame); }
};
// NSScreen screens: the primary first.
std::vector<NSScreen> screens();
// NSScreen mainScreen: the screen of the key window, here the first; none without screens.
std::optional<NSScreen> main_screen();

// The backing layer of a layer-backed view, as far as shaping it goes: setCornerRadius:,
// setCornerCurve: (kCACornerCurveCircular or kCACornerCurveContinuous) and setMasksToBounds:.
struct ViewLayer {
  double corner_radius = 0;
  std::string corner_curve = "circular";
  bool masks_to_bounds = false;
  // sublayers, back to front, by identity (a view's layer or a Metal layer).
  std::vector<const void*> sublayers;
};
inline constexpr const char* kCornerCurveCircular = "circular";
inline constexpr const char* kCornerCurveContinuous = "continuous";

// An NSGlassEffectView (glass) or NSVisualEffectView showing a system material, as far as
// the materials drive it: its frame in the host's points (origin at the top left), alpha,
// corner radius and curve (a glass view's own, a visual-effect view's layer's), and its
// material settings. `sets` counts the setFrame:, setAlphaValue:, setCornerRadius: and
// setCornerCurve: messages that reached it.
struct EffectView {
  enum class Kind : uint8_t { Glass = 0, VisualEffect = 1 };
  Kind kind = Kind::VisualEffect;
  Rect frame;
  double alpha = 1;
  double corner_radius = 0;
  std::string corner_curve = "circular";
  bool wants_layer = false;
  bool masks_to_bounds = false;
  int64_t material = 0, blending_mode = 0, state = 0, style = 0;
  uint64_t sets = 0;
  uint32_t layouts = 0, displays = 0;

  void set_frame(const Rect& r) {
    frame = r;
    ++sets;
  }
  void set_alpha_value(double a) {
    alpha = a;
    ++sets;
  }
  void set_corner_radius(double r) {
    corner_radius = r;
    ++sets;
  }
  void set_corner_curve(std::string curve) {
    corner_curve = std::move(curve);
    ++sets;
  }
};
// alloc/initWithFrame: of the kind's class: nil for glass on a system without
// NSGlassEffectView (os/appkit/sim.h), or when views were made to fail.
std::shared_ptr<EffectView> make_effect_view(EffectView::Kind kind);
// Whether the class NSGlassEffectView exists.
bool glass_effect_view_exists();

// The container of a window's material views, an object of the framework's host class: its
// frame, autoresizing mask and layer wish, and its subviews in order. Added to the content
// view below every other subview, it is the window's `material_host`.
class MaterialHostView : public Object {
 public:
  explicit MaterialHostView(std::shared_ptr<Class> cls) : Object(std::move(cls)) {}
  Rect frame;
  uint64_t autoresizing_mask = 0;
  // setWantsLayer: YES gives the view its backing layer.
  void set_wants_layer(bool on) {
    wants_layer = on;
    if (on && !layer) layer = std::make_shared<ViewLayer>();
  }
  bool wants_layer = false;
  std::shared_ptr<ViewLayer> layer;
  std::vector<std::shared_ptr<EffectView>> views;
};

// NSView, which answers hitTest: (a point of the superview's coordinates, here the window's
// base coordinates) with the view itself when the point lies in its frame, else nullptr, as
// an NSView*.
std::shared_ptr<Class> view_class();
// The class of a window's content view as the window layer makes it: a subclass of NSView.
std::shared_ptr<Class> content_view_class();

// An NSString, as far as a tooltip's owner needs one: its text.
struct NSString {
  std::string text;
};

// NSToolTipTag: what addToolTipRect:owner:userData: answers, to remove that rectangle again.
using ToolTipTag = int64_t;

class NSWindow;
class NSView;

namespace sim {
struct ToolTip;
struct ToolTipCalls;
std::vector<ToolTip> tool_tips(const NSView& view);
ToolTipCalls tool_tip_calls(const NSView& view);
}  // namespace sim

// A window's content view: its frame is the window's content rectangle in the window's base
// coordinates (origin at the bottom left of the window's frame). A flipped view counts y
// downward from its top edge. A view that no window holds has no frame.
class NSView : public Object {
 public:
  explicit NSView(std::shared_ptr<Class> cls) : Object(std::move(cls)) {}

  // isFlipped.
  bool flipped = false;
  // layer: nil for a view without a backing layer; a window's content view has one.
  std::shared_ptr<ViewLayer> layer;

  // The window the view is the content of, or nullptr.
  const NSWindow* window() const { return window_; }
  // The same window, held: none when no window holds the view or no one shares the window.
  std::shared_ptr<NSWindow> held_window() const;
  // removeFromSuperview: the window holding the view as its content view lets it go.
  void remove_from_superview();
  Rect frame() const;
  // The frame's size at the origin.
  Rect bounds() const;
  // convertPoint:fromView: with no source view: a point of the window's base coordinates in
  // the view's own.
  Point convert_point_from_window(Point p) const;

  // addToolTipRect:owner:userData: a rectangle of the view's own coordinates where the tooltip
  // shows the owner's text. The view does not retain the owner: its caller keeps it alive.
  // Tags increase from 1 for each view.
  ToolTipTag add_tool_tip_rect(Rect rect, const std::shared_ptr<const NSString>& owner,
                               void* user_data);
  // removeToolTip:; a tag the view does not hold is ignored.
  void remove_tool_tip(ToolTipTag tag);
  // removeAllToolTips.
  void remove_all_tool_tips();

  // hasMarkedText, with the input context's discardMarkedText and the view's unmarkText.
  bool has_marked_text() const { return !marked_text.empty(); }
  void discard_marked_text() {
    marked_text.clear();
    ++marked_text_discards;
  }
  void unmark_text() { ++unmarks; }
  std::string marked_text;
  uint32_t marked_text_discards = 0, unmarks = 0;

  // registerForDraggedTypes: (adding to those held) and registeredDraggedTypes.
  std::vector<std::string> dragged_types;
  void register_for_dragged_types(const std::vector<std::string>& types);

 private:
  friend class NSWindow;
  friend std::vector<sim::ToolTip> sim::tool_tips(const NSView& view);
  friend sim::ToolTipCalls sim::tool_tip_calls(const NSView& view);
  struct ToolTipRect {
    ToolTipTag tag = 0;
    Rect rect;
    std::weak_ptr<const NSString> owner;
    void* user_data = nullptr;
  };
  NSWindow* window_ = nullptr;
  std::vector<ToolTipRect> tool_tips_;
  ToolTipTag last_tag_ = 0;
  uint64_t adds_ = 0, removes_ = 0, remove_alls_ = 0;
};

// The classes of windows: NSWindow, which answers the window messages below from the fields;
// NSPanel, its subclass; and the window layer's own subclass of NSWindow, which its windows
// have.
std::shared_ptr<Class> window_class();
std::shared_ptr<Class> panel_class();
std::shared_ptr<Class> event_loop_window_class();

// NSWindow's messages, each answered by the window_class() from the fields (arguments and
// answers as std::any of the types given): contentView (shared_ptr<NSView>), isVisible
// (bool), occlusionState (uint32_t), backingScaleFactor (double), screen
// (optional<NSScreen>), invalidateCursorRectsForView: (shared_ptr<NSView>), frame (Rect),
// isKeyWindow (bool), inLiveResize (bool), setTitle: (string), setIgnoresMouseEvents: (bool),
// setContentSize: (Size), setFrame:display: (Rect, bool), setLevel: (int64_t),
// setFrameOrigin: (Point), canBecomeKeyWindow (bool), canBecomeMainWindow (bool),
// constrainFrameRect:toScreen: (Rect, optional<NSScreen>; Rect: moved down so that its top is
// not above the screen's visible frame) and sendEvent: (NSEvent; counted).
class NSWindow : public Object, public std::enable_shared_from_this<NSWindow> {
 public:
  explicit NSWindow(std::shared_ptr<Class> cls = window_class());
  ~NSWindow() override;
  // The content view points back at its window.
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;

  uint64_t style_mask = kStyleTitled | kStyleClosable | kStyleMiniaturizable | kStyleResizable;
  bool is_panel = false;
  bool visible = false;
  // isKeyWindow: the window has the keyboard focus.
  bool is_key = false;
  Rect frame;
  // The title bar's height above the content layout rectangle of a titled window.
  double titlebar_height = 28;
  double backing_scale_factor = 2;
  int64_t level = 0;
  // Set once setLevel: was sent; the window layer then leaves the level alone until it sets
  // its own.
  bool level_set = false;
  void set_level(int64_t value) {
    level = value;
    level_set = true;
  }
  bool has_shadow = true;
  uint32_t shadow_invalidations = 0;
  // inLiveResize: the user is dragging an edge.
  bool in_live_resize = false;
  // sharingType: NSWindowSharingNone 0, NSWindowSharingReadOnly 1.
  uint8_t sharing_type = 1;
  uint64_t collection_behavior = 0;
  // setFrame:display:, counted with the display flag of the last call; the window layer's
  // window follows the frame through `frame_set`.
  void set_frame(const Rect& value, bool display);
  uint32_t frame_sets = 0;
  bool last_frame_display = false;
  std::function<void(const Rect&)> frame_set;
  // frameRectForContentRect:.
  Rect frame_rect_for_content_rect(const Rect& content) const;
  // screen: the screen holding the largest part of the frame; none when it is on none.
  std::optional<NSScreen> screen() const;
  uint32_t window_number = 0;
  uint32_t occlusion_state = 2;
  // The title bar's buttons and their views: os/appkit/titlebar.h.
  std::shared_ptr<NSView> content_view;
  // setContentView: the view leaves the window that held it; nil empties the window.
  void set_content_view(std::shared_ptr<NSView> view);

  // What a panel is configured with (NSPanel's and NSWindow's setters).
  double alpha = 1;
  bool ignores_mouse_events = false;
  bool accepts_mouse_moved_events = false;
  bool floating_panel = false;
  bool becomes_key_only_if_needed = false;
  bool hides_on_deactivate = false;
  bool released_when_closed = true;
  bool opaque = true;
  bool clear_background = false;
  std::string title;
  std::optional<Size> content_min_size, content_max_size;
  std::shared_ptr<Object> delegate;  // nil when none
  // isOnActiveSpace.
  bool on_active_space = true;
  // makeFirstResponder:.
  std::shared_ptr<NSView> first_responder;
  // orderFrontRegardless (onto the active Space) and orderOut:, counted; `ordered` hears
  // both.
  void order_front_regardless() {
    visible = true;
    on_active_space = true;
    ++front_orders;
    if (ordered) ordered(true);
  }
  void order_out() {
    visible = false;
    ++out_orders;
    if (ordered) ordered(false);
  }
  std::function<void(bool visible)> ordered;
  uint32_t front_orders = 0, out_orders = 0;
  // makeKeyWindow and resignKeyWindow.
  void make_key_window() { is_key = true; }
  void resign_key_window() { is_key = false; }
  uint32_t events_sent = 0;

  // The material host view set up on the window, when it draws system materials.
  std::shared_ptr<MaterialHostView> material_host;

  // contentRectForFrameRect: of the frame.
  Rect content_rect() const;
  // contentLayoutRect: the content minus the title bar for a full-size content view.
  Rect content_layout_rect() const;
  void invalidate_shadow() { ++shadow_invalidations; }
  // areCursorRectsEnabled, enableCursorRects / disableCursorRects, and how often
  // invalidateCursorRectsForView: was sent.
  bool cursor_rects_enabled = true;
  uint32_t cursor_rect_invalidations = 0;
  // standardWindowButton: 0 close, 1 miniaturize, 2 zoom: whether the button is enabled, none
  // when the window has no such button (an untitled window has none).
  std::optional<bool> standard_window_button_enabled(int kind) const;
  // makeKeyAndOrderFront: with no sender, counted.
  void make_key_and_order_front() {
    visible = true;
    ++key_and_front_orders;
  }
  uint32_t key_and_front_orders = 0;
  // mouseLocationOutsideOfEventStream: the pointer in the window's base coordinates, wherever
  // the event stream has got to.
  Point mouse_location_outside_of_event_stream() const;
  // registerForDraggedTypes: (adding to those held), unregisterDraggedTypes, and
  // registeredDraggedTypes, which a window answers only when `answers_dragged_types`.
  std::vector<std::string> dragged_types;
  bool answers_dragged_types = true;
  void register_for_dragged_types(const std::vector<std::string>& types);
  void unregister_dragged_types() { dragged_types.clear(); }
};

// NSEvent mouseLocation: the pointer in global coordinates.
Point mouse_location();

}  // namespace os::appkit
