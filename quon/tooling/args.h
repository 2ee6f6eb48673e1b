// The tooling's command-line options as start-up reads them: which ask for tooling work, and
// the per-window values the main window's start-up takes (size, theme, scene, trace...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quon::tooling {

struct Args {
  // Options that take an output path, or stand alone.
  std::optional<std::string> snap, tree, video, strip, first_pixels;
  bool list_scenes = false;
  bool list_windows = false;
  std::optional<std::string> desktop;  // "" when given without a value
  std::optional<uint64_t> frames;
  std::optional<double> duration;
  std::optional<std::string> script;
  std::optional<std::string> trace;  // "" when given without a path
  std::optional<std::string> out;
  bool native = false;
  std::optional<std::string> scene;
  std::optional<std::pair<float, float>> size;  // points, from "WxH"
  std::optional<float> scale;
  std::optional<std::string> theme;
  std::optional<uint8_t> scroll_bars;                    // the show policy
  std::optional<std::optional<std::string>> playground;  // given, with an optional story
  std::optional<std::string> variant;
  std::optional<std::string> window;
  // The frame clock of recorded runs: frames per second, the first dumped and the snapshot
  // moment (seconds), and every n-th dumped frame written.
  std::optional<double> fps, start, at;
  std::optional<uint32_t> every;

  // Args::parse: the process's own arguments, without the program name.
  static Args parse();
  // Args::parse_from: a given list, without the program name. Both end the process through
  // die() on an option error.
  static Args parse_from(const std::vector<std::string>& list);

  // Whether the options ask for tooling work instead of the live event loop: any of the output
  // and listing options or the virtual desktop, or, without --native, any of the frame count,
  // duration, script, trace or output folder.
  bool asks_tooling() const;
  // --native on a window that keeps no native trace: --trace and --frames go.
  void drop_native_scoped();
};

// The list form of a parse error, without ending the process.
struct ParseError {
  std::string message;
};
std::optional<ParseError> parse_into(Args& out, const std::vector<std::string>& list);

namespace args {
// Prints the message and a newline to standard error and exits with status 2.
[[noreturn]] void die(const std::string& message);
}  // namespace args

}  // namespace quon::tooling
