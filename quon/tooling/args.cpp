// Parsing of the tooling options: one pass, each argument compared whole with the option
// names; a value option takes the next argument whatever it is.
#include "quon/tooling/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "base/unicode.h"
#include "quon/tooling/window_choice.h"

namespace quon::tooling::args {

const std::string_view kUsage = R"usage(usage: <app> [window]
  --snap out.png        render offscreen (no window) at --at seconds
  --scene NAME          start from a named scene (--list-scenes)
  --playground [NAME]   open App::playground at launch, at a story; headless too
  --variant N|NAME      open --playground's story on a variant (1 is the first)
                        (--snap with --playground takes only the story's stage by default;
                        --out, --video and --strip frames are the whole window)
  --whole-window        --snap with --playground takes the whole window: list, stage and side
  --crop KEY            crop --snap to the element with that key or path (with --playground,
                        one on the stage, or anywhere in the window with --whole-window)
  --at SECONDS          virtual time of the snapshot/tree (default: end of frames or script);
                        mark:NAME or mark:NAME+0.5 for a script mark's time (also --start)
  --size WxH            viewport in points      --scale N   device scale (default 2)
  --theme dark|light    system appearance
  --scroll-bars MODE    scroll bars: when-scrolling (headless default), always, automatic
  --script FILE.json    timestamped input, replayed headless (move/down/up/tap/drag, keys,
                        {"focus":false}); a key with "repeat":true is a held key's auto-repeat;
                        {"type":"mark","name":N} marks a time;
                        {"type":"shortcut","chord":"cmd+space"} presses a chord through its
                        registered global shortcut handler, never on_key;
                        an object adds "displays" and "pointer" for place() (quon-placed, --tree)
                        menu-pick with an "id" and menu-cancel answer a pop-up menu;
                        file-dialog with a "path" and file-dialog-cancel a file dialog
  --frames N --fps 60 --start S --out DIR     dump N frames from S seconds
  --video out.mp4       stream frames into ffmpeg (.mp4 H.264, .mov ProRes 4444, .webm VP9);
                        --frames N or --duration SECONDS|auto long (default auto: to the
                        script's "end" mark, or 1 s after its last event)
  --keys [CORNER]       draw keycaps for script keys and chords on frames (bottom-left default;
                        bottom, bottom-right, top-left, top, top-right); never in --tree
  --keys-theme auto|light|dark   cap colours (default auto: match the app's background)
  --pointer             draw a ripple where the script presses
  --desktop BACKDROP.png  draw every visible window at its placed frame, with corners and
                        shadows, over the backdrop (scaled to fill). The output is --size
                        points, else the script's primary display, else the backdrop's pixels
                        at --scale; script x/y are output points, keys go to the key window;
                        --window KEY picks the window --scene and --tree describe
  --strip out.png --crop x,y,w,h --every K    tile dumped frames into one image
                        (repeat --crop to stack several regions per frame; --cols N per row)
  --tree out.json       element tree with animated values
  --trace out.jsonl     per-frame rects/opacity in motion-lint JSONL, with the tracks each frame
                        sampled (tk) and why it was animating (quality.why)
  --trace-all           trace unkeyed elements too, by path
  --native             trace native submissions; --frames N stops after N frames
  --first-pixels        report when the first GPU-complete offscreen pixels are readable
  --window KEY         select a window for headless tools (run_windows, App::window)
  --list-windows       list window keys using a deterministic virtual display
  --chrome              draw where macOS puts the traffic lights; list elements overlapping them
  other arguments are passed to the app (quon::tooling::extra_args))usage";

namespace {

// A number as Rust-style parsing reads it: an optional sign, digits, a point, an exponent, or
// inf, infinity and nan.
template <class T>
std::optional<T> parse_decimal_as(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (p != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinite and too small is zero, as a float parse rounds them.
    const bool negative = s.starts_with('-');
    const size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && s.find('-', e) != std::string_view::npos;
    if (tiny) return negative ? -T(0) : T(0);
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// A number read after trimming Unicode white space.
template <class T>
std::optional<T> parse_number(std::string_view s) {
  return parse_decimal_as<T>(base::trim(s));
}

// A count read as a number: truncated toward zero, negative and NaN 0, saturating at the top.
uint64_t count_of(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(v);
}

bool above_zero(float v) {
  return std::isfinite(v) && v > 0;
}

std::optional<std::pair<float, float>> size_of(std::string_view s) {
  const size_t x = s.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_number<float>(s.substr(0, x)), h = parse_number<float>(s.substr(x + 1));
  if (!w || !h || !above_zero(*w) || !above_zero(*h)) return std::nullopt;
  return std::pair{*w, *h};
}

// Four numbers split at ","; none when a piece does not parse or the count is not four.
std::optional<std::array<float, 4>> crop_of(std::string_view s) {
  std::array<float, 4> r{};
  size_t n = 0;
  for (size_t start = 0;; ++n) {
    const size_t comma = s.find(',', start);
    const auto v = parse_number<float>(s.substr(start, comma - start));
    if (!v || n >= 4) return std::nullopt;
    r[n] = *v;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (n != 3) return std::nullopt;
  return r;
}

std::optional<ScrollBarsMode> scroll_bars_of(std::string_view s) {
  s = base::trim(s);
  if (s == "when-scrolling") return ScrollBarsMode::WhenScrolling;
  if (s == "always") return ScrollBarsMode::Always;
  if (s == "automatic" || s == "auto") return ScrollBarsMode::Automatic;
  return std::nullopt;
}

std::optional<KeysCorner> corner_of(std::string_view s) {
  constexpr std::pair<std::string_view, KeysCorner> kCorners[] = {
      {"bottom-left", KeysCorner::BottomLeft},
      {"bottom", KeysCorner::Bottom},
      {"bottom-right", KeysCorner::BottomRight},
      {"top-left", KeysCorner::TopLeft},
      {"top", KeysCorner::Top},
      {"top-right", KeysCorner::TopRight},
  };
  for (const auto& [name, corner] : kCorners)
    if (s == name) return corner;
  return std::nullopt;
}

struct Failed {
  std::string message;
};

// Seconds or "mark:NAME" into the pair of fields; a mark clears the seconds.
template <class Seconds>
void seconds_or_mark(const std::string& v, Seconds& seconds, std::optional<std::string>& mark,
                     const Seconds& cleared) {
  if (v.starts_with("mark:")) {
    mark = v.substr(5);
    seconds = cleared;
    return;
  }
  const auto n = parse_number<double>(v);
  if (!n) throw Failed{"not a number: " + v};
  seconds = Seconds(*n);
  mark.reset();
}

}  // namespace

std::expected<Args, Exit> parse_list(const std::vector<std::string>& list) {
  Args a;
  try {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& name = list[i];
      const auto value = [&]() -> const std::string& {
        if (i + 1 >= list.size()) throw Failed{name + " needs a value"};
        return list[++i];
      };
      const auto number = [&] {
        const std::string& v = value();
        const auto n = parse_number<double>(v);
        if (!n) throw Failed{"not a number: " + v};
        return *n;
      };
      const std::pair<const char*, std::optional<std::string> Args::*> texts[] = {
          {"--snap", &Args::snap},     {"--scene", &Args::scene},     {"--theme", &Args::theme},
          {"--script", &Args::script}, {"--out", &Args::out},         {"--tree", &Args::tree},
          {"--trace", &Args::trace},   {"--strip", &Args::strip},     {"--window", &Args::window},
          {"--video", &Args::video},   {"--desktop", &Args::desktop}, {"--variant", &Args::variant},
      };
      const std::pair<const char*, bool Args::*> flags[] = {
          {"--native", &Args::native},
          {"--trace-all", &Args::trace_all},
          {"--list-scenes", &Args::list_scenes},
          {"--first-pixels", &Args::first_pixels},
          {"--list-windows", &Args::list_windows},
          {"--chrome", &Args::chrome},
          {"--pointer", &Args::pointer},
          {"--whole-window", &Args::whole_window},
      };
      bool known = false;
      for (const auto& [option, field] : texts)
        if (name == option) {
          a.*field = value();
          known = true;
        }
      for (const auto& [option, field] : flags)
        if (name == option) {
          a.*field = true;
          known = true;
        }
      if (known) continue;
      if (name == "-h" || name == "--help") {
        return std::unexpected(Exit{std::string(kUsage) + "\n", 0});
      } else if (name == "--at") {
        seconds_or_mark(value(), a.at, a.at_mark, std::optional<double>());
      } else if (name == "--start") {
        const std::string& v = value();
        if (v.starts_with("mark:")) {
          a.start_mark = v.substr(5);  // the seconds stay as they were
        } else {
          seconds_or_mark(v, a.start, a.start_mark, a.start);
        }
      } else if (name == "--frames") {
        a.frames = count_of(number());
      } else if (name == "--fps") {
        a.fps = number();
      } else if (name == "--duration") {
        const std::string& v = value();
        if (v == "auto") {
          a.duration = {args::DurationChoice::Kind::Auto, 0};
        } else {
          const auto n = parse_number<double>(v);
          if (!n) throw Failed{"not a number: " + v};
          a.duration = {args::DurationChoice::Kind::Seconds, *n};
        }
      } else if (name == "--every") {
        a.every = std::max<uint64_t>(count_of(number()), 1);
      } else if (name == "--cols") {
        a.cols = std::max<uint64_t>(count_of(number()), 1);
      } else if (name == "--crop") {
        const std::string& v = value();
        const auto rect = crop_of(v);
        // Rectangles must lie in the output: finite, not negative, with a size.
        const bool sound = rect && std::isfinite((*rect)[0]) && std::isfinite((*rect)[1]) &&
                           (*rect)[0] >= 0 && (*rect)[1] >= 0 && above_zero((*rect)[2]) &&
                           above_zero((*rect)[3]);
        if (sound) {
          a.crops.push_back(*rect);
        } else if (v.find(',') != std::string::npos) {
          throw Failed{"--crop is x,y,w,h in points, or an element's key or path"};
        } else {
          a.crop_key = v;
        }
      } else if (name == "--playground") {
        if (i + 1 < list.size() && !list[i + 1].starts_with("--"))
          a.playground = std::optional<std::string>(list[++i]);
        else
          a.playground = std::optional<std::string>();
      } else if (name == "--scale") {
        const std::string& v = value();
        const auto n = parse_number<float>(v);
        if (!n || !above_zero(*n)) throw Failed{"--scale is a number above 0: " + v};
        a.scale = *n;
      } else if (name == "--size") {
        const std::string& v = value();
        a.size = size_of(v);
        if (!a.size) throw Failed{"--size is WxH, both above 0: " + v};
      } else if (name == "--keys") {
        const auto corner = i + 1 < list.size() ? corner_of(list[i + 1]) : std::nullopt;
        if (corner) ++i;
        a.keys = corner.value_or(KeysCorner::BottomLeft);
      } else if (name == "--keys-theme") {
        const std::string& v = value();
        if (v == "auto")
          a.keys_theme = KeysTheme::Auto;
        else if (v == "light")
          a.keys_theme = KeysTheme::Light;
        else if (v == "dark")
          a.keys_theme = KeysTheme::Dark;
        else
          throw Failed{"--keys-theme is auto, light or dark"};
      } else if (name == "--scroll-bars") {
        const std::string& v = value();
        a.scroll_bars = scroll_bars_of(v);
        if (!a.scroll_bars)
          throw Failed{"--scroll-bars is when-scrolling, always or automatic: " + v};
      } else if (name == "--hot" || name == "--hot-control" || name == "--snap-on-patch") {
        throw Failed{"live editing requires the quon/hot feature; use scripts/quon-dev"};
      } else {
        a.extra_args.push_back(name);
      }
    }
    if (a.variant && !a.playground) throw Failed{"--variant needs --playground"};
    if (a.crop_key && !a.snap) throw Failed{"--crop KEY needs --snap"};
    if (a.whole_window && (!a.playground || !a.snap))
      throw Failed{"--whole-window needs --playground and --snap"};
  } catch (const Failed& f) {
    return std::unexpected(Exit{f.message + "\n", 2});
  }
  return a;
}

Args Args::parse_from(const std::vector<std::string>& list) {
  auto parsed = parse_list(list);
  if (parsed) return *std::move(parsed);
  std::fwrite(parsed.error().text.data(), 1, parsed.error().text.size(), stderr);
  std::fflush(nullptr);
  std::_Exit(parsed.error().status);
}

Args Args::parse() {
  // The kernel's copy of the command line: NUL-separated, the program name first.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> list;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    list.push_back(all.substr(start, i - start));
    start = i + 1;
  }
  if (!list.empty()) list.erase(list.begin());
  return parse_from(list);
}

std::optional<double> parse_decimal(std::string_view text) {
  return parse_decimal_as<double>(text);
}

bool Args::asks_tooling() const {
  return !nothing_headless(*this);
}

void Args::drop_native_scoped() {
  if (!native) return;
  trace.reset();
  frames.reset();
}

void die(const std::string& message) {
  const std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // The option may be read inside the event loop's start, with worker threads running whose
  // static owners would abort the process if their destructors ran: end without them.
  std::fflush(nullptr);
  std::_Exit(2);
}

}  // namespace quon::tooling::args
