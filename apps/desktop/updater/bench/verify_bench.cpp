// Throughput of the streamed signature check (BLAKE2b-512 prehash, 64 KiB pieces) and of the
// legacy check that holds the whole archive in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/desktop/updater/verify.h"
#include "base/file.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64_of(const fs::path& p) {
  fs::path out = p;
  out += ".b64";
  std::string cmd = "base64 -w0 '" + p.string() + "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  return slurp(out);
}

struct Fixture {
  fs::path dir;
  fs::path file;
  std::string key;
  std::string prehashed;
  std::string legacy;

  Fixture() {
    dir = base::make_unique_dir(fs::temp_directory_path(), "vorlane-verify-bench-").value();
    file = dir / "archive";
    {
      std::ofstream out(file, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 2654435761u >> 24);
      for (int i = 0; i < 16; ++i)
        out << block;  // 16 MiB
    }
    std::string d = "'" + dir.string() + "/";
    std::string cmd = "minisign -G -W -p " + d + "k.pub' -s " + d + "k.sec' >/dev/null && " +
                      "minisign -S -s " + d + "k.sec' -m " + d + "archive' -x " + d +
                      "pre.sig' >/dev/null && minisign -S -l -s " + d + "k.sec' -m " + d +
                      "archive' -x " + d + "legacy.sig' >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    key = base64_of(dir / "k.pub");
    prehashed = base64_of(dir / "pre.sig");
    legacy = base64_of(dir / "legacy.sig");
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VerifyPrehashed(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto ok = vorlane::updater::verify::verify_file(f.key, f.prehashed, f.file);
    if (!ok) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.file)));
}
BENCHMARK(BM_VerifyPrehashed)->Unit(benchmark::kMillisecond);

void BM_VerifyLegacy(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto ok = vorlane::updater::verify::verify_file(f.key, f.legacy, f.file);
    if (!ok) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.file)));
}
BENCHMARK(BM_VerifyLegacy)->Unit(benchmark::kMillisecond);

}  // namespace
