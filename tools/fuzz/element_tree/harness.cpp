// Element trees built from the input with the builders an application uses: nesting, keys
// (duplicates and path characters among them), sizes and other numbers that may be NaN,
// infinite, negative or huge, UTF-8 texts of many scripts, springs, transitions, growth
// settings and virtual stacks. Each node and each builder call says in which of three frames it
// is there, so the frames add, change and remove elements. The three frames run through a
// headless runtime, and the last one's paint list is drawn by the renderer on the soft GPU into
// a small offscreen target.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/el.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"
#include "quon/gpu/builtin.h"
#include "quon/media/image_pages.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"
#include "tools/fuzz/common/harness.h"

namespace {

using namespace quon;

constexpr int kFrames = 3;
constexpr float kWidth = 48, kHeight = 32, kScale = 2;  // points; the target is 96 × 64 pixels
constexpr size_t kMaxNodes = 64;
constexpr int kMaxDepth = 7;

class Reader {
 public:
  Reader(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  uint8_t byte() { return at_ < bytes_.size() ? uint8_t(bytes_[at_++]) : 0; }
  unsigned below(unsigned n) { return byte() % n; }
  bool flag() { return byte() & 1; }
  // Which of the frames a node or a builder call is in: all of them unless the byte says.
  uint8_t frames() {
    const uint8_t b = byte();
    return b < 128 ? 7 : (b & 7);
  }

  // Mostly small numbers; now and then a negative, huge or arbitrary one (NaN and infinities
  // too).
  float number() {
    const uint8_t kind = byte();
    if (kind < 150) return float(byte());
    if (kind < 180) return float(byte() | (byte() << 8)) / 64;
    if (kind < 195) return -float(byte());
    if (kind < 205) return kind & 1 ? 1e30f : 1e38f;
    if (kind < 212) return kind & 1 ? INFINITY : -INFINITY;
    if (kind < 218) return NAN;
    if (kind < 224) return float(byte()) / 1e6f;
    uint32_t bits = byte() | (byte() << 8) | (byte() << 16) | (uint32_t{byte()} << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A fraction in [0, 1] mostly, else any number.
  float unit() { return byte() < 230 ? float(byte()) / 255 : number(); }
  Color color() {
    if (byte() < 220) return {unit(), unit(), unit(), unit()};
    return {number(), number(), number(), number()};
  }

  // Valid UTF-8 of up to 24 scalar values from many scripts, with marks, joiners and breaks.
  std::string text() {
    std::string out;
    const unsigned n = below(25);
    for (unsigned i = 0; i < n; ++i) {
      const uint8_t b = byte();
      char32_t c;
      switch (b % 12) {
        case 0:
        case 1:
        case 2:
          c = 0x20 + b % 95;
          break;
        case 3:
          c = U"\n\t \u00a0\u2028\r"[b / 12 % 7];
          break;
        case 4:
          c = 0x0300 + byte() % 0x70;  // combining marks
          break;
        case 5:
          c = 0x0600 + byte();  // Arabic
          break;
        case 6:
          c = 0x05d0 + byte() % 27;  // Hebrew
          break;
        case 7:
          c = 0x4e00 + (byte() | (byte() << 8)) % 0x5000;  // CJK
          break;
        case 8:
          c = 0x1f300 + byte() * 3;  // pictographs
          break;
        case 9:
          c = U"\u200d\ufe0f\u200b\u202e\u2066\ufeff\u0000\ufffd"[b / 12 % 8];
          break;
        case 10:
          c = 0x00a0 + byte();
          break;
        default:
          c = (byte() | (byte() << 8) | (uint32_t{byte()} << 16)) % 0x110000;
          if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
          break;
      }
      append_utf8(out, c);
    }
    return out;
  }
  // Short keys, mostly from a few names so that siblings share them, some with the key path's
  // own characters.
  std::string key() {
    static constexpr const char* kKeys[] = {"a", "b", "c", "row", "a/b", "#0", "", "list", "x y"};
    const uint8_t b = byte();
    if (b < 230) return kKeys[b % std::size(kKeys)];
    return text();
  }

 private:
  static void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xc0 | (c >> 6));
      s += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      s += char(0xe0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3f));
      s += char(0x80 | (c & 0x3f));
    } else {
      s += char(0xf0 | (c >> 18));
      s += char(0x80 | ((c >> 12) & 0x3f));
      s += char(0x80 | ((c >> 6) & 0x3f));
      s += char(0x80 | (c & 0x3f));
    }
  }

  std::string_view bytes_;
  size_t at_ = 0;
};

motion::TransitionPart part(Reader& r) {
  motion::TransitionPart p;
  if (r.flag()) p.mask_edge = motion::MaskEdge(r.below(4));
  p.mask_feather = r.number();
  p.opacity = r.unit();
  p.scale = r.byte() < 200 ? 0.8f + r.unit() * 0.4f : r.number();
  p.scale_origin = {r.unit(), r.unit()};
  p.offset = {r.number(), r.number(), r.unit(), r.unit()};
  p.blur = r.number();
  p.level = r.unit();
  p.deep_scale = r.flag();
  return p;
}

motion::Transition transition(Reader& r) {
  motion::Transition t;
  t.enter_duration = r.byte() < 40 ? 1e-6f : r.number();
  t.enter_bounce = r.byte() < 128 ? 0 : r.number();
  t.exit_duration = r.number();
  t.exit_bounce = r.unit() * 2 - 1;
  t.enter = part(r);
  t.exit = part(r);
  t.quiet_exit = r.flag();
  return t;
}

GrowthSpec growth(Reader& r) {
  GrowthSpec g;
  g.spring_duration = r.number();
  g.spring_bounce = r.unit() * 2 - 1;
  g.max_lead = r.number();
  g.min_lead = r.number();
  g.lead_decay = r.number();
  g.duration_scale = r.byte() < 128 ? 1 : r.number();
  g.reveal_cap = r.number();
  g.reveal_rows = r.flag();
  g.guard_marked_rows = r.flag();
  return g;
}

// The builders that take one number, one colour or nothing.
using OneNumber = El (El::*)(float) &&;
using OneColor = El (El::*)(Color) &&;
using Plain = El (El::*)() &&;
constexpr OneNumber kOneNumber[] = {
    &El::w,           &El::h,          &El::min_w,        &El::max_h, &El::padding,
    &El::grow,        &El::rounded,    &El::clip_rounded, &El::zoom,  &El::backdrop_blur,
    &El::enter_delay, &El::time_scale, &El::aspect_fit,   &El::mt,    &El::edge_fade,
    &El::dash_phase,  &El::alpha,      &El::w_frac,       &El::ml,
};
constexpr OneColor kOneColor[] = {&El::bg, &El::hover_bg, &El::color, &El::hover_color};
constexpr Plain kPlain[] = {
    &El::shrink,     &El::wrap,       &El::truncate,        &El::fade_children, &El::cache_layer,
    &El::motionless, &El::width_lead, &El::selectable_text, &El::no_focus_ring};

// One builder call, its arguments read whether or not it applies to this frame.
El apply(El e, Reader& r, bool on) {
  constexpr unsigned kNumbers = std::size(kOneNumber), kColors = std::size(kOneColor),
                     kPlains = std::size(kPlain), kOthers = 21;
  unsigned op = r.below(kNumbers + kColors + kPlains + kOthers);
  if (op < kNumbers) {
    const float v = r.number();
    return on ? (std::move(e).*kOneNumber[op])(v) : std::move(e);
  }
  op -= kNumbers;
  if (op < kColors) {
    const Color c = r.color();
    return on ? (std::move(e).*kOneColor[op])(c) : std::move(e);
  }
  op -= kColors;
  if (op < kPlains) return on ? (std::move(e).*kPlain[op])() : std::move(e);
  op -= kPlains;
  switch (op) {
    case 0: {
      const float w = r.number(), h = r.number();
      return on ? std::move(e).size(w, h) : std::move(e);
    }
    case 1: {
      const float x = r.number(), y = r.number();
      return on ? std::move(e).px(x).py(y) : std::move(e);
    }
    case 2: {
      const float row = r.number(), column = r.number();
      return on ? std::move(e).gaps(row, column) : std::move(e);
    }
    case 3: {
      std::optional<float> sides[4];
      for (auto& side : sides)
        if (r.flag()) side = r.number();
      return on ? std::move(e).pin(sides[0], sides[1], sides[2], sides[3]) : std::move(e);
    }
    case 4: {
      const float l = r.number(), t = r.number();
      return on ? std::move(e).absolute(l, t) : std::move(e);
    }
    case 5: {
      const Color c = r.color();
      const float w = r.number();
      return on ? std::move(e).border(c, w) : std::move(e);
    }
    case 6: {
      const float dash = r.number(), gap = r.number();
      return on ? std::move(e).border_dash(dash, gap) : std::move(e);
    }
    case 7: {
      const Color c = r.color();
      const float w = r.number(), offset = r.number();
      return on ? std::move(e).outline(c, w, offset) : std::move(e);
    }
    case 8: {
      Shadow s;
      s.x = r.number();
      s.y = r.number();
      s.blur = r.number();
      s.spread = r.number();
      s.color = r.color();
      s.inset = r.flag();
      return on ? std::move(e).box_shadow(s) : std::move(e);
    }
    case 9: {
      const float a = r.unit(), b = r.unit();
      return on ? std::move(e).group_opacity(a, b) : std::move(e);
    }
    case 10: {
      const Color a = r.color(), b = r.color();
      return on ? std::move(e).gradient(a, b) : std::move(e);
    }
    case 11: {
      const motion::Transition t = transition(r);
      return on ? std::move(e).transition(t) : std::move(e);
    }
    case 12: {
      const float d = r.number(), b = r.byte() < 128 ? r.unit() * 2 - 1 : r.number();
      return on ? std::move(e).spring(d, b) : std::move(e);
    }
    case 13: {
      const std::string label = r.text(), tooltip = r.text();
      return on ? std::move(e).label(label).tooltip(tooltip) : std::move(e);
    }
    case 14: {
      text::Font f;
      f.size = r.number();
      f.weight = r.byte() < 200 ? 100.0f * (1 + r.below(9)) : r.number();
      f.line_height = r.byte() < 200 ? 0 : r.number();
      f.letter_spacing = r.byte() < 200 ? 0 : r.number();
      if (r.flag()) f.flags = text::Font::kItalic;
      if (r.flag()) f.family = "ui-monospace";
      return on ? std::move(e).font(f) : std::move(e);
    }
    case 15: {
      const uint32_t lines = r.below(4);
      return on ? std::move(e).max_lines(lines) : std::move(e);
    }
    case 16: {
      const GrowthSpec g = growth(r);
      return on ? std::move(e).growth(g) : std::move(e);
    }
    case 17: {
      const motion::Corners c{r.number(), r.number(), r.number(), r.number()};
      const bool clip = r.flag();
      if (!on) return e;
      return clip ? std::move(e).clip_corners(c) : std::move(e).corners(c);
    }
    case 18: {
      const std::string name = r.key();
      const uint32_t start = r.below(40), end = r.below(40);
      return on ? std::move(e).mark(name, start, end) : std::move(e);
    }
    case 19: {
      const Color c = r.color();
      const float y = r.number(), blur = r.number();
      return on ? std::move(e).shadow(c, y, blur) : std::move(e);
    }
    default: {
      const uint8_t which = r.byte();
      if (!on) return e;
      switch (which % 5) {
        case 0:
          return std::move(e).col();
        case 1:
          return std::move(e).row();
        case 2:
          return std::move(e).continuous_corners(which & 8);
        case 3:
          return std::move(e).focusable(which & 8);
        default:
          return std::move(e).disable(which & 8);
      }
    }
  }
}

class Builder {
 public:
  Builder(std::string_view bytes, int frame) : r_(bytes), frame_(frame) {}

  El root() {
    El e = el::col().key("root").size(kWidth, kHeight);
    return children(std::move(e), 0);
  }

 private:
  bool here(uint8_t frames) const { return (frames >> frame_) & 1; }

  El builders(El e, bool present) {
    const unsigned n = r_.below(8);
    for (unsigned i = 0; i < n && !r_.empty(); ++i) {
      const bool on = here(r_.frames()) && present;
      e = apply(std::move(e), r_, on);
    }
    return e;
  }

  El children(El parent, int depth) {
    const unsigned n = depth < kMaxDepth ? r_.below(5) : 0;
    for (unsigned i = 0; i < n && !r_.empty() && nodes_ < kMaxNodes; ++i) {
      const bool present = here(r_.frames());
      El child = node(depth + 1, present);
      if (present) parent = std::move(parent).child(std::move(child));
    }
    return parent;
  }

  // A node and its subtree, read whole even when it is not in this frame.
  El node(int depth, bool present) {
    ++nodes_;
    El e;
    const uint8_t kind = r_.below(9);
    switch (kind) {
      case 0:
        e = el::row();
        break;
      case 1:
        e = el::col();
        break;
      case 2:
      case 3:
        e = el::text(r_.text());
        break;
      case 4:
        e = el::spacer();
        break;
      case 5:
        e = el::text_input(edit::TextEdit(r_.text()), text::Font{});
        break;
      case 6:
        e = El().scroll(element::ScrollAxes(r_.below(3)), r_.flag());
        break;
      case 7:
        return virtual_stack(depth, present);
      default:
        e = El();
        break;
    }
    if (r_.flag()) e = std::move(e).key(r_.key());
    e = builders(std::move(e), present);
    return children(std::move(e), depth);
  }

  // A scroll viewport over a virtual stack, as the stack requires: growth settings, points of
  // padding and a key on every row.
  El virtual_stack(int depth, bool present) {
    El viewport = El().scroll(element::ScrollAxes::Vertical, r_.flag()).key(r_.key());
    viewport = builders(std::move(viewport), present);
    El stack = el::col().key("list").virtualize(r_.number()).growth(growth(r_));
    const unsigned rows = depth < kMaxDepth ? r_.below(6) : 0;
    for (unsigned i = 0; i < rows && !r_.empty() && nodes_ < kMaxNodes; ++i) {
      const bool row_present = here(r_.frames());
      El row = node(depth + 2, row_present && present);
      row = std::move(row).key(r_.key());
      if (row_present) stack = std::move(stack).child(std::move(row));
    }
    return std::move(viewport).child(std::move(stack));
  }

  Reader r_;
  int frame_;
  size_t nodes_ = 0;
};

struct Input {
  std::string bytes;
  int frame = 0;
};

// The soft GPU, one renderer and one target, made once.
struct Gpu {
  Gpu() : instance(gpu::builtin::create_instance({1})) {
    auto adapter = instance.request_adapter();
    if (!adapter) fuzz::fail("no adapter");
    auto pair = adapter->request_device();
    if (!pair) fuzz::fail("no device");
    device = pair->first;
    queue = pair->second;
    auto made = render::Renderer::create(device, kFormat);
    if (!made) fuzz::fail("no renderer");
    renderer.emplace(std::move(*made));
    auto offscreen = render::Offscreen::with_format(device, uint32_t(kWidth * kScale),
                                                    uint32_t(kHeight * kScale), kFormat);
    if (!offscreen) fuzz::fail("no offscreen target");
    target.emplace(std::move(*offscreen));
  }

  void draw(runtime::Core& rt) {
    static media::ImagePages no_images;
    renderer->upload_images(device, queue, rt.images ? *rt.images : no_images);
    renderer->prepare_surfaces(device, queue, {}, target->width, target->height);
    renderer->prepare(device, queue, rt.text->atlas(), rt.paint_state.paint, target->width,
                      target->height);
    auto encoder = device.create_command_encoder({"frame"});
    if (!encoder) fuzz::fail("no command encoder");
    if (!renderer->draw(*encoder, target->view, kFormat, gpu::Color{0, 0, 0, 1}))
      fuzz::fail("the frame could not be drawn");
    target->copy_to(*encoder, target->readback);
    if (!renderer->submit(queue, *encoder)) fuzz::fail("the frame could not be submitted");
    bool mapped = false;
    target->readback.map_async(
        gpu::MapMode::Read, 0, target->readback.size(),
        [&](gpu::MapStatus s, const std::string&) { mapped = s == gpu::MapStatus::Success; });
    device.poll(true);
    if (!mapped) fuzz::fail("the frame could not be read back");
    target->readback.unmap();
  }

  static constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba8UnormSrgb;
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  std::optional<render::Renderer> renderer;
  std::optional<render::Offscreen> target;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Gpu gpu;
  auto view = [](const Input& in, runtime::Cx&) { return Builder(in.bytes, in.frame).root(); };
  auto text =
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false});
  runtime::Runtime<Input> rt(std::move(text), Input{std::string(fuzz::as_text(data, size))}, view,
                             true, kWidth, kHeight, kScale);
  // The last frame comes 0.4 s later, when most entering and leaving has ended.
  for (int frame = 0; frame < kFrames; ++frame) {
    rt.state.frame = frame;
    runtime::host::invalidate(rt);
    runtime::frame::run(rt, 0, frame < kFrames - 1 ? 1.0 / 60 : 0.4);
  }
  gpu.draw(rt);
  return 0;
}
