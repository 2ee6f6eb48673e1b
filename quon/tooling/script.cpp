// Reading, parsing and expanding scripts of timed input, and the records they are replayed as.
#include "quon/tooling/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "base/unicode_char.h"
#include "base/unique_fd.h"
#include "quon/clipboard/macos.h"

namespace quon::tooling {

namespace {
using nlohmann::json;
using namespace script;
using element::Key;
using element::Modifiers;

// Parsing stops at the first malformed event; the message travels up to the entry point.
struct Malformed {
  std::string message;
};

const json& empty_object() {
  static const json e = json::object();
  return e;
}

// An element that is not an object reads as one without members.
const json& member(const json& obj, std::string_view name) {
  if (!obj.is_object()) return empty_object();
  auto it = obj.find(name);
  return it == obj.end() ? empty_object() : *it;
}
bool has(const json& obj, std::string_view name) {
  return obj.is_object() && obj.contains(name);
}
double number(const json& obj, std::string_view name, double fallback) {
  const json& v = member(obj, name);
  return v.is_number() ? v.get<double>() : fallback;
}
bool flag(const json& obj, std::string_view name) {
  const json& v = member(obj, name);
  return v.is_boolean() && v.get<bool>();
}
const std::string* text(const json& obj, std::string_view name) {
  const json& v = member(obj, name);
  return v.is_string() ? &v.get_ref<const std::string&>() : nullptr;
}
std::optional<std::string> optional_text(const json& obj, std::string_view name) {
  const std::string* s = text(obj, name);
  return s ? std::optional(*s) : std::nullopt;
}

Modifiers modifiers_of(const json& obj) {
  return {.shift = flag(obj, "shift"),
          .cmd = flag(obj, "cmd"),
          .alt = flag(obj, "alt"),
          .ctrl = flag(obj, "ctrl"),
          .logo = flag(obj, "logo")};
}

// The Command key gives both cmd and logo, as the window host reports it.
Modifiers modifiers_of(const element::Shortcut& chord) {
  const bool super = chord.modifiers & element::Shortcut::kSuper;
  return {.shift = (chord.modifiers & element::Shortcut::kShift) != 0,
          .cmd = super,
          .alt = (chord.modifiers & element::Shortcut::kAlt) != 0,
          .ctrl = (chord.modifiers & element::Shortcut::kCtrl) != 0,
          .logo = super};
}

element::Shortcut chord_of(const std::string& chord) {
  auto parsed = element::Shortcut::from_str(chord);
  if (!parsed) throw Malformed{parsed.error().message()};
  return *parsed;
}

Phase phase_of(const json& obj) {
  const std::string* p = text(obj, "phase");
  if (!p || *p == "moved") return Phase::Moved;
  if (*p == "began") return Phase::Began;
  if (*p == "ended") return Phase::Ended;
  throw Malformed{"unknown gesture phase " + *p + "; use began, moved or ended"};
}

// The one code point of a text of exactly one character.
std::optional<char32_t> single_character(std::string_view s) {
  const std::u32string decoded = base::decode_utf8(s);
  if (decoded.size() != 1) return std::nullopt;
  return decoded[0];
}

char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// "F" and a number read as an unsigned byte: an optional "+" and at least one digit.
std::optional<uint8_t> function_number(std::string_view name) {
  if (name.size() < 2 || name[0] != 'F') return std::nullopt;
  std::string_view digits = name.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
    if (value > 255) return std::nullopt;
  }
  if (value < 1 || value > 24) return std::nullopt;
  return uint8_t(value);
}

Key text_key(std::string_view s) {
  Key key;
  key.kind = Key::Kind::Text;
  key.text.assign(s.begin(), s.end());
  return key;
}

Key key_of(const std::string& name, const Modifiers& modifiers) {
  Key key;
  if (name.size() == 1 && modifiers.cmd) {
    key.kind = Key::Kind::Command;
    key.character = ascii_lower(char32_t(static_cast<unsigned char>(name[0])));
    return key;
  }
  static constexpr std::pair<std::string_view, Key::Kind> kNamed[] = {
      {"Enter", Key::Kind::Enter},
      {"Backspace", Key::Kind::Backspace},
      {"Delete", Key::Kind::Delete},
      {"Left", Key::Kind::Left},
      {"Right", Key::Kind::Right},
      {"Up", Key::Kind::Up},
      {"Down", Key::Kind::Down},
      {"Home", Key::Kind::Home},
      {"End", Key::Kind::End},
      {"PageUp", Key::Kind::PageUp},
      {"PageDown", Key::Kind::PageDown},
      {"Insert", Key::Kind::Insert},
      {"PrintScreen", Key::Kind::PrintScreen},
      {"ScrollLock", Key::Kind::ScrollLock},
      {"Pause", Key::Kind::Pause},
      {"Escape", Key::Kind::Escape},
      {"Tab", Key::Kind::Tab},
      {"ContextMenu", Key::Kind::ContextMenu},
  };
  for (const auto& [text, kind] : kNamed)
    if (name == text) {
      key.kind = kind;
      return key;
    }
  if (auto n = function_number(name)) {
    key.kind = Key::Kind::Function;
    key.number = *n;
    return key;
  }
  if (single_character(name)) return text_key(name);
  throw Malformed{"unknown key " + name};
}

// Reads at most one byte past the limit, so that a huge or endless file is refused unread.
std::shared_ptr<const std::vector<uint8_t>> read_png(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Malformed{"paste png " + path + ": " + base::errno_text(errno)};
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  while (bytes.size() <= kMaxImageBytes) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Malformed{"paste png " + path + ": " + base::errno_text(errno)};
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  // The clipboard's own check of the header: a paste carries what a copy could.
  const bool png = clipboard::macos::png_image(bytes).has_value();
  if (!png)
    throw Malformed{"paste png " + path + ": not a PNG, or over clipboard::MAX_IMAGE_BYTES"};
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

PasteContent paste_of(const json& value) {
  PasteContent content;
  if (value.is_string()) {
    content.text = value.get<std::string>();
    return content;
  }
  if (const std::string* s = text(value, "text")) content.text = *s;
  content.html = optional_text(value, "html");
  content.rtf = optional_text(value, "rtf");
  if (const std::string* png = text(value, "png")) content.png = read_png(*png);
  return content;
}

// The total order of doubles as signed integers: negative numbers have their magnitude bits
// flipped so that they count down.
int64_t total_order(double d) {
  const auto bits = std::bit_cast<int64_t>(d);
  return bits ^ int64_t(uint64_t(bits >> 63) >> 1);
}

struct ButtonKinds {
  Kind down, up;
};

class Expander {
 public:
  std::vector<Ev> out;

  void element(const json& e) {
    const double t = number(e, "t", 0);
    if (member(e, "focus").is_boolean()) return push({}, Focus{flag(e, "focus")}, t);
    if (const std::string* item = text(e, "menu")) return push({}, Menu{*item}, t);
    if (flag(e, "reopen")) return push({}, Reopen{}, t);
    if (const std::string* chord = text(e, "physical")) return physical(chord_of(*chord), e, t);
    if (const std::string* chord = text(e, "shortcut"))
      return push({}, ShortcutPress{chord_of(*chord)}, t);
    if (has(e, "paste") && !member(e, "paste").is_null())
      return push({}, Paste{paste_of(member(e, "paste"))}, t);
    if (has(e, "drag_files")) return files(e, "drag_files", t);
    if (has(e, "drop_files")) return files(e, "drop_files", t);
    const std::string* type = text(e, "type");
    if (type && *type == "shortcut") {
      const std::string* chord = text(e, "chord");
      if (!chord) throw Malformed{"a \"shortcut\" event needs a \"chord\", like \"cmd+space\""};
      return push({}, ShortcutPress{chord_of(*chord)}, t);
    }
    pointer_or_key(e, type ? *type : "tap", t);
  }

 private:
  void push(Target target, Kind kind, double time) {
    out.push_back(Ev{std::move(target), std::move(kind), time});
  }

  void physical(const element::Shortcut& chord, const json& e, double t) {
    using Transition = element::PhysicalInput::Transition;
    const Modifiers held = modifiers_of(chord);
    push({}, Physical{{Transition{held, true, flag(e, "repeat"), chord.key}}}, t);
    push({}, Physical{{Transition{held, false, false, chord.key}}}, t);
    if (chord.modifiers != 0) push({}, Physical{{element::PhysicalInput::ModifiersChanged{}}}, t);
  }

  void files(const json& e, const std::string& name, double t) {
    const json& v = member(e, name);
    if (name == "drag_files" && v.is_string() && v.get_ref<const std::string&>() == "leave")
      return push({}, FileDrag{FileDrag::Stage::Leave, {}}, t);
    const json& list = member(v, "paths");
    if (!list.is_array()) throw Malformed{name + " needs \"paths\": [\"a file\", \u2026]"};
    std::vector<std::string> paths;
    for (const json& p : list) {
      if (!p.is_string()) throw Malformed{name + ": paths are strings"};
      paths.push_back(p.get<std::string>());
    }
    const Malformed no_target{name + " needs \"at\": [x, y] or \"key\""};
    Target target;
    if (const json& at = member(v, "at"); at.is_array()) {
      if (at.size() != 2 || !at[0].is_number() || !at[1].is_number()) throw no_target;
      target = At{at[0].get<float>(), at[1].get<float>()};
    } else if (const std::string* key = text(v, "key")) {
      target = Keyed{*key};
    } else {
      throw no_target;
    }
    push(target, FileDrag{FileDrag::Stage::Over, paths}, t);
    if (name == "drop_files")
      push(target, FileDrag{FileDrag::Stage::Drop, paths},
           t + std::max(number(v, "hover", 0), 0.0));
  }

  static ButtonKinds button_of(const json& e) {
    const std::string* b = text(e, "button");
    const std::string name = b ? *b : "primary";
    if (name == "primary") return {PrimaryDown{}, PrimaryUp{}};
    if (name == "secondary") return {SecondaryDown{}, SecondaryUp{}};
    static constexpr std::pair<std::string_view, uint8_t> kOther[] = {
        {"middle", 2}, {"back", 3}, {"forward", 4}};
    for (const auto& [other, number] : kOther)
      if (name == other) return {OtherDown{number}, OtherUp{number}};
    throw Malformed{"unknown button " + name};
  }

  // "dur" with its floor, refused past the longest a run may expand.
  static double duration(const json& e, const std::string& type, double fallback) {
    const double dur = std::max(number(e, "dur", fallback), 0.01);
    if (dur > kMaxDuration) throw Malformed{type + " \"dur\" must be at most 3600 seconds"};
    return dur;
  }
  static size_t steps(double dur) { return size_t(std::ceil(dur * 120)); }
  static double smoothstep(double f) { return f * f * (3 - 2 * f); }

  void click(const Target& target, const ButtonKinds& button, double t, double hold) {
    push(target, Move{}, t);
    push(target, button.down, t);
    push(target, button.up, t + hold);
  }

  void clicks(const Target& target, const json& e, double t, int count) {
    const double hold = number(e, "hold", 0.06);
    const double gap = std::max(number(e, "gap", 0.15), hold + 0.01);
    for (int i = 0; i < count; ++i)
      click(target, {PrimaryDown{}, PrimaryUp{}}, t + gap * i, hold);
  }

  // The opening move of a gesture, sent only when the event points somewhere.
  void move_if_aimed(const Target& target, double t) {
    if (!std::holds_alternative<None>(target)) push(target, Move{}, t);
  }

  void drag(const Target& target, const json& e, double t) {
    const ButtonKinds button = button_of(e);
    const double dx = number(e, "dx", 0), dy = number(e, "dy", 0);
    const double dur = duration(e, "drag", 0.3);
    push(target, Move{}, t);
    push(target, button.down, t);
    const size_t n = steps(dur);
    for (size_t i = 1; i <= n; ++i) {
      const double s = smoothstep(double(i) / double(n));
      push(None{float(dx * s), float(dy * s)}, Move{}, t + dur * double(i) / double(n));
    }
    push(None{float(dx), float(dy)}, button.up, t + dur + 0.02);
  }

  void scroll(const Target& target, const json& e, double t) {
    const double dx = number(e, "dx", 0), dy = number(e, "dy", 0);
    const double dur = duration(e, "scroll", 0.2);
    push(target, Move{}, t);
    const size_t n = steps(dur);
    double before = 0;
    for (size_t i = 1; i <= n; ++i) {
      const double f = double(i) / double(n);
      const double eased = f * (2 - f);
      push(target, ScrollStep{float(dx * eased - dx * before), float(dy * eased - dy * before)},
           t + dur * double(i) / double(n));
      before = eased;
    }
    if (flag(e, "fling"))
      push(target, Fling{float(dx / (2 * dur)), float(dy / (2 * dur))}, t + dur + 0.0001);
  }

  void resize(const Target& target, const json& e, double t) {
    const double dw = number(e, "dw", 0), dh = number(e, "dh", 0);
    const double dur = duration(e, "resize", 0.3);
    const size_t n = steps(dur);
    for (size_t i = 0; i <= n; ++i) {
      const double s = smoothstep(double(i) / double(n));
      push(target, ResizeStep{float(dw * s), float(dh * s)}, t + dur * double(i) / double(n));
    }
  }

  void key(const Target& target, const json& e, double t, bool down) {
    const Modifiers held = modifiers_of(e);
    const std::string name = text(e, "name") ? *text(e, "name") : "";
    const Key key = key_of(name, held);
    const bool repeat = flag(e, "repeat");
    const std::string* code = text(e, "code");
    if (!code) {
      if (down) return push(target, KeyPress{key, held, repeat}, t);
      return push(target, KeyRelease{key, held}, t);
    }
    const element::Shortcut chord = chord_of(*code);
    std::optional<char32_t> base;
    if (!held.shift && !held.alt) {
      const std::string* given = text(e, "base");
      if (auto c = given ? single_character(*given) : std::nullopt)
        base = c;
      else if (auto own = single_character(name))
        base = ascii_lower(*own);
    }
    push(target, CodedKey{key, held, repeat, down, chord.key, base}, t);
    if (down) {
      using Transition = element::PhysicalInput::Transition;
      push(target, Physical{{Transition{held, false, false, chord.key}}}, t);
    }
  }

  void typed(const Target& target, const json& e, double t) {
    const std::string* s = text(e, "text");
    const double every = number(e, "every", 0.035);
    const std::u32string characters = base::decode_utf8(s ? *s : "");
    for (size_t i = 0; i < characters.size(); ++i) {
      const std::string one = base::encode_utf8(std::u32string_view(&characters[i], 1));
      push(target, KeyPress{text_key(one), {}, false}, t + every * double(i));
    }
  }

  void pointer_or_key(const json& e, const std::string& type, double t) {
    Target target;
    if (const std::string* key = text(e, "key"))
      target = Keyed{*key};
    else if (member(e, "x").is_number() && member(e, "y").is_number())
      target = At{member(e, "x").get<float>(), member(e, "y").get<float>()};

    if (type == "move") return push(target, Move{}, t);
    if (type == "down") {
      const ButtonKinds button = button_of(e);
      push(target, Move{}, t);
      return push(target, button.down, t);
    }
    if (type == "up") return push(target, button_of(e).up, t);
    if (type == "tap" || type == "click")
      return click(target, button_of(e), t, number(e, "hold", 0.08));
    if (type == "double-tap" || type == "double-click") return clicks(target, e, t, 2);
    if (type == "triple-click") return clicks(target, e, t, 3);
    if (type == "secondary-down") return push(target, SecondaryDown{}, t);
    if (type == "secondary-up") return push(target, SecondaryUp{}, t);
    if (type == "secondary-click") {
      push(target, SecondaryDown{}, t);
      return push(target, SecondaryUp{}, t + number(e, "hold", 0.08));
    }
    if (type == "drag") return drag(target, e, t);
    if (type == "scroll") return scroll(target, e, t);
    if (type == "wheel") {
      move_if_aimed(target, t);
      return push(target,
                  Wheel{float(number(e, "dx", 0)), float(number(e, "dy", 0)), modifiers_of(e),
                        phase_of(e), member(e, "precise").is_boolean() ? flag(e, "precise") : true},
                  t);
    }
    if (type == "fling")
      return push(target, Fling{float(number(e, "vx", 0)), float(number(e, "v", 0))}, t);
    if (type == "magnify") {
      move_if_aimed(target, t);
      return push(target, Magnify{float(number(e, "delta", 0)), phase_of(e)}, t);
    }
    if (type == "rotate") {
      move_if_aimed(target, t);
      return push(target, Rotate{float(number(e, "degrees", 0)), phase_of(e)}, t);
    }
    if (type == "smart-magnify") {
      move_if_aimed(target, t);
      return push(target, SmartMagnify{}, t);
    }
    if (type == "resize") return resize(target, e, t);
    if (type == "key" || type == "key-up") return key(target, e, t, type == "key");
    if (type == "type") return typed(target, e, t);
    if (type == "paste") return push(target, Paste{paste_of(e)}, t);
    if (type == "mark") {
      const std::string* name = text(e, "name");
      if (!name || name->empty()) throw Malformed{"a mark needs a \"name\""};
      return push(target, Mark{*name}, t);
    }
    if (type == "menu-pick") {
      const std::string* id = text(e, "id");
      if (!id) throw Malformed{"menu-pick needs an \"id\""};
      return push(target, PopupAnswer{*id}, t);
    }
    if (type == "menu-cancel") return push(target, PopupAnswer{}, t);
    if (type == "file-dialog") {
      const std::string* path = text(e, "path");
      if (!path) throw Malformed{"file-dialog needs a \"path\" (file-dialog-cancel cancels)"};
      return push(target, FileDialogAnswer{*path}, t);
    }
    if (type == "file-dialog-cancel") return push(target, FileDialogAnswer{}, t);
    throw Malformed{"unknown event type " + type};
  }
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

using Pointer = ScriptInput::Pointer;

}  // namespace

bool PasteContent::operator==(const PasteContent& other) const {
  const bool same_png = png == other.png || (png && other.png && *png == *other.png);
  return text == other.text && html == other.html && rtf == other.rtf && same_png;
}

ScriptInput Ev::to_public() const {
  const Target& at = target;
  ScriptInput::Value value = std::visit(
      Overloaded{
          [](const Mark& k) -> ScriptInput::Value { return k; },
          [](const Focus& k) -> ScriptInput::Value { return k; },
          [](const Reopen& k) -> ScriptInput::Value { return k; },
          [](const Menu& k) -> ScriptInput::Value { return k; },
          [](const PopupAnswer& k) -> ScriptInput::Value { return k; },
          [](const FileDialogAnswer& k) -> ScriptInput::Value { return k; },
          [](const Physical& k) -> ScriptInput::Value { return k; },
          [](const ShortcutPress& k) -> ScriptInput::Value { return k; },
          [&](const Move&) -> ScriptInput::Value { return Pointer::of(2, at); },
          [&](const PrimaryDown&) -> ScriptInput::Value { return Pointer::of(3, at); },
          [&](const PrimaryUp&) -> ScriptInput::Value { return Pointer::of(4, at); },
          [&](const SecondaryDown&) -> ScriptInput::Value { return Pointer::of(5, at); },
          [&](const SecondaryUp&) -> ScriptInput::Value { return Pointer::of(6, at); },
          [](const KeyPress& k) -> ScriptInput::Value {
            return ScriptInput::KeyDown{k.key,        k.modifiers,  k.repeat,
                                        std::nullopt, std::nullopt, true};
          },
          [](const CodedKey& k) -> ScriptInput::Value {
            return ScriptInput::KeyDown{k.key, k.modifiers, k.repeat, k.code, k.base, k.pressed};
          },
          [](const Paste& k) -> ScriptInput::Value {
            if (k.content.text_only()) return ScriptInput::PasteText{k.content.text};
            return k;
          },
          [&](const ScrollStep& k) -> ScriptInput::Value {
            return Pointer::of(k.dx != 0 ? 9 : 7, at, k.dx, k.dy);
          },
          [&](const Fling& k) -> ScriptInput::Value {
            return Pointer::of(k.vx != 0 ? 10 : 8, at, k.vx, k.vy);
          },
          [&](const FileDrag& k) -> ScriptInput::Value {
            switch (k.stage) {
              case FileDrag::Stage::Over:
                return ScriptInput::DragOver{k.paths, at};
              case FileDrag::Stage::Drop:
                return ScriptInput::Drop{k.paths, at};
              case FileDrag::Stage::Leave:
                break;
            }
            return ScriptInput::DragLeave{};
          },
          [&](const Wheel& k) -> ScriptInput::Value {
            Pointer p = Pointer::of(k.precise ? 1 : 0, at, k.dx, k.dy);
            p.modifiers = k.modifiers;
            p.phase = k.phase;
            return p;
          },
          [&](const Magnify& k) -> ScriptInput::Value {
            Pointer p = Pointer::of(12, at, k.delta);
            p.phase = k.phase;
            return p;
          },
          [&](const Rotate& k) -> ScriptInput::Value {
            Pointer p = Pointer::of(13, at, k.degrees);
            p.phase = k.phase;
            return p;
          },
          [&](const SmartMagnify&) -> ScriptInput::Value { return Pointer::of(14, at); },
          [&](const OtherDown& k) -> ScriptInput::Value {
            Pointer p = Pointer::of(15, at);
            p.button = k.button;
            return p;
          },
          [&](const OtherUp& k) -> ScriptInput::Value {
            Pointer p = Pointer::of(16, at);
            p.button = k.button;
            return p;
          },
          [](const KeyRelease& k) -> ScriptInput::Value {
            return ScriptInput::KeyUp{k.key, k.modifiers};
          },
          [](const ResizeStep& k) -> ScriptInput::Value {
            return ScriptInput::Resize{k.dw, k.dh};
          },
      },
      kind);
  return ScriptInput{time, std::move(value)};
}

std::expected<std::vector<Ev>, std::string> script::parse_script(const json& events) {
  Expander expander;
  try {
    for (const json& e : events)
      expander.element(e);
  } catch (const Malformed& m) {
    return std::unexpected(m.message);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::stable_sort(expander.out.begin(), expander.out.end(), [](const Ev& a, const Ev& b) {
    return total_order(a.time) < total_order(b.time);
  });
  return std::move(expander.out);
}

std::expected<std::vector<Ev>, std::string> script::load(const json& value) {
  const json* events = &value;
  if (value.is_object()) {
    auto it = value.find("events");
    if (it == value.end()) return std::vector<Ev>{};
    events = &*it;
  }
  if (!events->is_array())
    return std::unexpected(std::string("script must be an array of events or {\"events\": [...]}"));
  return parse_script(*events);
}

std::expected<json, std::string> script::read(const std::string& path) {
  auto contents = base::read_file(path);
  if (!contents) return std::unexpected(path + ": " + contents.error());
  try {
    return json::parse(*contents);
  } catch (const json::exception& e) {  // a syntax error, or a number too large for a double
    return std::unexpected(path + ": " + e.what());
  }
}

std::optional<json> read_script(const Args& args) {
  if (!args.script) return std::nullopt;
  auto value = script::read(*args.script);
  if (!value) args::die(value.error());
  return std::move(*value);
}

std::vector<Ev> load_script(const json& value) {
  auto events = script::load(value);
  if (!events) args::die(events.error());
  return std::move(*events);
}

}  // namespace quon::tooling
