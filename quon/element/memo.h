// Memoisation: the thread-local scope every view build runs in, the runtime's memo cache and
// the upkeep the commit does on it (entries kept by use, flattened spans that follow the
// retained node table), the splice of a memoised subtree into its element, and the view's
// forms: `el::memo` and `El::keyed_rows`.
//
// A view memoises a subtree by naming it and the inputs it is built from:
//   el::memo("term3", term_card, index, term)
// calls term_card(index, term) on the first build and again only when an input, the builder or
// the environment the runtime opens the build with (appearance, pixel scale, colour blending,
// scroll bars) changes; otherwise it hands back the subtree kept from before, which the commit
// then restores from the last node table without walking it. The builder must be a function of
// its inputs alone (a function, or a lambda that captures nothing that changes). A list
// memoises its rows by key in one line:
//   el::col().keyed_rows(lines, line_key, grid_line)
// Outside a view build (no memo scope open) both just build.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/fx_hash.h"
#include "quon/element/callable.h"
#include "quon/element/el.h"
#include "quon/element/rc.h"
#include "quon/element/states.h"
#include "quon/element/vocabulary.h"
#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/value.h"

namespace quon::element::memo {

using Rect = motion::Rect;

struct Shared {
  std::vector<El> children;
  bool has_input = false;
  uint8_t subtree_flags = 0;
  // What the commit's key check found in these children, which never change once shared:
  // 0 not checked yet, 1 no duplicate key anywhere below, 2 a duplicate.
  mutable uint8_t key_check = 0;
};

struct Built {
  El el;
  Rc<Shared> shared;
  uint64_t id = 0;            // key of the flattened span in MemoCache::flat_spans
  uint64_t flatten_word = 0;  // tested by the flatten step
};

// A shared immutable string, compared and hashed by its bytes.
using Key = Rc<std::string>;

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  size_t operator()(const Key& k) const { return (*this)(std::string_view(*k)); }
};
struct KeyEq {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const Key& k) { return *k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }
};

struct StaticReader {
  const void* desc = nullptr;
  states::TypeId id;
};
using DynamicReader = Fn<bool(const Rect&, const Rect&)>;  // identified by its object

// One recorded layout read. Kinds 0 to 2 name a key path; kind 2 also its reader; kind 3 is a
// shared list of rectangles.
struct Read {
  uint8_t kind = 0;
  std::string key_path;
  std::variant<std::monostate, StaticReader, DynamicReader> reader;
  std::optional<Rect> result;
  Rc<std::vector<Rect>> rects;
};

// Floats compare as floats: NaN is never equal, the two zeros are.
bool operator==(const Read& a, const Read& b);

// A layout read handed back to the commit; kind 2 ends a list.
struct ReadNote {
  uint8_t kind = 0;
  std::array<uint64_t, 4> data{};
  std::string key_path;
  uint64_t word = 0;
};

// The build context's blocks, kept for the scope's lifetime for memoised builders to read.
struct CtxPath {
  std::optional<std::string> path;
  uint64_t a = 0, b = 0;
};
struct CtxExtra {
  std::shared_ptr<const void> map;
  uint64_t a = 0, b = 0;
};

struct U128 {
  uint64_t lo = 0, hi = 0;
  friend bool operator==(const U128&, const U128&) = default;
};

struct Entry {
  std::vector<Read> reads;
  std::vector<Key> nested;
  std::optional<std::string> text;
  Key shared_text;
  uint64_t word = 0;
  Rc<Built> built;
  uint64_t extra = 0;
  uint64_t last_used = 0;  // generation
  uint64_t row_tag = 0;    // 0: in no virtual row
};

}  // namespace quon::element::memo

namespace quon::element::memo_reuse {

using CurvePair = std::pair<motion::Anim, motion::Anim>;

struct PendingFlat {
  uint64_t id = 0;
  uint64_t start = 0, count = 0;
  Rc<CurvePair> curves;
  std::array<uint64_t, 6> words{};
};

struct ReusedSpan {
  uint64_t old_start = 0, new_start = 0, len = 0;
  uint64_t flags = 0;  // bit 0: the span's node ids stay as they are
  static constexpr uint64_t kKeepIds = 1;
};

struct FlattenedMemo {
  uint64_t start = 0, count = 0;
  motion::NodeId first_node = 0, last_node = 0;
  Rc<CurvePair> curves;
  std::array<uint64_t, 6> words{};
};

using FlatSpans = std::unordered_map<uint64_t, FlattenedMemo>;

// Moves each span that lies inside a reused span by that span's offset, taking its new first
// and last node ids from nodes unless the reused span keeps ids; removes every other span.
void remap_spans(FlatSpans& spans, std::span<const ReusedSpan> reused,
                 std::span<const motion::NodeId> nodes);

}  // namespace quon::element::memo_reuse

namespace quon::element::memo {

// For one old node index of a prune: whether it stays and where.
struct Prune {
  bool kept = false;
  uint64_t new_index = 0;
};

class MemoCache {
 public:
  // Scratch vectors of the commit: cleared between commits, their storage kept.
  std::vector<memo_reuse::PendingFlat> pending_flats;
  std::vector<memo_reuse::ReusedSpan> reused_spans;
  std::vector<uint64_t> scratch_words_a, scratch_words_b;
  std::vector<uint8_t> scratch_bytes;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint8_t> bytes_a, bytes_b;
  std::vector<std::pair<Key, uint64_t>> nested_rows;  // worklist of keep_nested_rows

  std::unordered_map<Key, Entry, KeyHash, KeyEq> entries;
  memo_reuse::FlatSpans flat_spans;
  std::unordered_set<uint64_t> scratch_set;
  uint64_t flat_len = 0;
  uint64_t generation = 0;
  uint64_t next_id = 1;  // of the next subtree `el::memo` builds
  // Since the cache was made: subtrees `el::memo` handed back kept, and those it built.
  struct Counts {
    uint64_t kept = 0, built = 0;
  } counts;

  // Removes the entries not used since the generation `since`, and the spans of their subtrees.
  void keep_since(uint64_t since);
  void clear();
  void commit_flattened(std::span<const motion::NodeId> nodes, uint64_t flat_count,
                        std::optional<std::vector<memo_reuse::PendingFlat>> pending,
                        std::vector<memo_reuse::ReusedSpan> reused,
                        std::vector<std::pair<uint32_t, uint32_t>> pairs);
  void on_prune(std::span<const Prune> remap);
};

struct Scope {
  MemoCache cache;
  std::vector<Key> used_keys;
  std::vector<std::vector<Key>> key_frames;
  std::vector<std::vector<Read>> frames;
  std::vector<ReadNote> noted_reads;
  bool read_layout = false;
  CtxPath ctx_path;
  CtxExtra ctx_extra;
  uint64_t env_hash = 0;
  uint64_t row_tag = 0;
  float pixel_scale = 1;

  // Appends to the innermost frame each read it does not hold yet.
  void note(std::span<const Read> reads);
};

struct Finished {
  MemoCache cache;
  std::vector<ReadNote> noted_reads;
  bool read_layout = false;
};

class Guard {
 public:
  Guard() = default;
  Guard(Guard&& o) noexcept : armed_(std::exchange(o.armed_, false)) {}
  Guard& operator=(Guard&&) = delete;
  ~Guard();

  // Takes the innermost scope off the stack; stops with "memo scope" when none is open.
  Finished finish();

 private:
  friend Guard enter(MemoCache, uint32_t, const std::array<U128, 4>&, uint32_t, uint32_t, CtxPath,
                     CtxExtra, float);
  explicit Guard(bool armed) : armed_(armed) {}
  bool armed_ = false;
};

// Opens a scope over the cache. appearance is 0 or 1; the appearance values hold two per
// appearance (index appearance and appearance + 2).
Guard enter(MemoCache cache, uint32_t appearance, const std::array<U128, 4>& appearance_values,
            uint32_t flag, uint32_t blend_srgb, CtxPath ctx_path, CtxExtra ctx_extra,
            float pixel_scale);

// The list fast path: marks the entries of kept rows (and everything nested in them) used,
// then enters.
Guard enter_partial(MemoCache cache, const std::unordered_set<uint64_t>& tags, uint32_t appearance,
                    const std::array<U128, 4>& appearance_values, uint32_t flag,
                    uint32_t blend_srgb, CtxPath ctx_path, CtxExtra ctx_extra, float pixel_scale);

void keep_nested_rows(MemoCache& cache, std::vector<std::pair<Key, uint64_t>>& worklist,
                      uint64_t generation);

// The framework's size comparison as a static reader: equal exactly when the widths and the
// heights are (positions are not compared). desc points at the comparison function.
using SizeComparison = bool (*)(const Rect&, const Rect&);
StaticReader size_reader();

// Records a kind-2 read in the innermost scope's innermost frame, when there is one; true when
// it did (the read then decides by the reader).
bool read_layout_with(std::string_view key_path, std::variant<StaticReader, DynamicReader> reader,
                      std::optional<Rect> result);

// Never 0, so 0 keeps meaning no row.
uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key);

// Runs f on the innermost open scope under exclusive access; false when none is open.
bool with_innermost(const std::function<void(Scope&)>& f);

namespace in_virtual_row_detail {

// Restores the remembered row tag into whatever scope is innermost when dropped.
class Reset {
 public:
  explicit Reset(uint64_t tag);
  ~Reset();
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  bool active_ = false;
  uint64_t previous_ = 0;
};

}  // namespace in_virtual_row_detail

template <class F>
decltype(auto) in_virtual_row(uint64_t tag, F&& build) {
  in_virtual_row_detail::Reset reset(tag);
  return std::forward<F>(build)();
}

namespace snapshot {

// Leaves the snapshot scope it entered when dropped.
class Guard {
 public:
  Guard() = default;
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

[[nodiscard]] Guard enter();

// The number of open snapshot scopes on this thread.
size_t depth();

}  // namespace snapshot

}  // namespace quon::element::memo

namespace quon::element::memo {

// `row` kept as a memo under the span id: its children move into the shared part.
Rc<Built> keep(El row, uint64_t id);

// The element a memo hands to the view for `built`: a copy of its root naming the kept subtree.
El hit(const Rc<Built>& built);

// What a memo's look-up decided: hand back the kept subtree, build and keep a new one, or just
// build (no scope open, or the subtree already handed out in this build).
enum class Look : uint8_t { Plain, Kept, Build };
struct Found {
  Look look = Look::Plain;
  El el;              // the kept subtree, for Look::Kept
  uint64_t word = 0;  // the inputs folded with the scope's environment
};

// Looks the key up in the innermost scope's cache under the inputs' word. Look::Build opens
// the frames that collect the build's layout reads and nested memos; keep_built closes them.
// An entry whose build read the layout is built again: the read's result is not known here.
Found look_up(std::string_view key, uint64_t inputs);
El keep_built(std::string_view key, uint64_t word, El built);

// While one lives, memos on this thread just build: the unmemoised build, for comparisons.
class Unmemoised {
 public:
  Unmemoised();
  ~Unmemoised();
  Unmemoised(const Unmemoised&) = delete;
  Unmemoised& operator=(const Unmemoised&) = delete;
};

namespace inputs {

// Folds one input into the word: numbers and enums by value, strings (C strings included) by
// their bytes, other pointers by their address (for entries of static tables), optionals,
// pairs, tuples and ranges by their parts.
template <class T>
void add(base::FxHasher& h, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_integral_v<U> || std::is_enum_v<U>) {
    h.add(uint64_t(v));
  } else if constexpr (std::is_same_v<U, float>) {
    h.add_f32(v);
  } else if constexpr (std::is_same_v<U, double>) {
    h.add(std::bit_cast<uint64_t>(v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    h.add_bytes(std::string_view(v));  // C strings too, before other pointers
  } else if constexpr (std::is_pointer_v<U>) {
    h.add(uint64_t(reinterpret_cast<uintptr_t>(v)));
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    h.add(v.has_value());
    if (v.has_value()) add(h, *v);
  } else if constexpr (requires { std::tuple_size<U>::value; } && !std::ranges::range<U>) {
    std::apply([&](const auto&... part) { (add(h, part), ...); }, v);
  } else if constexpr (std::ranges::range<U>) {
    h.add(uint64_t(std::ranges::distance(v)));
    for (const auto& part : v)
      add(h, part);
  } else {
    static_assert(sizeof(U) == 0,
                  "a memo input is a number, enum, pointer, string, optional, "
                  "pair, tuple or range of those");
  }
}

template <class F, class... In>
uint64_t word(const F& build, const In&... in) {
  base::FxHasher h;
  h.add(uint64_t(typeid(F).hash_code()));
  // Functions of one signature share a type: the address tells them apart.
  if constexpr (std::is_function_v<F>) add(h, &build);
  if constexpr (std::is_pointer_v<F>) add(h, build);
  (add(h, in), ...);
  return h.finish();
}

}  // namespace inputs

}  // namespace quon::element::memo

namespace quon::element::el {

// The subtree build(inputs...) memoised under the key (see the top of this file).
template <class F, class... In>
El memo(std::string_view key, F&& build, const In&... in) {
  memo::Found found = memo::look_up(key, memo::inputs::word(build, in...));
  if (found.look == memo::Look::Kept) return std::move(found.el);
  El built = std::invoke(build, in...);
  if (found.look == memo::Look::Plain) return built;
  return memo::keep_built(key, found.word, std::move(built));
}

}  // namespace quon::element::el

namespace quon::element {

template <class R, class K, class B>
El El::keyed_rows(const R& items, K key_of, B build) && {
  const std::string list = key_ ? *key_ + "/" : std::string("/");
  memo_built.reset();
  for (const auto& item : items) {
    El row = el::memo(list + std::string(key_of(item)), build, item);
    subtree_flags |= row.subtree_flags;
    children_.push_back(std::move(row));
  }
  return std::move(*this);
}

}  // namespace quon::element
