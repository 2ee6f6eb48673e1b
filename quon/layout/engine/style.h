// The layout engine's full style record and the geometry types it is expressed in.
// Every enum's numeric values are part of the engine's contract: compact styles store them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quon::layout::engine {

enum class AbsoluteAxis : uint8_t { Horizontal, Vertical };

template <class T>
struct Size {
  T width{};
  T height{};
  const T& get(AbsoluteAxis a) const { return a == AbsoluteAxis::Horizontal ? width : height; }
  T& get(AbsoluteAxis a) { return a == AbsoluteAxis::Horizontal ? width : height; }
  bool operator==(const Size&) const = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  bool operator==(const Point&) const = default;
};

template <class T>
struct Rect {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Rect&) const = default;
};

using OptSize = Size<std::optional<float>>;

// Room offered to a node in one axis: a definite amount, or one of the two intrinsic probes.
struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;

  static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  bool is_definite() const { return kind == Kind::Definite; }
  std::optional<float> as_option() const {
    return is_definite() ? std::optional<float>(value) : std::nullopt;
  }
  bool operator==(const AvailableSpace&) const = default;
};

// A length that may be a percentage of the containing block (fractions: 1.0 is 100 %).
struct LengthPercentage {
  enum class Kind : uint8_t { Points, Percent };
  Kind kind = Kind::Points;
  float value = 0.0f;
  static LengthPercentage points(float v) { return {Kind::Points, v}; }
  static LengthPercentage percent(float f) { return {Kind::Percent, f}; }
  bool operator==(const LengthPercentage&) const = default;
};

struct LengthPercentageAuto {
  enum class Kind : uint8_t { Points, Percent, Auto };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static LengthPercentageAuto points(float v) { return {Kind::Points, v}; }
  static LengthPercentageAuto percent(float f) { return {Kind::Percent, f}; }
  static LengthPercentageAuto auto_() { return {Kind::Auto, 0.0f}; }
  bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const LengthPercentageAuto&) const = default;
};

// A box size. MaxContent and MinContent are keywords without a number: the box's content size
// under that constraint in that axis (in the block axis both are the content height at the
// box's width). Both serve as minimum and maximum sizes in every formatting context; as a
// preferred size only max-content is honoured (the content of horizontally scrolling
// viewports) and min-content counts as auto. Compact styles hold only MaxContent inline.
struct Dimension {
  enum class Kind : uint8_t { Points, Percent, Auto, MaxContent, MinContent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static Dimension points(float v) { return {Kind::Points, v}; }
  static Dimension percent(float f) { return {Kind::Percent, f}; }
  static Dimension auto_() { return {Kind::Auto, 0.0f}; }
  static Dimension max_content() { return {Kind::MaxContent, 0.0f}; }
  static Dimension min_content() { return {Kind::MinContent, 0.0f}; }
  bool is_content_keyword() const { return kind == Kind::MaxContent || kind == Kind::MinContent; }
  bool operator==(const Dimension&) const = default;
};

// Display values. Block and FlowRoot are the two block-level values; FlowRoot always starts a
// new block formatting context (its children's margins never collapse through it).
enum class Display : uint8_t { Block = 0, FlowRoot = 1, Flex = 2, Grid = 3, None = 4 };

enum class Position : uint8_t { Static = 0, Relative = 1, Absolute = 2 };

enum class BoxSizing : uint8_t { BorderBox = 0, ContentBox = 1 };

// Hidden and Scroll make the box a scroll container (automatic minimum size 0); Scroll also
// reserves the scroll-bar width.
enum class Overflow : uint8_t { Visible = 0, Clip = 1, Hidden = 2, Scroll = 3 };

enum class FlexDirection : uint8_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };

enum class FlexWrap : uint8_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };

// Alignment keywords of all six alignment properties (the engine's numbering).
//   0 Normal       the property's CSS "normal" (stretch for items, start-like for content)
//   1 FlexStart    main-start / cross-start of a flex container (honours reverse and
//                  wrap-reverse); start elsewhere
//   2 FlexEnd      main-end / cross-end; end elsewhere
//   3 Start        start of the alignment container in writing-mode terms
//   4 End          end in writing-mode terms
//   5 SpaceBetween distributed: first and last flush, equal space between (content only)
//   6 SpaceAround  distributed: half a share at both ends (content only)
//   7 Center
//   8 SpaceEvenly  distributed: equal space everywhere (content only)
//   9 Stretch
//   10 Baseline    first-baseline alignment of flex items in rows (a box without a
//                  baseline uses its bottom edge); start elsewhere
// Keywords 0 to 9 fit the compact style's four bits; Baseline forces a full style there.
enum class Align : uint8_t {
  Normal = 0,
  FlexStart = 1,
  FlexEnd = 2,
  Start = 3,
  End = 4,
  SpaceBetween = 5,
  SpaceAround = 6,
  Center = 7,
  SpaceEvenly = 8,
  Stretch = 9,
  Baseline = 10,
};

// What happens when the aligned box is larger than its container. None behaves as Unsafe
// except for distributed content alignment, whose fallbacks are CSS's.
enum class OverflowPosition : uint8_t { None = 0, Safe = 1, Unsafe = 2 };

struct Alignment {
  Align keyword = Align::Normal;
  OverflowPosition overflow = OverflowPosition::None;
  bool operator==(const Alignment&) const = default;
};

// One side of a track's sizing function.
struct TrackBreadth {
  enum class Kind : uint8_t { Points, Percent, Fr, Auto, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static TrackBreadth points(float v) { return {Kind::Points, v}; }
  static TrackBreadth percent(float f) { return {Kind::Percent, f}; }
  static TrackBreadth fr(float f) { return {Kind::Fr, f}; }
  static TrackBreadth auto_() { return {Kind::Auto, 0.0f}; }
  static TrackBreadth min_content() { return {Kind::MinContent, 0.0f}; }
  static TrackBreadth max_content() { return {Kind::MaxContent, 0.0f}; }
  bool operator==(const TrackBreadth&) const = default;
};

// minmax(min, max); a plain breadth b is minmax(b, b) except fr, which is minmax(auto, fr).
// fit_content set: fit-content(limit), min auto, max max-content limited by `limit`.
struct TrackSize {
  TrackBreadth min;
  TrackBreadth max;
  std::optional<LengthPercentage> fit_content;
  static TrackSize of(TrackBreadth b) {
    if (b.kind == TrackBreadth::Kind::Fr) return {TrackBreadth::auto_(), b, std::nullopt};
    return {b, b, std::nullopt};
  }
  static TrackSize minmax(TrackBreadth lo, TrackBreadth hi) { return {lo, hi, std::nullopt}; }
  static TrackSize fit(LengthPercentage limit) {
    return {TrackBreadth::auto_(), TrackBreadth::max_content(), limit};
  }
  bool operator==(const TrackSize&) const = default;
};

// One entry of a grid template: a single track or repeat(). Line names are attached to the
// lines before each track and after the last (`names_after`).
struct TrackEntry {
  enum class Repeat : uint8_t { None, Count, AutoFill, AutoFit };
  Repeat repeat = Repeat::None;
  uint16_t count = 1;                           // for Repeat::Count
  std::vector<TrackSize> tracks;                // one for a single track, the pattern for repeat
  std::vector<std::vector<std::string>> names;  // names of the line before each track
  std::vector<std::string> names_after;         // names of the line after the last track
  bool operator==(const TrackEntry&) const = default;
};

// One end of a grid placement. Line numbers, occurrences and spans beyond 10,000 either way
// are clamped to 10,000, as browsers clamp overly large grids.
struct GridLine {
  enum class Kind : uint8_t { Auto, Line, Span, Named };
  Kind kind = Kind::Auto;
  int16_t value = 0;  // line number (negative counts from the end) or span count
  std::string name;   // for Named: the line or area name; value is the occurrence (0 = 1)
  static GridLine auto_() { return {}; }
  static GridLine line(int16_t n) { return {Kind::Line, n, {}}; }
  static GridLine span(int16_t n) { return {Kind::Span, n, {}}; }
  static GridLine named(std::string n, int16_t occurrence = 1) {
    return {Kind::Named, occurrence, std::move(n)};
  }
  bool operator==(const GridLine&) const = default;
};

struct GridPlacement {
  GridLine start;
  GridLine end;
  bool operator==(const GridPlacement&) const = default;
};

struct GridArea {
  std::string name;
  uint16_t row_start = 0;  // 1-based lines
  uint16_t row_end = 0;
  uint16_t column_start = 0;
  uint16_t column_end = 0;
  bool operator==(const GridArea&) const = default;
};

enum class GridAutoFlow : uint8_t { Row = 0, Column = 1, RowDense = 2, ColumnDense = 3 };

// Grid properties: of containers (templates, auto tracks, flow, areas) and of items
// (placements).
struct GridStyle {
  std::vector<TrackEntry> template_rows;
  std::vector<TrackEntry> template_columns;
  std::vector<TrackSize> auto_rows;
  std::vector<TrackSize> auto_columns;
  GridAutoFlow auto_flow = GridAutoFlow::Row;
  GridPlacement row;
  GridPlacement column;
  std::vector<GridArea> template_areas;
  bool operator==(const GridStyle&) const = default;
};

// Everything of a style except the grid properties.
struct BoxStyle {
  Display display = Display::Flex;
  Position position = Position::Static;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  float scrollbar_width = 0.0f;

  Rect<LengthPercentageAuto> inset{};  // all auto
  Size<Dimension> size{};
  Size<Dimension> min_size{};
  Size<Dimension> max_size{};
  std::optional<float> aspect_ratio;  // width / height
  Rect<LengthPercentageAuto> margin{
      LengthPercentageAuto::points(0), LengthPercentageAuto::points(0),
      LengthPercentageAuto::points(0), LengthPercentageAuto::points(0)};
  Rect<LengthPercentage> padding{};
  Rect<LengthPercentage> border{};

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Dimension flex_basis = Dimension::auto_();
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Size<LengthPercentage> gap{};  // width: column gap, height: row gap

  Alignment align_items{};
  std::optional<Alignment> align_self;
  Alignment justify_items{};
  std::optional<Alignment> justify_self;
  Alignment align_content{};
  Alignment justify_content{};

  bool operator==(const BoxStyle&) const = default;
};

// The full style of one node. Defaults are the engine's defaults (CSS initial values except
// display flex, border-box sizing). The grid properties sit in a record shared between
// copies and copied on the first change, so copying a style (the engine reads every child's)
// allocates nothing.
struct Style : BoxStyle {
  const GridStyle& grid() const {
    static const GridStyle kDefault;
    return grid_ ? *grid_ : kDefault;
  }
  GridStyle& grid_mut() {
    if (!grid_)
      grid_ = std::make_shared<GridStyle>();
    else if (grid_.use_count() > 1)
      grid_ = std::make_shared<GridStyle>(*grid_);
    return *grid_;
  }
  bool has_default_grid() const { return !grid_ || *grid_ == GridStyle{}; }
  bool operator==(const Style& o) const {
    return static_cast<const BoxStyle&>(*this) == static_cast<const BoxStyle&>(o) &&
           (grid_ == o.grid_ || grid() == o.grid());
  }

 private:
  std::shared_ptr<GridStyle> grid_;
};

}  // namespace quon::layout::engine
