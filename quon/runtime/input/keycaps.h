// The keystroke overlay of recorded runs: keycap chips for the keys, chords and text a script
// typed, in one corner of the frame, and a short ripple where the pointer went down. It keeps
// the history, decides what shows at a given time and in which glyphs, and hands that to a
// small runtime of its own whose paint list the caller draws over its frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/key_event.h"
#include "quon/element/shortcut.h"
#include "quon/runtime/cx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input::keycaps {

// One chip of the history.
struct Cap {
  std::string text;  // before display shortening
  uint64_t seq = 0;
  double time = 0;  // seconds on the caller's clock: when added or last extended
  uint32_t repeat = 1;
  bool typed = false;  // collects typed text
  friend bool operator==(const Cap&, const Cap&) = default;
};

struct Press {
  uint64_t seq = 0;
  float x = 0, y = 0;  // points of the frame
  double time = 0;
  friend bool operator==(const Press&, const Press&) = default;
};

// The corners in the order of the "--keys" words bottom-left, bottom, bottom-right, top-left,
// top, top-right.
enum class Corner : uint8_t { BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };
enum class Theme : uint8_t { Light, Dark, Auto };

// The overlay runtime's state.
struct Scene {
  struct Chip {
    std::string text;  // as displayed
    uint64_t seq = 0;
    friend bool operator==(const Chip&, const Chip&) = default;
  };
  struct Ripple {
    uint64_t seq = 0;
    float x = 0, y = 0;
    friend bool operator==(const Ripple&, const Ripple&) = default;
  };
  std::vector<Chip> chips;  // oldest first, at most three
  std::vector<Ripple> ripples;
  Corner corner = Corner::BottomLeft;
  bool dark = false;
};

inline constexpr double kMergeWithin = 1.0;  // seconds
inline constexpr double kChipLife = 1.5;
inline constexpr double kRippleLife = 0.12;
inline constexpr size_t kVisibleChips = 3;
inline constexpr size_t kTypedShown = 24;  // characters

// The chip a key press adds, and whether it is typed; none for a modifier's release.
struct ChipText {
  std::string text;
  bool typed = false;
  friend bool operator==(const ChipText&, const ChipText&) = default;
};
std::optional<ChipText> key_chip(const element::KeyEvent& event);
// A chord pressed as a whole: its modifier glyphs and its key's cap.
std::string chord_chip(const element::Shortcut& chord);
// What a chip shows: blanks as "␣", long typed runs cut to "…" and their last 23 characters,
// repeats as "{} ×{}".
std::string display_text(const Cap& cap);
// First character upper-cased when its upper case is one character that lowers back to it;
// the rest lower-cased.
std::string capitalised(std::string_view text);

// The overlay's view: chips 8 points apart in the scene's corner, 24 points from its edges,
// and a ripple around each visible press.
El view(const Scene& scene, Cx& cx);

class Overlay {
 public:
  // No corner: key presses, chords and typed text are ignored (ripples may still show).
  Overlay(std::optional<Corner> corner, Theme theme, bool presses, float width, float height,
          float scale);
  ~Overlay();
  Overlay(Overlay&&) noexcept;
  Overlay& operator=(Overlay&&) noexcept;

  // A key press at time t. While focus is on a concealed input, what would reach it as text (a
  // text key without ctrl, cmd or logo, alt included) shows one bullet per character instead.
  void key(const element::KeyEvent& event, double t, bool concealed = false);
  // A chord pressed as a whole. While concealed, a character key without ctrl, alt or cmd
  // shows as one typed bullet.
  void chord(const element::Shortcut& chord, double t, bool concealed = false);
  void press(double t, float x, float y);
  // Drops what expired, updates the scene when what shows changed, and runs one frame of the
  // overlay runtime.
  void frame(bool caller_dark, double now, double frame_time);

  const Scene& scene() const;
  // How many times the scene was replaced.
  uint64_t scene_updates() const { return scene_updates_; }
  const std::vector<Cap>& chips() const { return chips_; }
  Core& runtime();

 private:
  void add(std::string text, bool typed, double t);

  struct Rt;
  std::unique_ptr<Rt> rt_;
  bool has_chips_ = false;
  std::vector<Cap> chips_;
  uint64_t next_chip_ = 0;
  bool has_presses_ = false;
  std::vector<Press> presses_;
  uint64_t next_press_ = 0;
  Theme theme_ = Theme::Auto;
  uint64_t scene_updates_ = 0;
};

}  // namespace quon::runtime::input::keycaps
