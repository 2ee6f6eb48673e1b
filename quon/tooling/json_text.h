// The text form of tooling JSON (trace lines, element trees, run reports): compact, object keys
// in byte order, numbers in the shortest decimal text that reads back as the same double. A
// single-precision value is widened to double first, so 0.1f is written 0.10000000149011612;
// whole numbers carry ".0" (1024.0) and values that are not finite are written as null.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quon::tooling::json_text {

// A double as tooling JSON writes it: shortest round-trip digits, ".0" on whole numbers.
void append_number(std::string& out, double v);
// The same digits without the ".0" (the present and channel fields of trace lines).
void append_plain(std::string& out, double v);

// The value as compact text. Floating-point numbers follow `append_number`; integers are
// written as integers.
void append(std::string& out, const nlohmann::json& value);
std::string dump(const nlohmann::json& value);

}  // namespace quon::tooling::json_text
