// A coverage-guided mutation loop around one harness, for builds whose code is compiled with
// -fsanitize-coverage=trace-pc (GCC then calls __sanitizer_cov_trace_pc in every basic block)
// under AddressSanitizer and UndefinedBehaviorSanitizer. Inputs that reach new edges (or an
// edge a new number of times) join the corpus; a crash, a failed property or a hang writes
// the input that caused it to the output folder before the process ends.
//
//   fuzz_<name> -t SECONDS [-x DICT] [-o FOLDER] [-max_len N] [-timeout SECONDS] [-seed N]
//               CORPUS_FOLDER...
//
// This file itself is compiled without the coverage calls.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/fuzz/common/harness.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kMapBits = 16;
constexpr size_t kMapSize = size_t{1} << kMapBits;

uint8_t g_map[kMapSize];
std::atomic<bool> g_tracing{false};
thread_local uintptr_t g_previous = 0;

// The input being run, for the crash and hang handlers.
const uint8_t* g_input = nullptr;
size_t g_input_size = 0;
char g_crash_path[4096];
char g_hang_path[4096];
std::atomic<int64_t> g_run_started_ms{0};  // 0: no input running

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void write_input(const char* path) {
  if (g_input == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_input_size) {
    ssize_t n = ::write(fd, g_input + done, g_input_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  const char note[] = "fuzz: the input was written to ";
  (void)!::write(2, note, sizeof note - 1);
  (void)!::write(2, path, std::strlen(path));
  (void)!::write(2, "\n", 1);
}

void on_death() {
  write_input(g_crash_path);
}

void on_signal(int sig) {
  write_input(g_crash_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Edges: the hash of the previous block's location with this one's.
extern "C" void __sanitizer_cov_trace_pc() {
  if (!g_tracing.load(std::memory_order_relaxed)) return;
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t here = ((pc ^ (pc >> 15)) * 0x9E3779B97F4A7C15ull) >> (64 - kMapBits);
  g_map[(here ^ g_previous) & (kMapSize - 1)]++;
  g_previous = here >> 1;
}

unsigned bucket(uint8_t count) {
  if (count < 4) return count;  // 1, 2, 3
  if (count < 8) return 4;
  if (count < 16) return 5;
  if (count < 32) return 6;
  return count < 128 ? 7 : 0;  // 0 stands for 128 and more
}

struct Options {
  double seconds = 60;
  double timeout = 5;
  size_t max_len = 4096;
  uint64_t seed = 0;
  fs::path dict;
  fs::path out;
  std::vector<fs::path> corpus;
};

// "name=\"value\"" or "\"value\"" lines with \\, \" and \xNN escapes; # comments.
std::vector<std::string> read_dictionary(const fs::path& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string word;
    for (size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close) {
        if (line[i + 1] == 'x' && i + 3 < close) {
          word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          word += line[++i];
        }
      } else {
        word += line[i];
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

class Fuzzer {
 public:
  explicit Fuzzer(Options options)
      : options_(std::move(options)),
        rng_(options_.seed ? options_.seed : std::random_device{}()),
        seen_(kMapSize * 8, false) {
    if (!options_.dict.empty()) dictionary_ = read_dictionary(options_.dict);
  }

  int run() {
    for (const fs::path& folder : options_.corpus) {
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) continue;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > options_.max_len) bytes.resize(options_.max_len);
        execute(bytes, /*save=*/false);
      }
    }
    if (corpus_.empty()) corpus_.push_back("");
    std::fprintf(stderr, "fuzz: %zu seeds, %zu features\n", corpus_.size(), features_);

    const auto started = Clock::now();
    auto last_report = started;
    const auto end = started + std::chrono::duration<double>(options_.seconds);
    for (;;) {
      const auto t = Clock::now();
      if (t >= end) break;
      if (t - last_report > std::chrono::seconds(10)) {
        report(t - started);
        last_report = t;
      }
      std::string input = corpus_[pick(corpus_.size())];
      mutate(input);
      execute(input, /*save=*/true);
    }
    report(Clock::now() - started);
    std::fprintf(stderr, "fuzz: done, no crash, no hang\n");
    return 0;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void report(Clock::duration elapsed) {
    double s = std::chrono::duration<double>(elapsed).count();
    std::fprintf(stderr, "fuzz: %.0f s, %llu runs (%.0f/s), corpus %zu, features %zu\n", s,
                 static_cast<unsigned long long>(runs_), s > 0 ? runs_ / s : 0.0, corpus_.size(),
                 features_);
  }

  void execute(const std::string& input, bool save) {
    std::memset(g_map, 0, sizeof g_map);
    g_input = reinterpret_cast<const uint8_t*>(input.data());
    g_input_size = input.size();
    g_previous = 0;
    g_run_started_ms = now_ms();
    g_tracing = true;
    LLVMFuzzerTestOneInput(g_input, g_input_size);
    g_tracing = false;
    g_run_started_ms = 0;
    ++runs_;

    size_t fresh = 0;
    for (size_t i = 0; i < kMapSize; ++i) {
      if (g_map[i] == 0) continue;
      size_t feature = i * 8 + bucket(g_map[i]);
      if (!seen_[feature]) {
        seen_[feature] = true;
        ++fresh;
      }
    }
    if (fresh == 0) return;
    features_ += fresh;
    corpus_.push_back(input);
    if (save && !options_.out.empty()) {
      uint64_t h = 1469598103934665603ull;
      for (unsigned char c : input)
        h = (h ^ c) * 1099511628211ull;
      char name[32];
      std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
      std::ofstream(options_.out / "queue" / name, std::ios::binary) << input;
    }
  }

  void mutate(std::string& s) {
    const int steps = 1 + static_cast<int>(pick(6));
    for (int k = 0; k < steps; ++k) {
      switch (pick(12)) {
        case 0:  // flip a bit
          if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
          break;
        case 1:  // a random byte
          if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
          break;
        case 2: {  // an interesting byte
          static constexpr std::array<uint8_t, 8> kBytes{0, 1, 0x7F, 0x80, 0xFF, '0', '9', ' '};
          if (!s.empty()) s[pick(s.size())] = static_cast<char>(kBytes[pick(kBytes.size())]);
          break;
        }
        case 3:  // delete a range
          if (!s.empty()) {
            size_t at = pick(s.size());
            s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
          }
          break;
        case 4:  // insert random bytes
        {
          size_t at = pick(s.size() + 1);
          std::string bytes(1 + pick(8), '\0');
          for (char& c : bytes)
            c = static_cast<char>(pick(256));
          s.insert(at, bytes);
          break;
        }
        case 5:  // copy a range elsewhere
          if (!s.empty()) {
            size_t from = pick(s.size());
            size_t n = 1 + pick(std::min<size_t>(64, s.size() - from));
            s.insert(pick(s.size() + 1), s.substr(from, n));
          }
          break;
        case 6:  // splice with another input
        {
          const std::string& other = corpus_[pick(corpus_.size())];
          if (!other.empty()) {
            size_t cut = pick(s.size() + 1);
            size_t from = pick(other.size());
            s = s.substr(0, cut) + other.substr(from);
          }
          break;
        }
        case 7:
        case 8:  // insert a dictionary word
          if (!dictionary_.empty())
            s.insert(pick(s.size() + 1), dictionary_[pick(dictionary_.size())]);
          break;
        case 9:  // overwrite with a dictionary word
          if (!dictionary_.empty() && !s.empty()) {
            const std::string& w = dictionary_[pick(dictionary_.size())];
            size_t at = pick(s.size());
            s.replace(at, std::min(w.size(), s.size() - at), w);
          }
          break;
        case 10:  // a number where digits are
        {
          static const char* kNumbers[] = {
              "0",  "-1",    "65535", "4294967295",           "2147483648", "1e308",
              "-0", "32767", "NaN",   "18446744073709551616", "0.5",        "1e-45"};
          size_t at = pick(s.size() + 1);
          size_t len = 0;
          while (at + len < s.size() && (std::isdigit(static_cast<unsigned char>(s[at + len]))))
            ++len;
          s.replace(at, len, kNumbers[pick(std::size(kNumbers))]);
          break;
        }
        case 11:  // a little-endian word of extreme value
          if (s.size() >= 4) {
            static constexpr std::array<uint32_t, 6> kWords{0,          1,          0x7FFFFFFF,
                                                            0x80000000, 0xFFFFFFFF, 0xFFFF};
            uint32_t w = kWords[pick(kWords.size())];
            std::memcpy(&s[pick(s.size() - 3)], &w, 4);
          }
          break;
      }
    }
    if (s.size() > options_.max_len) s.resize(options_.max_len);
  }

  Options options_;
  std::mt19937_64 rng_;
  std::vector<bool> seen_;
  std::vector<std::string> corpus_;
  std::vector<std::string> dictionary_;
  size_t features_ = 0;
  uint64_t runs_ = 0;
};

void watch_for_hangs(double timeout) {
  std::thread([timeout] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int64_t started = g_run_started_ms.load();
      if (started != 0 && now_ms() - started > static_cast<int64_t>(timeout * 1000)) {
        std::fprintf(stderr, "fuzz: an input ran longer than %.1f s\n", timeout);
        write_input(g_hang_path);
        std::_Exit(3);
      }
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fuzz: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-t") {
      options.seconds = std::stod(value());
    } else if (a == "-x") {
      options.dict = value();
    } else if (a == "-o") {
      options.out = value();
    } else if (a == "-max_len") {
      options.max_len = std::stoul(value());
    } else if (a == "-timeout") {
      options.timeout = std::stod(value());
    } else if (a == "-seed") {
      options.seed = std::stoull(value());
    } else {
      options.corpus.push_back(a);
    }
  }
  fs::path out = options.out.empty() ? fs::current_path() : options.out;
  fs::create_directories(out / "queue");
  std::snprintf(g_crash_path, sizeof g_crash_path, "%s/crash-%d", out.c_str(), ::getpid());
  std::snprintf(g_hang_path, sizeof g_hang_path, "%s/hang-%d", out.c_str(), ::getpid());
  __sanitizer_set_death_callback(on_death);
  ::signal(SIGABRT, on_signal);  // the sanitizers report the other signals themselves
  watch_for_hangs(options.timeout);
  if (fuzz_quiet_logs) fuzz_quiet_logs();
  return Fuzzer(std::move(options)).run();
}
