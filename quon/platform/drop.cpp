// The drop receiver of windows: its callbacks, step queue, names and folders.
#include "quon/platform/drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <any>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/file.h"
#include "os/appkit/dragging_info.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/temp_dir.h"
#include "quon/clipboard/macos.h"
#include "quon/platform/drag_items.h"
#include "quon/platform/main_queue.h"

namespace quon::platform::drop {

namespace {

namespace ak = os::appkit;

constexpr std::string_view kPrefix = "QuonDrops_";

struct Dest {
  std::vector<Step> steps;
  bool hovering = false;
};

// The views' drop states, used on the main thread only.
std::unordered_map<const void*, Dest>& dests() {
  thread_local std::unordered_map<const void*, Dest> map;
  return map;
}

std::pair<float, float> location(const ak::NSView& view, const ak::DraggingInfo& info) {
  ak::Point p = view.convert_point_from_window(info.location);
  if (!view.flipped) p.y = view.bounds().height - p.y;
  return {float(p.x), float(p.y)};
}

std::vector<std::pair<DragItem, const ak::DraggingItem*>> read_entries(
    const ak::DraggingInfo& info) {
  std::vector<std::pair<DragItem, const ak::DraggingItem*>> out;
  for (const ak::DraggingItem& item : info.items)
    if (std::optional<DragItem> entry = read_file_urls(item)) out.emplace_back(*entry, &item);
  return out;
}

const ak::DraggingInfo* info_of(const std::vector<std::any>& args) {
  if (args.empty()) return nullptr;
  const auto* p = std::any_cast<const ak::DraggingInfo*>(&args[0]);
  return p ? *p : nullptr;
}

uint64_t on_drag_update(ak::NSView& view, const ak::DraggingInfo& info) {
  const uint64_t mask = info.source_operation_mask;
  const uint64_t op = mask & 1 ? 1 : mask & 4 ? 4 : 0;
  Dest& d = dests()[&view];
  const auto [x, y] = location(view, info);
  if (op == 0) {
    if (d.hovering) queue(&view, {Step::Kind::Leave, 0, 0, {}});
    return 0;
  }
  if (d.hovering) {
    queue(&view, {Step::Kind::Move, x, y, {}});
    return op;
  }
  const auto entries = read_entries(info);
  if (entries.empty()) return 0;
  Step enter{Step::Kind::Enter, x, y, {}};
  for (const auto& [entry, item] : entries)
    enter.paths.push_back(entry.kind == DragItem::Kind::File ? entry.text : item_label(entry));
  queue(&view, std::move(enter));
  return op;
}

// What the promised files of one drop share until the last of them is reported.
struct Awaited {
  std::mutex mutex;
  uint64_t remaining = 0;
  std::vector<std::string> paths;
};

bool on_perform(ak::NSView& view, const ak::DraggingInfo& info) {
  const auto [x, y] = location(view, info);
  std::vector<std::string> paths;
  std::optional<std::filesystem::path> folder;
  bool promised = false;
  for (const auto& [entry, item] : read_entries(info)) {
    if (entry.kind == DragItem::Kind::File) {
      paths.push_back(entry.text);
    } else if (entry.kind == DragItem::Kind::PromisedFile) {
      promised = true;
    } else if (entry.kind == DragItem::Kind::Image) {
      if (!folder) folder = drop_folder();
      if (!folder) continue;
      std::optional<std::vector<uint8_t>> bytes = item->data_for_type(entry.type);
      if (!bytes) continue;
      if (entry.type == "public.tiff") {
        const auto png = clipboard::macos::tiff_to_png(*bytes);
        if (!png || !png->png) continue;
        bytes = *png->png;
      }
      const std::string stem = file_stem(item->string_for_type("public.url"));
      if (auto path = write_dropped(*folder, stem, entry.extension.value_or(""), *bytes))
        paths.push_back(std::move(*path));
    }
  }
  const auto finish = [&, x = x, y = y] {
    if (paths.empty()) {
      queue(&view, {Step::Kind::Leave, 0, 0, {}});
      return false;
    }
    queue(&view, {Step::Kind::Drop, x, y, std::move(paths)});
    return true;
  };
  if (!promised) return finish();
  if (!folder) folder = drop_folder();
  uint64_t expected = 0;
  for (const ak::FilePromiseReceiver& r : info.promises)
    expected += std::max<uint64_t>(1, r.file_types.size());
  if (!folder || info.promises.empty() || expected == 0) return finish();
  // The drag is over: a later one enters afresh even when fewer files arrive than promised.
  dests()[&view].hovering = false;
  auto awaited = std::make_shared<Awaited>();
  awaited->remaining = expected;
  awaited->paths = std::move(paths);
  const void* key = &view;
  for (const ak::FilePromiseReceiver& r : info.promises) {
    ak::receive_promised_files(r, folder->string(),
                               [awaited, key, x = x, y = y](std::optional<std::string> url,
                                                            std::optional<std::string> error) {
                                 std::vector<std::string> got;
                                 {
                                   std::lock_guard lock(awaited->mutex);
                                   if (awaited->remaining > 0) --awaited->remaining;
                                   if (url && !error) awaited->paths.push_back(std::move(*url));
                                   if (awaited->remaining > 0) return;
                                   got = std::move(awaited->paths);
                                 }
                                 main_queue::on_main([key, x, y, got = std::move(got)]() mutable {
                                   if (got.empty())
                                     queue(key, {Step::Kind::Leave, 0, 0, {}});
                                   else
                                     queue(key, {Step::Kind::Drop, x, y, std::move(got)});
                                 });
                               });
  }
  return true;
}

ak::NSView* view_of(ak::Object& self) {
  return dynamic_cast<ak::NSView*>(&self);
}

// The subclass of the view's class that takes drops, made once per class.
std::shared_ptr<ak::Class> drops_class(const std::shared_ptr<ak::Class>& base) {
  const std::string name = std::string(kPrefix) + base->name;
  if (auto found = ak::objc::get_class(name)) return found;
  auto cls = ak::objc::allocate_class_pair(base, name);
  if (!cls) return ak::objc::get_class(name);
  const auto update = [](ak::Object& self, std::vector<std::any> args) -> std::any {
    ak::NSView* view = view_of(self);
    const ak::DraggingInfo* info = info_of(args);
    return view && info ? on_drag_update(*view, *info) : uint64_t{0};
  };
  ak::objc::class_add_method(*cls, "draggingEntered:", update);
  ak::objc::class_add_method(*cls, "draggingUpdated:", update);
  ak::objc::class_add_method(
      *cls, "draggingExited:", [](ak::Object& self, std::vector<std::any>) -> std::any {
        auto it = dests().find(view_of(self));
        if (it != dests().end() && it->second.hovering)
          queue(it->first, {Step::Kind::Leave, 0, 0, {}});
        return {};
      });
  ak::objc::class_add_method(
      *cls, "prepareForDragOperation:", [](ak::Object& self, std::vector<std::any>) -> std::any {
        auto it = dests().find(view_of(self));
        return it != dests().end() && it->second.hovering;
      });
  ak::objc::class_add_method(
      *cls, "performDragOperation:", [](ak::Object& self, std::vector<std::any> args) -> std::any {
        ak::NSView* view = view_of(self);
        const ak::DraggingInfo* info = info_of(args);
        return view && info && on_perform(*view, *info);
      });
  ak::objc::register_class_pair(cls);
  return cls;
}

}  // namespace

void queue(const void* view, Step step) {
  Dest& d = dests()[view];
  if (step.kind == Step::Kind::Move && !d.steps.empty() && d.steps.back().kind == Step::Kind::Move)
    d.steps.pop_back();
  d.hovering = step.kind == Step::Kind::Enter || step.kind == Step::Kind::Move;
  d.steps.push_back(std::move(step));
}

void install(const os::window::Window& window) {
  const std::shared_ptr<ak::NSWindow> ns = window.ns_window();
  if (!ns || !ns->content_view) return;
  ak::NSView& view = *ns->content_view;
  dests().erase(&view);  // a view made where an earlier one was starts afresh
  const std::shared_ptr<ak::Class>& cls = view.object_class();
  if (!cls) return;
  if (!cls->name.starts_with(kPrefix)) {
    std::shared_ptr<ak::Class> sub = drops_class(cls);
    if (!sub) return;
    view.set_class(std::move(sub));
  }
  std::vector<std::string> types{
      "public.file-url",    "NSFilenamesPboardType", "public.png",  "public.jpeg",
      "com.compuserve.gif", "org.webmproject.webp",  "public.heic", "public.tiff"};
  for (const std::string& t : ak::promise_readable_types())
    types.push_back(t);
  view.register_for_dragged_types(types);
}

std::vector<Step> take(const os::window::Window& window) {
  const std::shared_ptr<ak::NSWindow> ns = window.ns_window();
  if (!ns || !ns->content_view) return {};
  return take_view(*ns->content_view);
}

std::vector<Step> take_view(const ak::NSView& view) {
  auto it = dests().find(&view);
  if (it == dests().end()) return {};
  return std::exchange(it->second.steps, {});
}

std::string file_stem(std::optional<std::string_view> url) {
  constexpr std::string_view kFallback = "Image";
  if (!url) return std::string(kFallback);
  const size_t scheme = url->find("://");
  if (scheme == std::string_view::npos) return std::string(kFallback);
  std::string_view rest = url->substr(scheme + 3);
  rest = rest.substr(0, std::min(rest.find('#'), rest.find('?')));
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(kFallback);
  std::string_view path = rest.substr(slash);
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  std::string_view segment = path.substr(path.rfind('/') + 1);
  if (const size_t dot = segment.rfind('.'); dot != std::string_view::npos)
    segment = segment.substr(0, dot);
  std::string stem;
  for (const char c : segment)
    if (c != '\0' && c != ':' && c != '\\') stem.push_back(c);
  // At most 80 characters, not cutting one in two.
  size_t count = 0, end = 0;
  while (end < stem.size() && count < 80) {
    ++end;
    while (end < stem.size() && (uint8_t(stem[end]) & 0xC0) == 0x80)
      ++end;
    ++count;
  }
  stem.resize(end);
  if (stem.empty() || stem.front() == '.') return std::string(kFallback);
  return stem;
}

std::optional<std::filesystem::path> drop_folder() {
  static std::atomic<uint64_t> sequence{0};
  const auto user = os::user_temp_dir();
  if (!user) return std::nullopt;
  const std::filesystem::path root = *user / "quon-drops";
  if (!base::ensure_private_dir(root)) return std::nullopt;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  const std::filesystem::path dir =
      root / fmt::format("{}-{}-{}", ::getpid(), ms, sequence.fetch_add(1) + 1);
  // A folder that already exists (made by anyone) is not this drop's.
  if (::mkdir(dir.c_str(), 0700) != 0) return std::nullopt;
  if (!base::ensure_private_dir(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> write_dropped(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view ext, std::span<const uint8_t> bytes) {
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (uint32_t n = 1; n < 10000; ++n) {
    const std::string name =
        n == 1 ? fmt::format("{}.{}", stem, ext) : fmt::format("{} {}.{}", stem, n, ext);
    const std::filesystem::path path = folder / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    if (base::write_new_file(path, contents)) return path.string();
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // failed for another reason
  }
  return std::nullopt;
}

}  // namespace quon::platform::drop
