// Shader modules of the own backend: WGSL text with its BLAKE3 content hash, turned into a
// Metal function per pipeline stage either from the built-in library (looked up by a key over
// everything that changes the generated code) or by translation and compilation at run time.
#pragma once

#include <array>
#include <mutex>
#include <optional>

#include "base/blake3.h"
#include "os/metal/pipeline.h"
#include "quon/gpu/backend.h"
#include "quon/gpu/metal/layout.h"
#include "quon/gpu/wgsl.h"

namespace quon::gpu::metal {

using SizeBinding = std::pair<uint32_t, uint32_t>;  // (group, binding)

struct MetalShaderModule : backend::ShaderModule {
  static inline const backend::TypeId kType{"ShaderModule"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;

  std::string label;
  std::string wgsl;
  base::Digest hash{};
  const std::string& source() const override { return wgsl; }
  std::vector<CompilationMessage> compilation_info() const override { return {}; }

  // Parsed at most once; a module that does not parse stops the program.
  const wgsl::Declarations& parse() const;
  bool parsed() const;

 private:
  mutable std::once_flag once_;
  mutable std::optional<wgsl::Declarations> declarations_;
};

std::shared_ptr<MetalShaderModule> make_shader_module(const ShaderModuleDescriptor& desc);

// What a pipeline gets for one stage.
struct StageFunction {
  std::shared_ptr<os::metal::Function> function;
  std::vector<SizeBinding> sizes;  // storage buffers whose byte sizes the function reads
  std::array<uint32_t, 3> workgroup{0, 0, 0};
  bool built_in = false;  // from the built-in library rather than translated for the pipeline
};

struct StageRequest {
  const MetalShaderModule* module = nullptr;
  std::optional<std::string> entry;  // none: the stage's single entry point
  wgsl::Stage stage = wgsl::Stage::Vertex;
  const std::vector<ConstantEntry>* constants = nullptr;
  const StageResources* resources = nullptr;
  bool point_size = false;
};

// "k" and 32 hex digits: BLAKE3 over the module's hash and the text of the request.
std::string function_key(const StageRequest& request);

// One translated entry point: the Metal source and the function it declares.
struct Translation {
  std::string source;
  os::metal::FunctionSource function;
  std::vector<SizeBinding> sizes;
  std::array<uint32_t, 3> workgroup{0, 0, 0};
};
std::expected<Translation, std::string> translate(const StageRequest& request, const Version& msl);

// A library made ahead of time from captured translations, with its sorted tables.
struct BuiltinFunction {
  std::string key;
  std::string metal_name;  // namespace::entry
  std::vector<SizeBinding> sizes;
  std::array<uint32_t, 3> workgroup{0, 0, 0};
};
struct BuiltinLibrary {
  std::vector<std::string> modules;        // first 32 hex digits of each module's hash, sorted
  std::vector<BuiltinFunction> functions;  // sorted by key
  os::metal::LibrarySource library;
};
// The program's built-in library, installed once by whoever embeds it (the renderer).
void install_builtin_library(std::shared_ptr<const BuiltinLibrary> library);
std::shared_ptr<const BuiltinLibrary> builtin_library();

std::expected<StageFunction, std::string> stage_function(Shared& shared,
                                                         const StageRequest& request);

}  // namespace quon::gpu::metal
