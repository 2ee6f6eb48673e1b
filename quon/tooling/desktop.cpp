// The virtual desktop's displays, timeline, events and run options from the tooling options.
#include "quon/tooling/desktop.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/unicode_char.h"
#include "quon/tooling/deliver.h"
#include "quon/tooling/displays.h"
#include "quon/tooling/shots.h"
#include "quon/tooling/trace.h"
#include "quon/window/desktop/composite.h"

namespace quon::tooling {

namespace {
namespace wd = window::desktop;
using SE = wd::ScriptEvent;

std::string key_name(const element::Key& key) {
  using K = element::Key::Kind;
  switch (key.kind) {
    case K::Text:
      return std::string(key.view());
    case K::Command:
      return base::encode_utf8(std::u32string(1, key.character));
    case K::Function:
      return "F" + std::to_string(key.number);
    default:
      return element::debug_text(key);
  }
}

std::variant<std::monostate, wd::Point, std::string> target_of(const script::Target& t) {
  if (const auto* at = std::get_if<script::At>(&t)) return wd::Point{at->x, at->y};
  if (const auto* k = std::get_if<script::Keyed>(&t)) return k->key;
  return std::monostate{};
}

// The desk's kind and button of a pointer record; none for those it does not route.
std::optional<std::pair<SE::Kind, SE::Button>> pointer_kind(uint8_t kind) {
  using B = SE::Button;
  switch (kind) {
    case 0:
    case 1:
      return std::pair{SE::Kind::Wheel, B::Primary};
    case 2:
      return std::pair{SE::Kind::PointerMove, B::Primary};
    case 3:
      return std::pair{SE::Kind::Press, B::Primary};
    case 4:
      return std::pair{SE::Kind::Release, B::Primary};
    case 5:
      return std::pair{SE::Kind::Press, B::Secondary};
    case 6:
      return std::pair{SE::Kind::Release, B::Secondary};
    case 7:
    case 9:
      return std::pair{SE::Kind::Scroll, B::Primary};
    case 8:
    case 10:
      return std::pair{SE::Kind::Fling, B::Primary};
    case 12:
      return std::pair{SE::Kind::Magnify, B::Primary};
    case 13:
      return std::pair{SE::Kind::Rotate, B::Primary};
    case 14:
      return std::pair{SE::Kind::SmartMagnify, B::Primary};
    case 15:
      return std::pair{SE::Kind::Press, B::Other};
    case 16:
      return std::pair{SE::Kind::Release, B::Other};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<wd::VirtualDesktop, std::string> desktop(const Args& args,
                                                       const nlohmann::json* script) {
  const double scale = args.scale.value_or(2.0f);
  std::optional<std::pair<float, float>> size = args.size;
  if (!size && args.desktop && !args.desktop->empty()) {
    auto pixels = wd::backdrop_size(*args.desktop);
    if (!pixels) return std::unexpected(pixels.error());
    size = std::pair{float(pixels->first / scale), float(pixels->second / scale)};
  }
  auto displays = displays_from_script(script, size, scale);
  if (!displays) return std::unexpected(displays.error());
  wd::VirtualDesktop desk;
  desk.displays = std::move(displays->displays);
  desk.pointer = displays->pointer;
  return desk;
}

std::expected<wd::VirtualDesktop, std::string> desktop(const Args& args) {
  const auto script = read_script(args);
  return desktop(args, script ? &*script : nullptr);
}

std::vector<SE> desk_events(std::span<const ScriptInput> inputs) {
  std::vector<SE> out;
  std::optional<wd::Point> pressed_at;  // the last press at a point, for a drag's offsets
  for (const ScriptInput& in : inputs) {
    SE e;
    e.time = in.time;
    e.input = in;
    const bool routed = std::visit(
        [&](const auto& v) -> bool {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, script::Mark>) {
            e.kind = SE::Kind::Mark;
            e.text = v.name;
          } else if constexpr (std::is_same_v<T, script::Focus>) {
            e.kind = SE::Kind::Focus;
            e.focus = v.focused;
          } else if constexpr (std::is_same_v<T, script::Reopen>) {
            e.kind = SE::Kind::Reopen;
          } else if constexpr (std::is_same_v<T, script::Menu>) {
            e.kind = SE::Kind::Menu;
            e.text = v.item;
          } else if constexpr (std::is_same_v<T, script::PopupAnswer>) {
            e.kind = v.id ? SE::Kind::MenuPick : SE::Kind::MenuCancel;
            e.text = v.id.value_or("");
          } else if constexpr (std::is_same_v<T, script::FileDialogAnswer>) {
            e.kind = v.path ? SE::Kind::FileDialog : SE::Kind::FileDialogCancel;
            e.text = v.path.value_or("");
          } else if constexpr (std::is_same_v<T, script::ShortcutPress>) {
            e.kind = SE::Kind::Shortcut;
            e.text = v.chord.text();
          } else if constexpr (std::is_same_v<T, script::Physical>) {
            e.kind = SE::Kind::PhysicalKey;
          } else if constexpr (std::is_same_v<T, ScriptInput::KeyDown>) {
            e.kind = v.pressed ? SE::Kind::KeyPress : SE::Kind::KeyRelease;
            e.text = key_name(v.key);
          } else if constexpr (std::is_same_v<T, ScriptInput::KeyUp>) {
            e.kind = SE::Kind::KeyRelease;
            e.text = key_name(v.key);
          } else if constexpr (std::is_same_v<T, ScriptInput::PasteText>) {
            e.kind = SE::Kind::Paste;
            e.text = v.text;
          } else if constexpr (std::is_same_v<T, script::Paste>) {
            e.kind = SE::Kind::Paste;
            e.text = v.content.text;
          } else if constexpr (std::is_same_v<T, ScriptInput::Resize>) {
            e.kind = SE::Kind::WindowResize;
          } else if constexpr (std::is_same_v<T, ScriptInput::DragOver> ||
                               std::is_same_v<T, ScriptInput::Drop>) {
            e.kind = std::is_same_v<T, ScriptInput::Drop> ? SE::Kind::Drop : SE::Kind::DragOver;
            e.paths = v.paths;
            e.target = target_of(v.target);
          } else if constexpr (std::is_same_v<T, ScriptInput::DragLeave>) {
            e.kind = SE::Kind::DragLeave;
          } else if constexpr (std::is_same_v<T, ScriptInput::Pointer>) {
            const auto kind = pointer_kind(v.kind);
            if (!kind) return false;
            e.kind = kind->first;
            e.button = kind->second;
            e.target = target_of(v.target);
            const auto* offset = std::get_if<script::None>(&v.target);
            if (e.kind == SE::Kind::Press) {
              const auto* p = std::get_if<wd::Point>(&e.target);
              pressed_at = p ? std::optional(*p) : std::nullopt;
            } else if (offset && pressed_at &&
                       (e.kind == SE::Kind::PointerMove || e.kind == SE::Kind::Release)) {
              e.target = wd::Point{pressed_at->x + offset->x, pressed_at->y + offset->y};
            }
          } else {
            return false;
          }
          return true;
        },
        in.value);
    if (routed) out.push_back(std::move(e));
  }
  return out;
}

std::expected<wd::RunOptions, std::string> desktop_options(const Args& args,
                                                           std::span<const Ev> events) {
  if (args.list_scenes)
    return std::unexpected(std::string("--list-scenes lists one window's scenes; drop --desktop"));
  if (!args.desktop || args.desktop->empty())
    return std::unexpected(std::string("--desktop needs a backdrop image"));
  auto timeline = Timeline::of(args, events);
  if (!timeline) return std::unexpected(timeline.error());
  wd::RunOptions o;
  o.backdrop = *args.desktop;
  o.size = args.size;
  o.scale = args.scale.value_or(2.0f);
  o.fps = timeline->fps;
  o.plan.first = timeline->start;
  o.plan.count = timeline->frames;
  o.plan.every = uint32_t(std::min<uint64_t>(args.every, UINT32_MAX));
  o.plan.snapshot_frame = timeline->at;
  o.plan.first_pixels = args.first_pixels;
  o.last_frame = timeline->end;
  o.plan.files = args.out.has_value() || args.strip.has_value();
  o.plan.video = args.video.has_value();
  o.plan.snap = args.snap && !args.snap->empty();
  o.sink = shots::desktop_sink(args, o.plan.first, o.fps, o.scale);
  std::vector<ScriptInput> inputs;
  inputs.reserve(events.size());
  for (const Ev& e : events)
    inputs.push_back(e.to_public());
  o.events = desk_events(inputs);
  if (args.trace) {
    trace::install();
    o.trace = *args.trace;
    o.trace_all = args.trace_all;
  }
  o.tree = args.tree;
  if (args.keys || args.pointer) {
    wd::RunOptions::Keycaps k;
    if (args.keys) k.corner = runtime::input::keycaps::Corner(uint8_t(*args.keys));
    k.theme = args.keys_theme == args::KeysTheme::Light  ? runtime::input::keycaps::Theme::Light
              : args.keys_theme == args::KeysTheme::Dark ? runtime::input::keycaps::Theme::Dark
                                                         : runtime::input::keycaps::Theme::Auto;
    k.presses = args.pointer;
    k.dark = args.theme != std::optional<std::string>("light");
    k.show = [](runtime::input::keycaps::Overlay& overlay, const wd::ScriptEvent& e,
                wd::Point press, bool concealed) {
      if (const auto* in = std::any_cast<ScriptInput>(&e.input))
        headless::show_on_overlay(overlay, *in, {press.x, press.y}, concealed);
    };
    o.keycaps = std::move(k);
  }
  return o;
}

std::expected<wd::RunOptions, std::string> desktop_options(const Args& args) {
  const auto script = read_script(args);
  const std::vector<Ev> events = script ? load_script(*script) : std::vector<Ev>{};
  return desktop_options(args, events);
}

}  // namespace quon::tooling
