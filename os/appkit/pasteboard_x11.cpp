// The CLIPBOARD selection as the general pasteboard. One connection of its own and one thread
// that serves the selection and takes the owners' answers; callers on other threads ask and wait
// for the answer under the connection's lock.
#include "os/appkit/pasteboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/no_destructor.h"
#include "os/appkit/bitmap_image_rep.h"

namespace os::appkit::pasteboard::x11 {
namespace {

using namespace std::chrono_literals;

// How long an owner has to answer a request.
constexpr auto kAnswerTimeout = 2s;

// Pasteboard types and the X targets that carry them; the first target of a type is the one
// read, every one is offered.
constexpr std::pair<std::string_view, std::string_view> kTargets[] = {
    {kTypeString, "UTF8_STRING"},
    {kTypeString, "text/plain;charset=utf-8"},
    {kTypeString, "STRING"},
    {kTypeString, "TEXT"},
    {kTypeString, "text/plain"},
    {kTypeHTML, "text/html"},
    {kTypeRTF, "text/rtf"},
    {kTypePNG, "image/png"},
    {kTypeTIFF, "image/tiff"},
    {kTypeFileURL, "text/uri-list"},
    // The hint clipboard managers of X11 desktops read to leave a secret out of their history.
    {kConcealedType, "x-kde-passwordManagerHint"},
};

std::optional<std::string> encode_png(const Image& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (size_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.bytes.data() + y * image.width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<Image> decode_png(std::string_view bytes) {
  auto rep = BitmapImageRep::image_rep_with_data(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!rep) return std::nullopt;
  return Image{rep->pixels_wide(), rep->pixels_high(), rep->rgba()};
}

// Latin-1 (the STRING target) as UTF-8.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// An item's representation in a pasteboard type, images as PNG.
std::optional<std::string> representation(const Item& item, std::string_view type) {
  if (const auto* image = std::get_if<Image>(&item))
    return type == kTypePNG ? encode_png(*image) : std::nullopt;
  return data_of(item, type);
}

struct Clipboard {
  std::mutex mutex;
  std::condition_variable answered;
  Display* display = nullptr;
  Window window = None;
  Atom clipboard = None, targets = None, property = None, incr = None, atom_pair = None;
  std::map<std::string, Atom, std::less<>> atoms;
  int fixes_event = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  bool stop = false;
  bool owned = false;
  std::vector<Item> ours;
  int64_t changes = 0;
  // The answer to the request in flight: none yet; then the bytes, or none when refused.
  std::optional<std::optional<std::string>> answer;
  Atom answer_type = None;
  std::mutex requests;  // one request in flight at a time
};

Clipboard& clipboard() {
  static base::NoDestructor<Clipboard> c;
  return *c;
}

Atom atom(Clipboard& c, std::string_view name) {
  if (auto it = c.atoms.find(name); it != c.atoms.end()) return it->second;
  const Atom a = XInternAtom(c.display, std::string(name).c_str(), False);
  c.atoms.emplace(std::string(name), a);
  return a;
}

void poke(Clipboard& c) {
  const char byte = 1;
  (void)!::write(c.wake[1], &byte, 1);
}

// The most bytes one property change can carry.
size_t max_bytes(Clipboard& c) {
  long units = XExtendedMaxRequestSize(c.display);
  if (units == 0) units = XMaxRequestSize(c.display);
  return size_t(units) * 4 - 1024;
}

// Answers a client's request for the content in one target (lock held).
void serve(Clipboard& c, const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  const Atom property = request.property != None ? request.property : request.target;
  reply.property = None;
  if (c.owned && request.selection == c.clipboard) {
    if (request.target == c.targets) {
      std::vector<Atom> offered{c.targets};
      for (const auto& [type, target] : kTargets)
        if (!c.ours.empty() && representation(c.ours.front(), type))
          offered.push_back(atom(c, target));
      XChangeProperty(c.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
      reply.property = property;
    } else {
      for (const auto& [type, target] : kTargets) {
        if (c.ours.empty() || atom(c, target) != request.target) continue;
        std::optional<std::string> bytes = representation(c.ours.front(), type);
        // Content past one request's size would need the incremental protocol; it is refused.
        if (!bytes || bytes->size() > max_bytes(c)) break;
        const Atom format = target == "STRING" ? XA_STRING : request.target;
        XChangeProperty(c.display, request.requestor, property, format, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes->data()), int(bytes->size()));
        reply.property = property;
        break;
      }
    }
  }
  XSendEvent(c.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Reads the owner's answer from the window's property (lock held).
void take_answer(Clipboard& c, const XSelectionEvent& event) {
  std::optional<std::string> bytes;
  Atom type = None;
  if (event.property != None) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c.display, c.window, event.property, 0, 0x1fffffff, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        type != c.incr) {
      const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
      if (data) bytes = std::string(reinterpret_cast<char*>(data), count * unit);
    }
    if (data) XFree(data);
  }
  c.answer = std::move(bytes);
  c.answer_type = type;
  c.answered.notify_all();
}

void handle(Clipboard& c, XEvent& event) {
  if (event.type == c.fixes_event + XFixesSelectionNotify) {
    const auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
    if (notify.owner != c.window) {
      c.owned = false;
      c.ours.clear();
      ++c.changes;
    }
    return;
  }
  switch (event.type) {
    case SelectionRequest:
      serve(c, event.xselectionrequest);
      break;
    case SelectionClear:
      c.owned = false;
      c.ours.clear();
      break;
    case SelectionNotify:
      take_answer(c, event.xselection);
      break;
    default:
      break;
  }
}

void run(Clipboard& c) {
  for (;;) {
    {
      std::lock_guard lock(c.mutex);
      if (c.stop) return;
      while (XPending(c.display)) {
        XEvent event;
        XNextEvent(c.display, &event);
        handle(c, event);
      }
      XFlush(c.display);
    }
    pollfd fds[2] = {{ConnectionNumber(c.display), POLLIN, 0}, {c.wake[0], POLLIN, 0}};
    if (::poll(fds, 2, 250) > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(c.wake[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

// Asks the owner for the content in a target and waits for the answer.
std::optional<std::string> request(Clipboard& c, std::unique_lock<std::mutex>& lock,
                                   std::string_view target, Atom* type = nullptr) {
  c.answer.reset();
  XConvertSelection(c.display, c.clipboard, atom(c, target), c.property, c.window, CurrentTime);
  XFlush(c.display);
  poke(c);
  if (!c.answered.wait_for(lock, kAnswerTimeout, [&] { return c.answer.has_value(); }))
    return std::nullopt;
  if (type) *type = c.answer_type;
  return std::move(*c.answer);
}

// Whether another client owns the selection (lock held).
bool foreign_owner(Clipboard& c) {
  return !c.owned && XGetSelectionOwner(c.display, c.clipboard) != None;
}

}  // namespace

std::expected<void, std::string> attach(const std::string& display_name) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (c.display) return {};
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::unexpected("cannot open the X display \"" + display_name + "\"");
  int error = 0;
  if (!XFixesQueryExtension(display, &c.fixes_event, &error)) {
    XCloseDisplay(display);
    return std::unexpected("the X server has no XFixes extension");
  }
  if (::pipe2(c.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(display);
    return std::unexpected("no pipe for the clipboard thread");
  }
  c.display = display;
  c.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  c.clipboard = atom(c, "CLIPBOARD");
  c.targets = atom(c, "TARGETS");
  c.property = atom(c, "VORLANE_CLIPBOARD");
  c.incr = atom(c, "INCR");
  for (const auto& [type, target] : kTargets)
    (void)atom(c, target);
  XFixesSelectSelectionInput(display, c.window, c.clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XFlush(display);
  c.stop = false;
  c.thread = std::thread([&c] { run(c); });
  return {};
}

void detach() {
  Clipboard& c = clipboard();
  {
    std::lock_guard lock(c.mutex);
    if (!c.display) return;
    c.stop = true;
    poke(c);
  }
  c.thread.join();
  std::lock_guard lock(c.mutex);
  XDestroyWindow(c.display, c.window);
  XCloseDisplay(c.display);
  c.display = nullptr;
  ::close(c.wake[0]);
  ::close(c.wake[1]);
  c.owned = false;
  c.ours.clear();
  c.atoms.clear();
}

bool attached() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  return c.display != nullptr;
}

std::vector<Item> items() {
  Clipboard& c = clipboard();
  std::lock_guard one(c.requests);
  std::unique_lock lock(c.mutex);
  if (!c.display) return {};
  if (c.owned) return c.ours;
  if (!foreign_owner(c)) return {};
  Atom type = None;
  std::optional<std::string> list = request(c, lock, "TARGETS", &type);
  if (!list || type != XA_ATOM) return {};
  std::vector<Atom> offered(list->size() / sizeof(Atom));
  std::memcpy(offered.data(), list->data(), offered.size() * sizeof(Atom));
  Typed typed;
  for (const auto& [kind, target] : kTargets) {
    if (typed.find(kind)) continue;
    if (std::find(offered.begin(), offered.end(), atom(c, target)) == offered.end()) continue;
    std::optional<std::string> bytes = request(c, lock, target);
    if (!bytes) continue;
    typed.representations.push_back(
        {std::string(kind), target == "STRING" ? latin1_to_utf8(*bytes) : std::move(*bytes)});
  }
  if (typed.representations.empty()) return {};
  if (typed.representations.size() == 1 && typed.representations[0].type == kTypeString)
    return {Text{std::move(typed.representations[0].bytes)}};
  if (typed.representations.size() == 1 && typed.representations[0].type == kTypePNG) {
    if (std::optional<Image> image = decode_png(typed.representations[0].bytes)) return {*image};
  }
  return {std::move(typed)};
}

std::optional<std::string> text() {
  Clipboard& c = clipboard();
  std::lock_guard one(c.requests);
  std::unique_lock lock(c.mutex);
  if (!c.display) return std::nullopt;
  if (c.owned) return c.ours.empty() ? std::nullopt : text_of(c.ours.front());
  if (!foreign_owner(c)) return std::nullopt;
  if (std::optional<std::string> utf8 = request(c, lock, "UTF8_STRING")) return utf8;
  if (std::optional<std::string> latin1 = request(c, lock, "STRING"))
    return latin1_to_utf8(*latin1);
  return std::nullopt;
}

std::optional<Image> image() {
  Clipboard& c = clipboard();
  std::lock_guard one(c.requests);
  std::unique_lock lock(c.mutex);
  if (!c.display) return std::nullopt;
  if (c.owned) {
    for (const Item& item : c.ours)
      if (const auto* found = std::get_if<Image>(&item)) return *found;
    return std::nullopt;
  }
  if (!foreign_owner(c)) return std::nullopt;
  std::optional<std::string> png = request(c, lock, "image/png");
  return png ? decode_png(*png) : std::nullopt;
}

std::expected<void, std::string> set_items(std::vector<Item> items) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!c.display) return std::unexpected("the X display is not attached");
  XSetSelectionOwner(c.display, c.clipboard, c.window, CurrentTime);
  if (XGetSelectionOwner(c.display, c.clipboard) != c.window) {
    return std::unexpected("the X server did not give the CLIPBOARD selection");
  }
  c.owned = true;
  c.ours = std::move(items);
  ++c.changes;
  poke(c);
  return {};
}

int64_t change_count() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  return c.changes;
}

}  // namespace os::appkit::pasteboard::x11
