// Stage function lookup: the built-in table first, else translation of the one entry point
// with the stage's resource map and compilation of the result. QUON_METAL_CAPTURE collects
// every run-time translation as the material of a built-in library.
#include "quon/gpu/metal/shader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/core.h>

#include "base/fatal.h"
#include "os/softgpu/shader.h"

namespace quon::gpu::metal {

using base::blake3;
using base::hex;

namespace {

std::mutex g_builtin_mutex;
std::shared_ptr<const BuiltinLibrary> g_builtin;

std::string_view stage_name(wgsl::Stage stage) {
  switch (stage) {
    case wgsl::Stage::Vertex:
      return "Vertex";
    case wgsl::Stage::Fragment:
      return "Fragment";
    case wgsl::Stage::Compute:
      return "Compute";
  }
  return "";
}

os::metal::FunctionType function_type(wgsl::Stage stage) {
  switch (stage) {
    case wgsl::Stage::Vertex:
      return os::metal::FunctionType::Vertex;
    case wgsl::Stage::Fragment:
      return os::metal::FunctionType::Fragment;
    case wgsl::Stage::Compute:
      return os::metal::FunctionType::Kernel;
  }
  return os::metal::FunctionType::Vertex;
}

std::string_view space_name(Space space) {
  switch (space) {
    case Space::Buffer:
      return "buffer";
    case Space::Texture:
      return "texture";
    case Space::Sampler:
      return "sampler";
  }
  return "";
}

std::string resources_text(const StageResources& r) {
  std::string out = "{";
  for (const auto& [at, target] : r.targets)
    out += fmt::format("({},{})={}{}{},", at.first, at.second, space_name(target.space),
                       int(target.index), target.writable ? "w" : "");
  out += "}";
  out += r.immediates ? fmt::format(" immediates {}", int(*r.immediates)) : " no immediates";
  out += r.sizes ? fmt::format(" sizes {}", int(*r.sizes)) : " no sizes";
  return out;
}

std::string constants_text(const std::vector<ConstantEntry>* constants) {
  std::string out = "{";
  if (constants)
    for (const auto& c : *constants)
      out += fmt::format("{}={},", c.key, c.value);
  return out + "}";
}

// Names Metal reserves get a trailing underscore, as the translator writes them.
std::string metal_name(const std::string& entry) {
  static constexpr std::string_view kReserved[] = {"main",   "kernel",   "vertex", "fragment",
                                                   "device", "constant", "thread"};
  for (auto r : kReserved)
    if (entry == r) return entry + "_";
  return entry;
}

// A storage binding's type whose size only the host knows: a runtime-sized array, bare or as
// a struct's last member.
bool runtime_sized(const wgsl::Binding& b, const wgsl::Declarations& d) {
  auto is_runtime_array = [](std::string_view type) {
    if (!type.starts_with("array<")) return false;
    int depth = 0;
    for (char c : type.substr(5)) {
      if (c == '<') ++depth;
      if (c == '>') --depth;
      if (c == ',' && depth == 1) return false;
    }
    return true;
  };
  if (b.kind != wgsl::BindingKind::Storage && b.kind != wgsl::BindingKind::ReadOnlyStorage)
    return false;
  if (is_runtime_array(b.type)) return true;
  const wgsl::Struct* s = d.find_struct(b.type);
  return s && !s->members.empty() && is_runtime_array(s->members.back().type);
}

const wgsl::EntryPoint* find_entry(const wgsl::Declarations& d, const StageRequest& r,
                                   std::string& error) {
  if (r.entry) {
    const wgsl::EntryPoint* e = d.entry(*r.entry);
    if (!e || e->stage != r.stage) error = fmt::format("no entry point {}", *r.entry);
    return e && e->stage == r.stage ? e : nullptr;
  }
  const wgsl::EntryPoint* found = nullptr;
  int count = 0;
  for (const auto& e : d.entry_points)
    if (e.stage == r.stage) {
      found = &e;
      ++count;
    }
  if (count != 1) {
    error = fmt::format("no single {} entry point", stage_name(r.stage));
    return nullptr;
  }
  return found;
}

std::string argument_line(const wgsl::Binding& b, const Target& t) {
  static constexpr std::string_view kAttribute[] = {"buffer", "texture", "sampler"};
  return fmt::format("  {} {} [[{}({})]], // group {} binding {}{}", b.type, b.name,
                     kAttribute[static_cast<size_t>(t.space)], int(t.index), b.group, b.binding,
                     t.writable ? ", written" : "");
}

std::optional<std::filesystem::path> capture_directory() {
  static const std::optional<std::filesystem::path> dir = []() {
    const char* v = std::getenv("QUON_METAL_CAPTURE");
    return v && *v ? std::optional<std::filesystem::path>(v) : std::nullopt;
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) base::fatal("QUON_METAL_CAPTURE: write");
}

std::string sizes_text(const std::vector<SizeBinding>& sizes) {
  std::string out = "{";
  for (size_t i = 0; i < sizes.size(); ++i)
    out += fmt::format("{}{{{}, {}}}", i ? ", " : "", sizes[i].first, sizes[i].second);
  return out + "}";
}

// The material of a built-in library: the namespaced source, the table row and the WGSL.
void capture(const std::filesystem::path& dir, const StageRequest& request,
             const std::string& key) {
  auto t = translate(request, Version{3, 0});
  if (!t) base::fatal(t.error());
  size_t split = t->source.rfind("#include");
  split = split == std::string::npos ? 0 : t->source.find('\n', split) + 1;
  std::string includes = t->source.substr(0, split);
  std::string body = t->source.substr(split);
  std::string ns = "m" + hex(blake3(body), 32);
  write_file(dir / (ns + ".metal"), fmt::format("{}namespace {} {{\n{}\n}}\n", includes, ns, body));
  write_file(dir / (key + ".row"),
             fmt::format("{{\"{}\", \"{}::{}\", {}, {{{}, {}, {}}}}},\n", key, ns, t->function.name,
                         sizes_text(t->sizes), t->workgroup[0], t->workgroup[1], t->workgroup[2]));
  write_file(dir / (hex(request.module->hash, 32) + ".source"), request.module->wgsl);
}

std::shared_ptr<os::metal::Library> device_builtin(Shared& shared) {
  std::call_once(shared.builtin_once, [&] {
    auto library = builtin_library();
    if (!library) return;
    auto loaded = os::metal::Library::create(library->library);
    if (loaded) shared.builtin = std::move(*loaded);
  });
  return shared.builtin;
}

}  // namespace

std::string MetalShaderModule::debug() const {
  return fmt::format("ShaderModule {{ label: {}, hash: {}, parsed: {} }}", label, hex(hash, 32),
                     parsed());
}

const wgsl::Declarations& MetalShaderModule::parse() const {
  std::call_once(once_, [this] {
    auto d = wgsl::read(wgsl);
    if (!d) base::fatal(fmt::format("{}: {}", label, d.error().message()));
    declarations_ = std::move(*d);
  });
  return *declarations_;
}

bool MetalShaderModule::parsed() const {
  return declarations_.has_value();
}

void install_builtin_library(std::shared_ptr<const BuiltinLibrary> library) {
  std::lock_guard lock(g_builtin_mutex);
  g_builtin = std::move(library);
}

std::shared_ptr<const BuiltinLibrary> builtin_library() {
  std::lock_guard lock(g_builtin_mutex);
  return g_builtin;
}

std::shared_ptr<MetalShaderModule> make_shader_module(const ShaderModuleDescriptor& desc) {
  auto m = std::make_shared<MetalShaderModule>();
  m->label = desc.label.empty() ? "shader" : desc.label;
  m->wgsl = desc.wgsl;
  m->hash = blake3(desc.wgsl);
  auto library = builtin_library();
  bool built_in = library && std::binary_search(library->modules.begin(), library->modules.end(),
                                                hex(m->hash, 32));
  // A built-in module is parsed only when a pipeline needs a function the library lacks.
  if (!built_in) m->parse();
  return m;
}

std::string function_key(const StageRequest& r) {
  std::string text =
      fmt::format("{}|{}|{}|{}|{}|{}", stage_name(r.stage),
                  r.entry ? fmt::format("Some({})", *r.entry) : "None", constants_text(r.constants),
                  "default", r.point_size, r.resources ? resources_text(*r.resources) : "{}");
  std::vector<std::byte> input(r.module->hash.size() + text.size());
  std::memcpy(input.data(), r.module->hash.data(), r.module->hash.size());
  std::memcpy(input.data() + r.module->hash.size(), text.data(), text.size());
  return "k" + hex(blake3(input), 32);
}

std::expected<Translation, std::string> translate(const StageRequest& r, const Version& msl) {
  const wgsl::Declarations& d = r.module->parse();
  std::string error;
  const wgsl::EntryPoint* entry = find_entry(d, r, error);
  if (!entry) return std::unexpected(error);
  Translation t;
  if (r.constants) {
    for (const auto& c : *r.constants) {
      bool known = std::any_of(d.overrides.begin(), d.overrides.end(), [&](const auto& o) {
        return o.name == c.key || (o.id && std::to_string(*o.id) == c.key);
      });
      if (!known)
        return std::unexpected(fmt::format("{}: overrides: no override {}", entry->name, c.key));
      t.function.constants.emplace_back(c.key, c.value);
    }
  }
  t.function.name = metal_name(entry->name);
  t.function.type = function_type(r.stage);
  t.function.module = os::softgpu::module_identity(r.module->wgsl);
  t.function.entry = entry->name;
  if (r.stage == wgsl::Stage::Compute) t.workgroup = entry->workgroup_size;

  static constexpr std::string_view kQualifier[] = {"vertex", "fragment", "kernel"};
  std::string body =
      fmt::format("{} void {}(\n", kQualifier[static_cast<size_t>(r.stage)], t.function.name);
  static constexpr os::metal::ArgumentKind kKinds[] = {os::metal::ArgumentKind::Buffer,
                                                       os::metal::ArgumentKind::Texture,
                                                       os::metal::ArgumentKind::Sampler};
  for (const wgsl::Binding& b : d.bindings) {
    auto it = r.resources ? r.resources->targets.find({b.group, b.binding})
                          : decltype(r.resources->targets.end()){};
    if (!r.resources || it == r.resources->targets.end()) continue;
    t.function.arguments.push_back(
        {kKinds[static_cast<size_t>(it->second.space)], it->second.index, b.group, b.binding});
    body += argument_line(b, it->second) + "\n";
    if (runtime_sized(b, d) && it->second.space == Space::Buffer)
      t.sizes.emplace_back(b.group, b.binding);
  }
  if (r.resources && r.resources->immediates) {
    t.function.arguments.push_back(
        {os::metal::ArgumentKind::Immediates, *r.resources->immediates, 0, 0});
    body += fmt::format("  constant Immediates& immediates [[buffer({})]],\n",
                        int(*r.resources->immediates));
  }
  if (r.resources && r.resources->sizes && !t.sizes.empty())
    body += fmt::format("  constant uint* sizes [[buffer({})]],\n", int(*r.resources->sizes));
  body += ") {\n  // the body of WGSL entry point " + entry->name + "\n}\n";
  t.source = fmt::format(
      "// Metal Shading Language {}.{}\n#include <metal_stdlib>\n"
      "#include <simd/simd.h>\n\nusing metal::uint;\n\n{}",
      msl.major, msl.minor, body);
  return t;
}

std::expected<StageFunction, std::string> stage_function(Shared& shared, const StageRequest& r) {
  std::string key = function_key(r);
  if (auto library = builtin_library()) {
    auto row =
        std::lower_bound(library->functions.begin(), library->functions.end(), key,
                         [](const BuiltinFunction& f, const std::string& k) { return f.key < k; });
    if (row != library->functions.end() && row->key == key) {
      auto loaded = device_builtin(shared);
      auto function = loaded ? loaded->new_function_with_name(row->metal_name) : nullptr;
      if (!function) return std::unexpected(fmt::format("no function {}", row->metal_name));
      return StageFunction{std::move(function), row->sizes, row->workgroup, true};
    }
  }
  if (auto dir = capture_directory()) capture(*dir, r, key);
  auto t = translate(r, shared.msl);
  if (!t) return std::unexpected(t.error());
  std::string name = t->function.name;
  auto library = os::metal::Library::create({t->source, {t->function}});
  if (!library) return std::unexpected(fmt::format("{}: Metal: {}", name, library.error()));
  auto function = (*library)->new_function_with_name(name);
  if (!function) return std::unexpected(fmt::format("no function {}", name));
  return StageFunction{std::move(function), std::move(t->sizes), t->workgroup};
}

}  // namespace quon::gpu::metal
