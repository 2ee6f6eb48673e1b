// The tooling's command line: every developer option as one record, the usage text, and the
// stop with a message when an option is malformed. Arguments it does not know stay, in order,
// for the application.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/scroll_bars.h"

namespace quon::tooling::args {

enum class KeysTheme : uint8_t { Light, Dark, Auto };
// Numbered as the scroll-bar style's show policy.
using ScrollBarsMode = element::scroll_bars::Show;
enum class KeysCorner : uint8_t { BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };

struct DurationChoice {
  enum class Kind : uint8_t { Unset, Auto, Seconds };
  Kind kind = Kind::Unset;
  double seconds = 0;
  friend bool operator==(const DurationChoice&, const DurationChoice&) = default;
};

struct Args {
  std::optional<double> at;  // never together with at_mark
  std::optional<std::string> at_mark;
  double start = 0;
  std::optional<std::string> start_mark;
  std::optional<uint64_t> frames;
  double fps = 60;
  DurationChoice duration;
  uint64_t every = 1;                       // at least 1
  uint64_t cols = 10;                       // at least 1
  std::vector<std::array<float, 4>> crops;  // x, y, width, height in points
  std::optional<std::string> crop_key;
  std::optional<std::string> snap, scene, theme, script, out, tree, trace, strip, window, video,
      desktop, variant;
  std::optional<std::optional<std::string>> playground;  // given, with an optional story
  std::optional<float> scale;                            // above 0
  std::optional<std::pair<float, float>> size;           // points, both above 0
  bool native = false, trace_all = false, list_scenes = false, first_pixels = false,
       list_windows = false, chrome = false, pointer = false, whole_window = false;
  KeysTheme keys_theme = KeysTheme::Auto;
  std::optional<ScrollBarsMode> scroll_bars;
  std::optional<KeysCorner> keys;
  std::vector<std::string> extra_args;

  // The process's own arguments, without the program name.
  static Args parse();
  // A given list, without the program name. Help prints the usage and exits with status 0; a
  // malformed option ends the process through die().
  static Args parse_from(const std::vector<std::string>& list);

  // Whether the options ask for tooling work instead of the live event loop: any of the output
  // and listing options or the virtual desktop, or, without --native, any of the frame count,
  // duration, script, trace or output folder.
  bool asks_tooling() const;
  // --native on a window that keeps no native trace: --trace and --frames go.
  void drop_native_scoped();
};

// How parsing ends when it does not give a record: the text for standard error and the exit
// status (0 after help, 2 after an error).
struct Exit {
  std::string text;
  int status = 2;
  friend bool operator==(const Exit&, const Exit&) = default;
};
std::expected<Args, Exit> parse_list(const std::vector<std::string>& list);

// The usage text, without a final newline.
extern const std::string_view kUsage;

// A number as the options read it, without trimming: an optional sign, then digits with an
// optional point and exponent, or inf, infinity or nan. Too large is infinite.
std::optional<double> parse_decimal(std::string_view text);

// Prints the message and a newline to standard error and exits with status 2.
[[noreturn]] void die(const std::string& message);

}  // namespace quon::tooling::args

namespace quon::tooling {
using args::Args;
}  // namespace quon::tooling
