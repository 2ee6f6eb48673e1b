// Scripts of timed input for headless and virtual-desktop runs: the file read, the events parsed
// and expanded into a flat, time-sorted list, and the input record each one is replayed as.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quon/clipboard/content.h"
#include "quon/element/events.h"
#include "quon/element/key_event.h"
#include "quon/element/shortcut.h"
#include "quon/tooling/args.h"

namespace quon::tooling {

namespace script {

// The longest a drag, smooth scroll or resize may last: each expands to 120 events a second.
constexpr double kMaxDuration = 3600;
// The largest PNG a paste may carry.
constexpr uint64_t kMaxImageBytes = clipboard::MAX_IMAGE_BYTES;

// Where an event points. `None` carries the drag expansion's offset from the press point.
struct None {
  float x = 0, y = 0;
  friend bool operator==(const None&, const None&) = default;
};
struct At {
  float x = 0, y = 0;
  friend bool operator==(const At&, const At&) = default;
};
struct Keyed {
  std::string key;  // an element key or key path
  friend bool operator==(const Keyed&, const Keyed&) = default;
};
using Target = std::variant<None, At, Keyed>;

using Phase = element::GesturePhase;

struct PasteContent {
  std::string text;
  std::optional<std::string> html, rtf;
  std::shared_ptr<const std::vector<uint8_t>> png;  // the file's bytes, checked to be a PNG

  bool text_only() const { return !html && !rtf && !png; }
  // Images compare by their bytes.
  bool operator==(const PasteContent& other) const;
};

// Payloads shared by the parsed events and the input records.
struct Mark {
  std::string name;
  friend bool operator==(const Mark&, const Mark&) = default;
};
struct Focus {
  bool focused = false;
  friend bool operator==(const Focus&, const Focus&) = default;
};
struct Reopen {
  friend bool operator==(const Reopen&, const Reopen&) = default;
};
struct Menu {
  std::string item;  // an item id or title
  friend bool operator==(const Menu&, const Menu&) = default;
};
struct PopupAnswer {
  std::optional<std::string> id;  // none cancels
  friend bool operator==(const PopupAnswer&, const PopupAnswer&) = default;
};
struct FileDialogAnswer {
  std::optional<std::string> path;  // none cancels
  friend bool operator==(const FileDialogAnswer&, const FileDialogAnswer&) = default;
};
// A key transition, or the release of all modifiers after a chord that held some.
struct Physical {
  element::PhysicalInput input;
  friend bool operator==(const Physical&, const Physical&) = default;
};
struct ShortcutPress {
  element::Shortcut chord;
  friend bool operator==(const ShortcutPress&, const ShortcutPress&) = default;
};

// The elementary kinds a script expands to, in their order.
struct Move {
  friend bool operator==(const Move&, const Move&) = default;
};
struct PrimaryDown {
  friend bool operator==(const PrimaryDown&, const PrimaryDown&) = default;
};
struct PrimaryUp {
  friend bool operator==(const PrimaryUp&, const PrimaryUp&) = default;
};
struct SecondaryDown {
  friend bool operator==(const SecondaryDown&, const SecondaryDown&) = default;
};
struct SecondaryUp {
  friend bool operator==(const SecondaryUp&, const SecondaryUp&) = default;
};
struct KeyPress {
  element::Key key;
  element::Modifiers modifiers;
  bool repeat = false;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};
// A key event naming its physical key too; `base` is the character without shift or alt.
struct CodedKey {
  element::Key key;
  element::Modifiers modifiers;
  bool repeat = false;
  bool pressed = true;
  uint8_t code = 0;  // os::window::KeyCode
  std::optional<char32_t> base;
  friend bool operator==(const CodedKey&, const CodedKey&) = default;
};
struct Paste {
  PasteContent content;
  friend bool operator==(const Paste&, const Paste&) = default;
};
struct ScrollStep {
  float dx = 0, dy = 0;
  friend bool operator==(const ScrollStep&, const ScrollStep&) = default;
};
struct Fling {
  float vx = 0, vy = 0;
  friend bool operator==(const Fling&, const Fling&) = default;
};
struct FileDrag {
  enum class Stage : uint8_t { Over, Drop, Leave };
  Stage stage = Stage::Over;
  std::vector<std::string> paths;
  friend bool operator==(const FileDrag&, const FileDrag&) = default;
};
struct Wheel {
  float dx = 0, dy = 0;
  element::Modifiers modifiers;
  Phase phase = Phase::Moved;
  bool precise = true;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
struct Magnify {
  float delta = 0;
  Phase phase = Phase::Moved;
  friend bool operator==(const Magnify&, const Magnify&) = default;
};
struct Rotate {
  float degrees = 0;
  Phase phase = Phase::Moved;
  friend bool operator==(const Rotate&, const Rotate&) = default;
};
struct SmartMagnify {
  friend bool operator==(const SmartMagnify&, const SmartMagnify&) = default;
};
struct OtherDown {
  uint8_t button = 2;  // 2 middle, 3 back, 4 forward
  friend bool operator==(const OtherDown&, const OtherDown&) = default;
};
struct OtherUp {
  uint8_t button = 2;
  friend bool operator==(const OtherUp&, const OtherUp&) = default;
};
struct KeyRelease {
  element::Key key;
  element::Modifiers modifiers;
  friend bool operator==(const KeyRelease&, const KeyRelease&) = default;
};
// The change of the window's size since the resize began.
struct ResizeStep {
  float dw = 0, dh = 0;
  friend bool operator==(const ResizeStep&, const ResizeStep&) = default;
};

using Kind = std::variant<Mark, Focus, Reopen, Menu, PopupAnswer, FileDialogAnswer, Physical,
                          ShortcutPress, Move, PrimaryDown, PrimaryUp, SecondaryDown, SecondaryUp,
                          KeyPress, CodedKey, Paste, ScrollStep, Fling, FileDrag, Wheel, Magnify,
                          Rotate, SmartMagnify, OtherDown, OtherUp, KeyRelease, ResizeStep>;

}  // namespace script

// The record the run replays; it keeps the event's time.
struct ScriptInput {
  struct KeyDown {
    element::Key key;
    element::Modifiers modifiers;
    bool repeat = false;
    // Set for events naming their physical key, which may also be releases.
    std::optional<uint8_t> code;
    std::optional<char32_t> base;
    bool pressed = true;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
  };
  struct KeyUp {
    element::Key key;
    element::Modifiers modifiers;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
  };
  struct PasteText {
    std::string text;
    friend bool operator==(const PasteText&, const PasteText&) = default;
  };
  // The pointer family. Sub-kinds: 0 wheel in lines, 1 wheel in pixels, 2 move, 3/4 primary
  // down/up, 5/6 secondary down/up, 7 vertical scroll, 8 vertical fling, 9 scroll and 10 fling
  // with a horizontal part, 12 magnify, 13 rotate, 14 smart magnify, 15/16 other button down/up.
  struct Pointer {
    uint8_t kind = 2;
    script::Target target;
    float a = 0, b = 0;  // deltas, velocities, a magnification or an angle
    element::Modifiers modifiers;
    script::Phase phase = script::Phase::Moved;
    uint8_t button = 0;

    static Pointer of(uint8_t kind, const script::Target& target, float a = 0, float b = 0) {
      Pointer p;
      p.kind = kind;
      p.target = target;
      p.a = a;
      p.b = b;
      return p;
    }
    friend bool operator==(const Pointer&, const Pointer&) = default;
  };
  struct Resize {
    float dw = 0, dh = 0;
    friend bool operator==(const Resize&, const Resize&) = default;
  };
  struct DragOver {
    std::vector<std::string> paths;
    script::Target target;
    friend bool operator==(const DragOver&, const DragOver&) = default;
  };
  struct Drop {
    std::vector<std::string> paths;
    script::Target target;
    friend bool operator==(const Drop&, const Drop&) = default;
  };
  struct DragLeave {
    friend bool operator==(const DragLeave&, const DragLeave&) = default;
  };
  using Value =
      std::variant<script::Mark, KeyDown, KeyUp, PasteText, script::Paste, script::ShortcutPress,
                   script::Physical, Pointer, script::Focus, script::Reopen, Resize, script::Menu,
                   script::PopupAnswer, script::FileDialogAnswer, DragOver, Drop, DragLeave>;

  double time = 0;
  Value value;
  friend bool operator==(const ScriptInput&, const ScriptInput&) = default;
};

// One elementary parsed event.
struct Ev {
  script::Target target;
  script::Kind kind;
  double time = 0;  // seconds

  // The record the run replays for this event.
  ScriptInput to_public() const;
  friend bool operator==(const Ev&, const Ev&) = default;
};

namespace script {
// The events of the script's array, expanded and sorted by time (stable, in the total order of
// doubles). The error is the message the run ends with.
std::expected<std::vector<Ev>, std::string> parse_script(const nlohmann::json& events);
// load_script without ending the process.
std::expected<std::vector<Ev>, std::string> load(const nlohmann::json& value);
// read_script without ending the process: the file's JSON, or "{path}: {error}".
std::expected<nlohmann::json, std::string> read(const std::string& path);
}  // namespace script

// The JSON of --script; none without it. A read or JSON failure ends the process.
std::optional<nlohmann::json> read_script(const Args& args);
// An object stands for its "events" member (none without it), which must be an array. A
// malformed script ends the process.
std::vector<Ev> load_script(const nlohmann::json& value);

}  // namespace quon::tooling
