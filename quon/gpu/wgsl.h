// A reader of WGSL declarations: entry points, resource bindings, overrides and struct
// layouts, which is what reflection needs. Function bodies are skipped, not compiled.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/gpu/types.h"

namespace quon::gpu::wgsl {

enum class Stage : uint8_t { Vertex, Fragment, Compute };

struct EntryPoint {
  std::string name{};
  Stage stage = Stage::Vertex;
  std::array<uint32_t, 3> workgroup_size{1, 1, 1};  // compute only
};

enum class BindingKind : uint8_t {
  Uniform,
  Storage,
  ReadOnlyStorage,
  Texture,
  DepthTexture,
  StorageTexture,
  Sampler,
  ComparisonSampler,
};

struct Binding {
  uint32_t group = 0;
  uint32_t binding = 0;
  std::string name{};
  BindingKind kind = BindingKind::Uniform;
  std::string type{};  // as written, e.g. "Globals" or "texture_2d<f32>"
};

struct Override {
  std::string name{};
  std::string type{};
  std::optional<uint32_t> id{};
  std::optional<double> default_value{};  // when the initialiser is a plain number or bool
};

struct Member {
  std::string name{};
  std::string type{};
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t align = 0;
  std::optional<uint32_t> location{};
  std::string builtin{};
  bool flat = false;
};

struct Struct {
  std::string name{};
  std::vector<Member> members{};
  uint32_t size = 0;
  uint32_t align = 0;
};

struct Declarations {
  std::vector<EntryPoint> entry_points{};
  std::vector<Binding> bindings{};
  std::vector<Override> overrides{};
  std::vector<Struct> structs{};

  const EntryPoint* entry(std::string_view name) const;
  const Struct* find_struct(std::string_view name) const;
};

// Fails with a message naming the line of the first declaration it cannot read.
std::expected<Declarations, Error> read(std::string_view source);

// Size and alignment of a WGSL type in host-shareable memory (uniform and storage layout),
// or nothing for a type it does not know.
struct Layout {
  uint32_t size, align;
};
std::optional<Layout> type_layout(std::string_view type, const Declarations& known);

}  // namespace quon::gpu::wgsl
