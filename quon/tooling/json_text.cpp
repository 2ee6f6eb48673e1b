// Tooling JSON as text, walked by hand: nlohmann's own number form is not always the shortest
// that reads back, and it writes no ".0" on whole numbers.
#include "quon/tooling/json_text.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/escape.h"
#include "quon/motion/trace/motion_trace.h"

namespace quon::tooling::json_text {

void append_plain(std::string& out, double v) {
  motion::trace::append_number(out, v);
}

void append_number(std::string& out, double v) {
  const size_t at = out.size();
  motion::trace::append_number(out, v);
  if (!std::isfinite(v)) return;
  if (out.find('.', at) == std::string::npos) out += ".0";
}

void append(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
      out += std::to_string(value.get<int64_t>());
      return;
    case T::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return;
    case T::number_float:
      append_number(out, value.get<double>());
      return;
    case T::string:
      base::append_quoted(out, value.get_ref<const std::string&>());
      return;
    case T::binary:
      out += "null";
      return;
    case T::array: {
      out += '[';
      bool next = false;
      for (const nlohmann::json& item : value) {
        if (next) out += ',';
        next = true;
        append(out, item);
      }
      out += ']';
      return;
    }
    case T::object: {
      // The object's map keeps its keys in byte order.
      out += '{';
      bool next = false;
      for (const auto& [key, item] : value.items()) {
        if (next) out += ',';
        next = true;
        base::append_quoted(out, key);
        out += ':';
        append(out, item);
      }
      out += '}';
      return;
    }
  }
}

std::string dump(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace quon::tooling::json_text
