// Writes quon/render/uber_library_data.inc: builds an uber pipeline on the own Metal backend
// with its translations captured, then turns the captured Metal text and function rows into
// the table the renderer embeds. Run it after every change to the uber source.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/blake3.h"
#include "fmt/format.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/shader.h"
#include "quon/render/renderer.h"
#include "quon/render/uber.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "uber_library: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: uber_library OUTPUT.inc");
  fs::path dir = fs::temp_directory_path() / fmt::format("uber_library.{}", getpid());
  fs::create_directories(dir);
  setenv("QUON_METAL_CAPTURE", dir.c_str(), 1);
  setenv("QUON_DISABLE_METALLIB", "1", 1);

  auto instance = quon::gpu::metal::create_instance();
  auto adapter = instance.request_adapter({});
  if (!adapter) die("no Metal adapter: " + adapter.error().message());
  auto device = adapter->request_device({});
  if (!device) die("no Metal device: " + device.error().message());
  auto renderer =
      quon::render::Renderer::create(device->first, quon::gpu::TextureFormat::Bgra8Unorm);
  if (!renderer) die("no renderer: " + renderer.error().message());

  std::string text;
  std::string rows;
  const std::regex row_re(R"re(\{"(k[0-9a-f]+)", "([^"]+)", \{([^}]*)\}, \{0, 0, 0\}\},)re");
  const std::regex arg_re(
      R"re(\[\[(buffer|texture|sampler)\((\d+)\)\]\], // group (\d+) binding (\d+))re");
  std::vector<fs::path> rows_found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".row") rows_found.push_back(e.path());
  std::sort(rows_found.begin(), rows_found.end());
  if (rows_found.size() != 2) die(fmt::format("{} functions captured, not 2", rows_found.size()));
  for (const auto& path : rows_found) {
    std::smatch m;
    std::string row = read(path);
    if (!std::regex_search(row, m, row_re)) die("unreadable row " + path.string());
    std::string key = m[1], name = m[2], sizes = m[3];
    std::string ns = name.substr(0, name.find("::"));
    std::string metal = read(dir / (ns + ".metal"));
    if (metal.empty()) die("no Metal text for " + name);
    const bool vertex = metal.find("vertex void") != std::string::npos;
    std::string entry = vertex ? "vs" : "fs";
    std::string args;
    for (std::sregex_iterator it(metal.begin(), metal.end(), arg_re), end; it != end; ++it) {
      std::string kind = (*it)[1] == "buffer"    ? "Buffer"
                         : (*it)[1] == "texture" ? "Texture"
                                                 : "Sampler";
      args += fmt::format("{{ArgumentKind::{}, {}, {}, {}}}, ", kind, (*it)[2].str(),
                          (*it)[3].str(), (*it)[4].str());
    }
    if (metal.find("Immediates&") != std::string::npos) die("immediates are not expected");
    text += metal;
    rows += fmt::format("    {{\"{}\", \"{}\", FunctionType::{}, \"{}\", {{{}}}, {{{}}}}},\n", key,
                        name, vertex ? "Vertex" : "Fragment", entry, args, sizes);
  }
  fs::remove_all(dir);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Made by tools/uber_library from the uber source whose BLAKE3 digest is below.\n"
      << "// clang-format off\n"
      << "constexpr std::string_view kSourceDigest =\n    \""
      << base::hex(base::blake3(quon::render::uber::plain_source())) << "\";\n"
      << "constexpr std::string_view kLibraryText = R\"metal(" << text << ")metal\";\n"
      << "const std::vector<Row> kRows = {\n"
      << rows << "};\n"
      << "// clang-format on\n";
  if (!out) die(std::string("cannot write ") + argv[1]);
  return 0;
}
