// The Metal layer, its drawables and transactions.
#include "os/quartzcore/quartzcore.h"

#include <chrono>

namespace os::quartzcore {
namespace {

struct Transactions {
  int depth = 0;
  bool actions_disabled = false;
  std::vector<std::shared_ptr<MetalDrawable>> presents;
};

thread_local Transactions t_transactions;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Drawables.

void MetalDrawable::present() {
  auto layer = layer_.lock();
  {
    std::lock_guard lock(mutex_);
    if (presented_) return;
    presented_ = true;
  }
  if (!layer) return;
  if (layer->presents_with_transaction && t_transactions.depth > 0) {
    t_transactions.presents.push_back(shared_from_this());
    return;
  }
  layer->show(*this);
}

void MetalDrawable::add_presented_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

double MetalDrawable::presented_time() const {
  std::lock_guard lock(mutex_);
  return time_;
}

void MetalDrawable::shown(double time) {
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    time_ = time;
    handlers.swap(handlers_);
  }
  for (auto& h : handlers)
    h(*this);
}

MetalDrawable::~MetalDrawable() {
  auto layer = layer_.lock();
  if (layer && texture_.use_count() == 1) layer->recycle(std::move(texture_), device_);
  if (presented_) return;
  for (auto& h : handlers_)
    h(*this);
  if (layer) layer->release(*this);
}

// The layer.

bool MetalLayer::Class::is_kind_of(const Class& other) const {
  for (const Class* c = this; c; c = c->superclass.get())
    if (c == &other) return true;
  return false;
}

const std::shared_ptr<const MetalLayer::Class>& MetalLayer::metal_layer_class() {
  static const std::shared_ptr<const Class> cls =
      std::make_shared<const Class>(Class{"CAMetalLayer", nullptr, {}});
  return cls;
}

std::shared_ptr<MetalLayer> MetalLayer::create() {
  auto layer = std::shared_ptr<MetalLayer>(new MetalLayer());
  layer->class_ = metal_layer_class();
  return layer;
}

std::shared_ptr<const MetalLayer::Class> MetalLayer::object_class() const {
  std::lock_guard lock(mutex_);
  return class_;
}

void MetalLayer::set_class(std::shared_ptr<const Class> cls) {
  std::lock_guard lock(mutex_);
  class_ = std::move(cls);
}

std::shared_ptr<MetalDrawable> MetalLayer::next_drawable() {
  return send_next_drawable(object_class().get());
}

std::shared_ptr<MetalDrawable> MetalLayer::send_next_drawable(const Class* cls) {
  for (const Class* c = cls; c; c = c->superclass.get())
    if (c->next_drawable) return c->next_drawable(*this, *c);
  return base_next_drawable();
}

double MetalLayer::media_time() const {
  std::lock_guard lock(mutex_);
  return clock_ ? clock_() : steady_seconds();
}

std::shared_ptr<MetalDrawable> MetalLayer::base_next_drawable() {
  std::unique_lock lock(mutex_);
  if (fail_drawables_ > 0) {
    --fail_drawables_;
    return nullptr;
  }
  if (!device || drawable_size.width < 1 || drawable_size.height < 1) return nullptr;
  auto free = [&] { return in_use_ < std::max(maximum_drawable_count, 2u); };
  if (allows_next_drawable_timeout) {
    if (!freed_.wait_for(lock, next_drawable_timeout, free)) return nullptr;
  } else {
    freed_.wait(lock, free);
  }
  metal::TextureDescriptor desc;
  desc.pixel_format = pixel_format;
  desc.width = static_cast<uint32_t>(drawable_size.width);
  desc.height = static_cast<uint32_t>(drawable_size.height);
  desc.usage =
      metal::kTextureUsageRenderTarget | (framebuffer_only ? 0 : metal::kTextureUsageShaderRead);
  // Drawables come from a small pool, as on the platform: a dropped drawable's texture serves
  // again while the size and format stay; its old pixels stay too, as a render pass clears them.
  std::shared_ptr<metal::Texture> texture;
  while (!spare_.empty() && !texture) {
    auto [made_by, t] = std::move(spare_.back());
    spare_.pop_back();
    if (made_by == device.get() && t->pixel_format() == desc.pixel_format &&
        t->width() == desc.width && t->height() == desc.height && t->usage() == desc.usage)
      texture = std::move(t);
  }
  if (!texture) texture = device->new_texture(desc);
  if (!texture) return nullptr;
  ++in_use_;
  return std::shared_ptr<MetalDrawable>(
      new MetalDrawable(weak_from_this(), std::move(texture), device.get()));
}

void MetalLayer::fail_next_drawable() {
  std::lock_guard lock(mutex_);
  ++fail_drawables_;
}

void MetalLayer::show(MetalDrawable& drawable) {
  std::shared_ptr<MetalDrawable> previous;
  double time;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(on_screen_);
    on_screen_ = drawable.shared_from_this();
    if (previous) --in_use_;
    ++presented_;
    time = clock_ ? clock_() : steady_seconds();
  }
  freed_.notify_all();
  drawable.shown(time);
}

void MetalLayer::recycle(std::shared_ptr<metal::Texture> texture, const metal::Device* device) {
  std::lock_guard lock(mutex_);
  if (spare_.size() < maximum_drawable_count) spare_.emplace_back(device, std::move(texture));
}

void MetalLayer::release(const MetalDrawable&) {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  freed_.notify_all();
}

std::shared_ptr<metal::Texture> MetalLayer::contents() const {
  std::lock_guard lock(mutex_);
  return on_screen_ ? on_screen_->texture() : nullptr;
}

uint64_t MetalLayer::presented_count() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

void MetalLayer::set_clock(std::function<double()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// Transactions.

namespace transaction {

void begin() {
  ++t_transactions.depth;
}

void flush() {
  auto presents = std::move(t_transactions.presents);
  t_transactions.presents.clear();
  for (auto& d : presents)
    if (auto layer = d->layer_.lock()) layer->show(*d);
}

void commit() {
  if (t_transactions.depth > 0 && --t_transactions.depth > 0) return;
  t_transactions.actions_disabled = false;
  flush();
}

void set_disable_actions(bool disabled) {
  if (t_transactions.depth > 0) t_transactions.actions_disabled = disabled;
}

bool actions_disabled() {
  return t_transactions.actions_disabled;
}

int depth() {
  return t_transactions.depth;
}

}  // namespace transaction

}  // namespace os::quartzcore
