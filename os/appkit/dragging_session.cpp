// Dragging sessions, their writers and images, and the simulated receiving application.
#include "os/appkit/dragging_session.h"

#include <mutex>

#include "os/appkit/bitmap_image_rep.h"

namespace os::appkit {

namespace {

std::shared_ptr<Class> class_named(const char* name) {
  if (auto c = objc::get_class(name)) return c;
  auto c = std::make_shared<Class>();
  c->name = name;
  c->superclass = objc::ns_object();
  c->registered = true;
  return c;
}

struct Dragging {
  std::mutex mutex;
  std::shared_ptr<NSDraggingSession> session;
  uint64_t begun = 0;
};

Dragging& drags() {
  static Dragging* d = new Dragging;
  return *d;
}

std::shared_ptr<NSDraggingSession> current() {
  std::lock_guard lock(drags().mutex);
  return drags().session;
}

}  // namespace

PasteboardWriter::PasteboardWriter() : Object(class_named("NSPasteboardItem")) {}

ImageObject::ImageObject() : Object(class_named("NSImage")) {}

std::shared_ptr<ImageObject> image_with_data(std::span<const uint8_t> data) {
  const std::optional<BitmapImageRep> rep = BitmapImageRep::image_rep_with_data(data);
  if (!rep || rep->pixels_wide() == 0 || rep->pixels_high() == 0) return nullptr;
  auto image = std::make_shared<ImageObject>();
  image->pixels_wide = uint32_t(rep->pixels_wide());
  image->pixels_high = uint32_t(rep->pixels_high());
  image->set_size(double(rep->pixels_wide()), double(rep->pixels_high()));
  image->rgba = rep->rgba();
  return image;
}

std::shared_ptr<ImageObject> image_for_file(std::string_view path) {
  const std::optional<NSImage> icon = icon_for_file(path);
  if (!icon) return nullptr;
  auto image = std::make_shared<ImageObject>();
  image->icon = *icon;
  image->set_size(32, 32);
  return image;
}

std::shared_ptr<NSDraggingSession> begin_dragging_session(const NSView& view,
                                                          std::vector<NSDraggingItem> items,
                                                          const NSEvent& event,
                                                          std::shared_ptr<Object> source) {
  auto session = std::make_shared<NSDraggingSession>();
  session->items = std::move(items);
  session->event = event;
  session->source = std::move(source);
  session->window_number = view.window() ? view.window()->window_number : 0;
  std::shared_ptr<NSDraggingSession> earlier;
  {
    std::lock_guard lock(drags().mutex);
    earlier = std::exchange(drags().session, session);
    ++drags().begun;
  }
  return session;  // `earlier` is let go of outside the lock
}

NSEvent mouse_event(EventType type, Point location, uint64_t modifier_flags, double timestamp,
                    uint32_t window_number) {
  NSEvent e;
  e.type = type;
  e.location_x = location.x;
  e.location_y = location.y;
  e.modifier_flags = modifier_flags;
  e.timestamp = timestamp;
  e.window_number = window_number;
  return e;
}

namespace sim::dragging {

std::shared_ptr<NSDraggingSession> session() {
  return current();
}

uint64_t sessions_begun() {
  std::lock_guard lock(drags().mutex);
  return drags().begun;
}

std::optional<uint64_t> source_operation_mask(DraggingContext context) {
  const auto s = current();
  if (!s || !s->source) return std::nullopt;
  std::any answer = s->source->send(kSourceMaskSelector, {s.get(), context});
  if (const auto* mask = std::any_cast<uint64_t>(&answer)) return *mask;
  return std::nullopt;
}

std::optional<bool> ignores_modifier_keys() {
  const auto s = current();
  if (!s || !s->source) return std::nullopt;
  std::any answer = s->source->send(kSourceIgnoreModifiersSelector, {s.get()});
  if (const auto* yes = std::any_cast<bool>(&answer)) return *yes;
  return std::nullopt;
}

bool end(uint64_t operation, Point at) {
  const auto s = current();
  if (!s) return false;
  if (s->source) s->source->send(kSourceEndedSelector, {s.get(), at, operation});
  abandon();
  return true;
}

void abandon() {
  // Released after the lock: the source's dealloc may start another drag.
  std::shared_ptr<NSDraggingSession> gone;
  std::lock_guard lock(drags().mutex);
  gone.swap(drags().session);
}

void reset() {
  abandon();
  std::lock_guard lock(drags().mutex);
  drags().begun = 0;
}

}  // namespace sim::dragging

}  // namespace os::appkit
