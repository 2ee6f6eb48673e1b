// Layout reads: what a view or handler asked about the previous commit's layout, the snapshot of
// boxes those reads are answered from, and the rule that finds them stale. The turn's check of
// the reads and the delivery to layout-read handlers are in frame.h (frame/layout_read.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quon::runtime {
struct Cx;
}  // namespace quon::runtime

namespace quon::runtime::frame {

// x, y, width, height in points.
using ReadBox = std::array<float, 4>;
using SeenRects = std::unordered_map<std::string, std::optional<ReadBox>>;

// A comparison of two boxes: true when they count as the same for the read.
using SameBoxes = std::function<bool(const ReadBox&, const ReadBox&)>;

// A comparator object shared by reference: reads holding the same object are one read.
struct Reader {
  SameBoxes same;
};

// How a recorded read decides that it is stale: tolerant (any edge or size moved by more than
// half a point, or the element appeared or went), or a custom comparator, held boxed with the
// identity of its type or shared by reference.
struct LayoutRead {
  struct Boxed {
    SameBoxes same;
    std::array<uint64_t, 2> type{};
  };
  std::variant<std::monostate, Boxed, std::shared_ptr<const Reader>> form;

  static LayoutRead tolerant() { return {}; }
  static LayoutRead boxed(SameBoxes same, std::array<uint64_t, 2> type) {
    return {Boxed{std::move(same), type}};
  }
  // A shared comparator; none stands for the tolerant form.
  static LayoutRead shared(std::shared_ptr<const Reader> reader) {
    if (!reader) return {};
    return {std::move(reader)};
  }

  bool is_tolerant() const { return std::holds_alternative<std::monostate>(form); }
  // Both tolerant, or custom with the same shared object or the same boxed type.
  bool same_form(const LayoutRead& o) const;
  // Whether the read is stale between the box seen and the current one.
  bool moved(const std::optional<ReadBox>& seen, const std::optional<ReadBox>& current) const;
};

// One read a view made: how it decides, the key read and where the view code read it.
struct ReadRecord {
  LayoutRead read;
  std::string key;
  std::source_location location;
};

// Appends a read unless the list holds an equal one: the same key and form.
void note_read_at(std::vector<ReadRecord>& reads, std::string_view key, LayoutRead read,
                  std::source_location location);

// The tolerant rule: both present and some edge or size moved by more than half a point, or
// exactly one present.
bool box_moved(const std::optional<ReadBox>& seen, const std::optional<ReadBox>& current);

// The recorded box for the key, or none when the snapshot lacks the key.
std::optional<ReadBox> seen_rect(const SeenRects& seen, std::string_view key);

// The width and height the key's element had at the previous commit, or none when no commit
// recorded it; the read is recorded either way.
std::optional<std::array<float, 2>> read_rect(
    Cx& cx, std::string_view key, std::source_location location = std::source_location::current());

}  // namespace quon::runtime::frame
