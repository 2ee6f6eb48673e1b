// The ready signal: the one-line file and its escaping read back by python's json, the file
// name, the identifier's fallbacks, and in child processes the file written once while the
// process runs, gone after a normal exit, never written through a planted link.
#include "quon/platform/ready_signal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "os/foundation/bundle.h"
#include "os/proc_info.h"

namespace quon::platform::ready_signal {
namespace ready_signal_test {
namespace {

namespace fs = std::filesystem;

// Runs python3 on `script` with the argument; its standard output, or "error".
std::string python(const std::string& script, const std::string& arg) {
  const fs::path file = fs::temp_directory_path() / ("ready-" + std::to_string(::getpid()));
  if (!base::write_file_atomic(file, arg)) return "error";
  const std::string cmd = "python3 -c '" + script + "' '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
    out.append(buf, n);
  const int status = ::pclose(pipe);
  fs::remove(file);
  return status == 0 ? out : "error: " + out;
}

// The members python's json finds in a ready line, the identifier as its code points.
constexpr const char* kReadBack =
    "import json,sys; t=open(sys.argv[1],encoding=\"utf-8\").read(); "
    "assert t.endswith(\"\\n\") and t.count(\"\\n\")==1; d=json.loads(t); "
    "print(list(d), d[\"pid\"], [ord(c) for c in d[\"bundle_id\"]], d[\"ready_ms\"], d[\"quon\"])";

TEST(ReadySignal, TheLineIsTheTemplateWithTheIdentifierEscaped) {
  EXPECT_EQ(content(4242, "com.example.notes", 1375),
            "{\"pid\":4242,\"bundle_id\":\"com.example.notes\",\"ready_ms\":1375,"
            "\"quon\":\"0.0.1\"}\n");
  struct Case {
    std::string identifier, escaped;
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {std::string(1, '\0'), "\\u0000"},
      {"del\x7f", "del\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"team/app", "team/app"},
  };
  for (const auto& c : cases) {
    const std::string line = content(7, c.identifier, 0);
    EXPECT_EQ(line, "{\"pid\":7,\"bundle_id\":\"" + c.escaped +
                        "\",\"ready_ms\":0,\"quon\":\"0.0.1\"}\n");
    // Python's json reads back the identifier, code point by code point.
    std::string points = "[";
    for (size_t i = 0; i < c.identifier.size(); ++i) {
      const unsigned char b = uint8_t(c.identifier[i]);
      char32_t cp = b;
      if (b >= 0xC0) {  // the one two-byte character of the table
        cp = char32_t((b & 0x1F) << 6 | (uint8_t(c.identifier[i + 1]) & 0x3F));
        ++i;
      }
      points += (points.size() > 1 ? ", " : "") + std::to_string(uint32_t(cp));
    }
    points += "]";
    EXPECT_EQ(python(kReadBack, line),
              "['pid', 'bundle_id', 'ready_ms', 'quon'] 7 " + points + " 0 0.0.1\n")
        << c.escaped;
  }
}

TEST(ReadySignal, FileNamesAndIdentifiers) {
  EXPECT_EQ(file_name("com.example.notes", 4242), "com.example.notes.4242");
  EXPECT_EQ(file_name("team/app\\x", 1), "team_app_x.1");
  os::foundation::sim::set_main_bundle_identifier("com.example.notes");
  EXPECT_EQ(app_identifier(), "com.example.notes");
  os::foundation::sim::set_main_bundle_identifier("");
  EXPECT_EQ(app_identifier(), "quon_platform_tests") << "an empty identifier counts as none";
  os::foundation::sim::set_main_bundle_identifier(std::nullopt);
  EXPECT_EQ(app_identifier(), "quon_platform_tests");
}

// A forked child that gives the signal twice, tells the parent, and exits normally when told.
class ReadyChild {
 public:
  // `before` runs in the child first.
  explicit ReadyChild(std::optional<std::string> dir, std::function<void()> before = nullptr) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (dir)
        ::setenv("QUON_READY_DIR", dir->c_str(), 1);
      else
        ::unsetenv("QUON_READY_DIR");
      if (before) before();
      ready();
      ready();
      char c = 'r';
      if (::write(up[1], &c, 1) != 1 || ::read(down[0], &c, 1) != 1) ::_exit(3);
      std::exit(0);  // a normal exit: the exit handlers run
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
    char c = 0;
    EXPECT_EQ(::read(from_, &c, 1), 1);
  }
  // Lets the child exit; its exit status.
  int finish() {
    char c = 'x';
    EXPECT_EQ(::write(to_, &c, 1), 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
    ::close(to_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
};

TEST(ReadySignal, ChildWritesItsFileOnceAndRemovesItAtExit) {
  base::testing::TempDir temp;
  const fs::path dir = temp.path() / "made" / "here";
  const auto before_fork = os::boottime_now();
  ReadyChild child(dir.string());
  const fs::path file = dir / file_name("quon_platform_tests", uint32_t(child.pid()));
  const auto text = base::read_file(file);
  const auto after_ready = os::boottime_now();
  ASSERT_TRUE(text) << file;
  // The child ran no longer than the parent's boot clock saw, give or take the one clock tick
  // (10 ms at 100 Hz) its start is truncated to; a start taken from the boot time's whole
  // seconds would be late by up to a second.
  const size_t at = text->find("\"ready_ms\":");
  ASSERT_NE(at, std::string::npos);
  const auto ready_ms = std::chrono::milliseconds(std::stoll(text->substr(at + 11)));
  EXPECT_LE(ready_ms, after_ready - before_fork +
                          std::chrono::nanoseconds(1'000'000'000 / ::sysconf(_SC_CLK_TCK)));
  const std::string read = python(kReadBack, *text);
  EXPECT_TRUE(read.starts_with("['pid', 'bundle_id', 'ready_ms', 'quon'] " +
                               std::to_string(child.pid()) + " "))
      << read;
  EXPECT_TRUE(read.ends_with(" 0.0.1\n")) << read;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "a folder it makes is private";
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
    ++entries;
  EXPECT_EQ(entries, 1u) << "one file, no temporary left";
  EXPECT_EQ(child.finish(), 0);
  EXPECT_FALSE(fs::exists(file)) << "the exit handler removes it";
}

TEST(ReadySignal, NoFolderOrAPlantedLinkWritesNothing) {
  base::testing::TempDir temp;
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ReadyChild child(value);
    EXPECT_EQ(child.finish(), 0);
  }
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // The child plants a link at its own temporary name before it gives the signal.
  const fs::path victim = temp.path() / "victim";
  ASSERT_TRUE(base::write_file_atomic(victim, "keep"));
  ReadyChild child(temp.path().string(), [&] {
    fs::create_symlink(
        victim,
        temp.path() / ("." + file_name("quon_platform_tests", uint32_t(::getpid())) + ".tmp"));
  });
  EXPECT_FALSE(fs::exists(temp.path() / file_name("quon_platform_tests", uint32_t(child.pid()))));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(base::read_file(victim).value_or(""), "keep");
}

}  // namespace
}  // namespace ready_signal_test
}  // namespace quon::platform::ready_signal
