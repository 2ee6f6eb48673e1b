// Parsing of the tooling options: "--name value" and "--name=value"; an option whose value
// is optional takes the next argument only when it is not itself an option.
#include "quon/tooling/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace quon::tooling {
namespace {

enum class Arity : uint8_t { Flag, Optional, Required };

struct Cursor {
  const std::vector<std::string>& list;
  size_t at = 0;
};

std::optional<double> number(const std::string& s) {
  double v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

bool positive_finite(double v) {
  return std::isfinite(v) && v > 0;
}

// The number as it is stored, a float: finite and above 0 there too (1e39 would be infinite,
// 1e-50 zero).
std::optional<float> positive_float(double v) {
  if (!(v > 0 && v <= std::numeric_limits<float>::max())) return std::nullopt;
  const float f = float(v);
  if (!(f > 0)) return std::nullopt;
  return f;
}

std::optional<std::pair<float, float>> size_of(const std::string& s) {
  const size_t x = s.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto w = number(s.substr(0, x)), h = number(s.substr(x + 1));
  if (!w || !h) return std::nullopt;
  auto fw = positive_float(*w), fh = positive_float(*h);
  if (!fw || !fh) return std::nullopt;
  return std::pair{*fw, *fh};
}

std::optional<uint8_t> policy_of(const std::string& s) {
  if (s == "automatic") return 0;
  if (s == "when-scrolling") return 1;
  if (s == "always") return 2;
  return std::nullopt;
}

}  // namespace

std::optional<ParseError> parse_into(Args& a, const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    std::string name = list[i];
    std::optional<std::string> inline_value;
    if (!name.starts_with("--")) return ParseError{"unexpected argument " + name};
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto take = [&](Arity arity) -> std::optional<std::optional<std::string>> {
      if (inline_value) {
        if (arity == Arity::Flag) return std::nullopt;
        return std::optional<std::string>(*inline_value);
      }
      const bool next = i + 1 < list.size() && !list[i + 1].starts_with("--");
      if (arity == Arity::Flag) return std::optional<std::string>();
      if (next) return std::optional<std::string>(list[++i]);
      if (arity == Arity::Optional) return std::optional<std::string>();
      return std::nullopt;
    };
    auto missing = [&] { return ParseError{name + " needs a value"}; };
    auto bad = [&](const std::string& v) { return ParseError{"bad value for " + name + ": " + v}; };

    auto optional_path = [&](std::optional<std::string>& field) -> std::optional<ParseError> {
      auto v = take(Arity::Optional);
      field = v->value_or("");
      return std::nullopt;
    };
    auto required = [&](auto&& store) -> std::optional<ParseError> {
      auto v = take(Arity::Required);
      if (!v) return missing();
      return store(**v);
    };
    auto flag = [&](bool& field) -> std::optional<ParseError> {
      if (!take(Arity::Flag)) return ParseError{name + " takes no value"};
      field = true;
      return std::nullopt;
    };
    auto text = [&](std::optional<std::string>& field) {
      return required([&](const std::string& v) -> std::optional<ParseError> {
        field = v;
        return std::nullopt;
      });
    };

    std::optional<ParseError> error;
    if (name == "--snap")
      error = optional_path(a.snap);
    else if (name == "--tree")
      error = optional_path(a.tree);
    else if (name == "--video")
      error = optional_path(a.video);
    else if (name == "--strip")
      error = optional_path(a.strip);
    else if (name == "--first-pixels")
      error = optional_path(a.first_pixels);
    else if (name == "--desktop")
      error = optional_path(a.desktop);
    else if (name == "--trace")
      error = optional_path(a.trace);
    else if (name == "--list-scenes")
      error = flag(a.list_scenes);
    else if (name == "--list-windows")
      error = flag(a.list_windows);
    else if (name == "--native")
      error = flag(a.native);
    else if (name == "--script")
      error = text(a.script);
    else if (name == "--out")
      error = text(a.out);
    else if (name == "--scene")
      error = text(a.scene);
    else if (name == "--theme")
      error = text(a.theme);
    else if (name == "--variant")
      error = text(a.variant);
    else if (name == "--window")
      error = text(a.window);
    else if (name == "--playground") {
      auto v = take(Arity::Optional);
      a.playground = *v;
    } else if (name == "--frames") {
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size()) return bad(v);
        a.frames = n;
        return std::nullopt;
      });
    } else if (name == "--duration" || name == "--scale") {
      const bool is_scale = name == "--scale";
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        auto n = number(v);
        if (!n) return bad(v);
        if (is_scale) {
          auto scale = positive_float(*n);
          if (!scale) return bad(v);
          a.scale = *scale;
        } else {
          if (!positive_finite(*n)) return bad(v);
          a.duration = *n;
        }
        return std::nullopt;
      });
    } else if (name == "--fps" || name == "--start" || name == "--at") {
      // --fps above 0; the moments at 0 or later.
      std::optional<double>& field = name == "--fps" ? a.fps : name == "--start" ? a.start : a.at;
      const bool positive = name == "--fps";
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        auto n = number(v);
        if (!n || !std::isfinite(*n) || (positive ? !(*n > 0) : !(*n >= 0))) return bad(v);
        field = *n;
        return std::nullopt;
      });
    } else if (name == "--every") {
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        uint32_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size() || n < 1) return bad(v);
        a.every = n;
        return std::nullopt;
      });
    } else if (name == "--size") {
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        auto s = size_of(v);
        if (!s) return bad(v);
        a.size = s;
        return std::nullopt;
      });
    } else if (name == "--scroll-bars") {
      error = required([&](const std::string& v) -> std::optional<ParseError> {
        auto p = policy_of(v);
        if (!p) return bad(v);
        a.scroll_bars = p;
        return std::nullopt;
      });
    } else {
      error = ParseError{"unknown option " + name};
    }
    if (error) return error;
  }
  return std::nullopt;
}

Args Args::parse_from(const std::vector<std::string>& list) {
  Args a;
  if (auto error = parse_into(a, list)) args::die(error->message);
  return a;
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

bool Args::asks_tooling() const {
  if (snap || tree || video || strip || list_scenes || first_pixels || list_windows || desktop)
    return true;
  return !native && (frames || duration || script || trace || out);
}

void Args::drop_native_scoped() {
  if (!native) return;
  trace.reset();
  frames.reset();
}

namespace args {
void die(const std::string& message) {
  const std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // The option may be read inside the event loop's start, with worker threads running whose
  // static owners would abort the process if their destructors ran: end without them.
  std::fflush(nullptr);
  std::_Exit(2);
}
}  // namespace args

}  // namespace quon::tooling
