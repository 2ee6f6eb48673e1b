// The drag-out source, its answers and its stacked dragging items.
#include "quon/platform/drag_out.h"

#include <algorithm>
#include <any>
#include <bit>
#include <mutex>

#include "os/appkit/appearance.h"
#include "os/appkit/application.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/object_runtime.h"
#include "os/dispatch/main_queue.h"
#include "quon/platform/geometry.h"

namespace quon::platform::drag_out {

namespace {

namespace ak = os::appkit;

constexpr const char* kSourceClass = "QuonDragOutSource";
constexpr const char* kTypeFileUrl = "public.file-url";
constexpr const char* kTypeUrl = "public.url";
constexpr const char* kTypeString = "public.utf8-plain-text";
constexpr const char* kTypePng = "public.png";

// One drag-out's source: the windows it suspended, the outcome still to report and the mask
// offered outside the application. Its destruction is the source's dealloc.
class Source final : public ak::Object {
 public:
  explicit Source(std::shared_ptr<ak::Class> cls) : Object(std::move(cls)) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() override {
    if (!set_up) return;
    restore_drop_types(std::exchange(suspended, {}));
    if (auto done = std::exchange(callback, std::nullopt)) (*done)(Outcome::Cancelled);
  }

  std::vector<Suspended> suspended;
  std::optional<OutcomeHandler> callback;
  uint64_t mask = 0;
  bool set_up = false;
};

// Keeps the source of the last drag-out started on this thread alive for its session.
thread_local std::shared_ptr<ak::Object> t_current_source;
// The system holds the session while it runs.
thread_local std::weak_ptr<ak::NSDraggingSession> t_current_session;

std::shared_ptr<ak::Class> g_source_class;

Source* source_of(ak::Object& self) {
  return dynamic_cast<Source*>(&self);
}

void session_ended(Source& source, uint64_t operation) {
  restore_drop_types(std::exchange(source.suspended, {}));
  if (auto done = std::exchange(source.callback, std::nullopt)) (*done)(outcome_of(operation));
}

void report(OutcomeHandler& done, Outcome outcome) {
  if (done) done(outcome);
}

std::optional<ak::NSEvent> mouse_event(const ak::NSView& view) {
  const std::optional<ak::NSEvent> current = ak::NSApplication::shared().current_event();
  if (current && (current->type == ak::EventType::LeftMouseDown ||
                  current->type == ak::EventType::LeftMouseDragged))
    return current;
  const ak::NSWindow* window = view.window();
  if (!(ak::pressed_mouse_buttons() & 1) || !window) return std::nullopt;
  return ak::mouse_event(ak::EventType::LeftMouseDragged,
                         window->mouse_location_outside_of_event_stream(), 0,
                         current ? current->timestamp : 0, window->window_number);
}

}  // namespace

Outcome outcome_of(uint64_t operation) {
  if (operation & ak::kDragOperationCopy) return Outcome::Copied;
  if (operation & (ak::kDragOperationGeneric | ak::kDragOperationMove | ak::kDragOperationDelete))
    return Outcome::Moved;
  if (operation & ak::kDragOperationLink) return Outcome::Linked;
  return Outcome::Cancelled;
}

void register_source_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::shared_ptr<ak::Class> cls =
        ak::objc::allocate_class_pair(ak::objc::ns_object(), kSourceClass);
    if (!cls) {
      g_source_class = ak::objc::get_class(kSourceClass);
      return;
    }
    ak::objc::class_add_method(*cls, ak::kSourceMaskSelector,
                               [](ak::Object& self, std::vector<std::any> args) -> std::any {
                                 const Source* s = source_of(self);
                                 const auto* context =
                                     args.size() > 1 ? std::any_cast<ak::DraggingContext>(&args[1])
                                                     : nullptr;
                                 if (!s || !context) return uint64_t{0};
                                 return source_operation_mask(*context, s->mask);
                               });
    ak::objc::class_add_method(*cls, ak::kSourceEndedSelector,
                               [](ak::Object& self, std::vector<std::any> args) -> std::any {
                                 Source* s = source_of(self);
                                 const auto* op =
                                     args.size() > 2 ? std::any_cast<uint64_t>(&args[2]) : nullptr;
                                 if (s) session_ended(*s, op ? *op : 0);
                                 return {};
                               });
    ak::objc::class_add_method(*cls, ak::kSourceIgnoreModifiersSelector,
                               [](ak::Object& self, std::vector<std::any>) -> std::any {
                                 const Source* s = source_of(self);
                                 return s ? ignore_modifier_keys(s->mask) : true;
                               });
    ak::objc::register_class_pair(cls);
    g_source_class = cls;
  });
}

std::optional<Suspended> suspend_drop_types(ak::NSWindow& window) {
  std::vector<std::string> types = window.answers_dragged_types
                                       ? window.dragged_types
                                       : std::vector<std::string>{ak::kFilenamesPboardType};
  if (types.empty()) return std::nullopt;
  window.unregister_dragged_types();
  return Suspended{&window, std::move(types)};
}

void restore_drop_types(std::vector<Suspended> pairs) {
  const std::vector<ak::NSWindow*> open = ak::application_windows();
  for (auto& [window, types] : pairs)
    if (std::find(open.begin(), open.end(), window) != open.end())
      window->register_for_dragged_types(types);
}

void start_session(const os::window::Window& window, runtime::host::drag_out::Request request,
                   std::optional<element::DragImage> image, OutcomeHandler done) {
  t_current_source.reset();
  t_current_session.reset();
  if (!os::dispatch::is_main()) return report(done, Outcome::Cancelled);
  // The window that holds the window's view: a panel's, once the view moved into one.
  const std::shared_ptr<ak::NSWindow> ns = macos::appkit_window(window);
  if (!ns || !ns->content_view) return report(done, Outcome::Cancelled);
  const ak::NSView& view = *ns->content_view;
  const std::optional<ak::NSEvent> event = mouse_event(view);
  if (!event) return report(done, Outcome::Cancelled);

  // The drag image and the frame each item is drawn in, in the view's coordinates.
  const element::DragItem& item = request.item;
  std::shared_ptr<ak::ImageObject> picture =
      image && !image->bytes.empty() ? ak::image_with_data(image->bytes) : nullptr;
  ak::DragRect frame;
  if (picture) {
    double w = image->size ? (*image->size)[0] : picture->width;
    double h = image->size ? (*image->size)[1] : picture->height;
    using P = element::DragImage::Placement;
    if (image->placement == P::Origin) {
      frame.x = image->origin[0];
      frame.y = image->origin[1];
    } else if (image->placement == P::Frame) {
      frame.x = request.box_origin[0];
      frame.y = request.box_origin[1];
      w = std::max(image->size ? w : double(request.box_size[0]), 1.0);
      h = std::max(image->size ? h : double(request.box_size[1]), 1.0);
    } else {
      frame.x = request.press[0] - w / 2;
      frame.y = request.press[1] - h / 2;
    }
    frame.width = w;
    frame.height = h;
    picture->set_size(w, h);
  } else if (!item.files.empty()) {
    picture = ak::image_for_file(item.files.front());
    if (picture) picture->set_size(64, 64);
    frame = {request.press[0] - 32.0, request.press[1] - 32.0, 64, 64};
  } else {
    frame = {request.visible_origin[0], request.visible_origin[1],
             std::max(double(request.visible_size[0]), 1.0),
             std::max(double(request.visible_size[1]), 1.0)};
  }

  // Pasteboard items: one per file, the image data and the text on the first.
  std::vector<std::shared_ptr<ak::PasteboardWriter>> writers;
  for (const std::string& file : item.files) {
    const std::optional<std::string> url = ak::pasteboard::file_url_string(file);
    if (!url) continue;
    auto w = std::make_shared<ak::PasteboardWriter>();
    w->item.set_string(*url, kTypeFileUrl);
    w->item.set_string(*url, kTypeUrl);
    if (!item.text) w->item.set_string(file, kTypeString);
    writers.push_back(std::move(w));
  }
  if (item.png || item.text) {
    if (writers.empty()) writers.push_back(std::make_shared<ak::PasteboardWriter>());
    ak::PasteboardWriter& first = *writers.front();
    if (item.png)
      first.item.set_data(
          std::string_view(reinterpret_cast<const char*>(item.png->data()), item.png->size()),
          kTypePng);
    if (item.text) first.item.set_string(*item.text, kTypeString);
  }
  if (writers.empty()) return report(done, Outcome::Cancelled);
  std::vector<ak::NSDraggingItem> dragging;
  append_dragging_items({writers.begin(), writers.end()}, picture, frame, 0, dragging);

  register_source_class();
  if (!g_source_class) return report(done, Outcome::Cancelled);
  auto source = std::make_shared<Source>(g_source_class);
  uint64_t mask = 0;
  if (item.operations & element::kDragCopy) mask |= ak::kDragOperationCopy;
  if (item.operations & element::kDragMove) mask |= ak::kDragOperationMove;
  if (item.operations & element::kDragLink) mask |= ak::kDragOperationLink;
  // The application's own windows that take file drags let this drag pass while it lasts.
  std::vector<Suspended> suspended;
  for (ak::NSWindow* w : ak::application_windows())
    if (w && w->delegate && w->delegate->responds_to("draggingEntered:"))
      if (auto pair = suspend_drop_types(*w)) suspended.push_back(std::move(*pair));
  source->suspended = std::move(suspended);
  source->callback = std::move(done);
  source->mask = mask;
  source->set_up = true;
  t_current_source = source;

  const std::shared_ptr<ak::NSDraggingSession> session =
      ak::begin_dragging_session(view, std::move(dragging), *event, source);
  session->animates_to_starting_positions_on_cancel_or_fail = true;
  session->dragging_formation = ak::kDraggingFormationNone;
  t_current_session = session;
}

bool session_running() {
  return !t_current_session.expired();
}

uint64_t source_operation_mask(ak::DraggingContext context, uint64_t kept_mask) {
  return context == ak::DraggingContext::WithinApplication ? 0 : kept_mask;
}

bool ignore_modifier_keys(uint64_t kept_mask) {
  return std::popcount(kept_mask) <= 1;
}

void append_dragging_items(const std::vector<std::shared_ptr<ak::Object>>& writers,
                           const std::shared_ptr<ak::Object>& image, ak::DragRect frame,
                           size_t first_index, std::vector<ak::NSDraggingItem>& items) {
  for (size_t i = 0; i < writers.size(); ++i) {
    const double offset = 3.0 * double(std::min<size_t>(first_index + i, 4));
    ak::NSDraggingItem item(writers[i]);
    item.set_dragging_frame({frame.x + offset, frame.y + offset, frame.width, frame.height}, image);
    items.push_back(std::move(item));
  }
}

}  // namespace quon::platform::drag_out
