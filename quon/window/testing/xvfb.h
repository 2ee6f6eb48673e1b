// Test helpers for real windows under Xvfb: programs found on PATH and run to their end, an
// Xvfb server of a test's own on a free display, and screenshots read from xwd files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/display_number.h"
#include "quon/gpu/testing/png.h"

extern char** environ;

namespace quon::window::testing {

using quon::gpu::testing::Image;

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// Runs a program to its end; its exit status, or -1 when it could not start.
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb server of our own on a free display number, stopped when this goes away.
class Xvfb {
 public:
  // `screen` as Xvfb takes it: width x height x depth.
  static std::expected<std::unique_ptr<Xvfb>, std::string> start(
      const std::string& screen = "640x480x24") {
    auto binary = find_program("Xvfb");
    if (!binary) return std::unexpected(std::string("Xvfb is not installed (Debian package xvfb)"));
    for (int n = 90; n < 200; ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      const std::string display = ":" + std::to_string(n);
      // The server writes its number into the pipe once it accepts clients, and closes the pipe
      // unwritten when another server took the number first (whose socket then exists as well).
      int ready[2];
      if (pipe2(ready, O_CLOEXEC) != 0) return std::unexpected(std::string("no pipe for Xvfb"));
      const std::string fd = std::to_string(ready[1]);
      // Without auto-repeat: a typed key whose release a busy machine delays is not doubled.
      std::vector<std::string> argv{*binary, display,     "-displayfd", fd,   "-screen", "0",
                                    screen,  "-nolisten", "tcp",        "-r", "-noreset"};
      std::vector<char*> args;
      for (auto& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, ready[1], ready[1]);  // kept open in the server
      pid_t pid;
      const int spawned =
          posix_spawn(&pid, binary->c_str(), &actions, nullptr, args.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      ::close(ready[1]);
      if (spawned != 0) {
        ::close(ready[0]);
        return std::unexpected(std::string("could not start Xvfb"));
      }
      auto x = std::unique_ptr<Xvfb>(new Xvfb(pid, display));
      if (base::testing::read_display_number(ready[0]) == display) return x;
      kill(pid, SIGTERM);  // lost the race for this number: try the next
      waitpid(pid, nullptr, 0);
      x->pid_ = 0;
    }
    return std::unexpected(std::string("Xvfb did not come up on any display from :90 to :199"));
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads a ZPixmap XWD file of 24 or 32 bits per pixel and cuts out a rectangle as RGBA.
inline std::expected<Image, std::string> read_xwd(const std::string& path, int x0, int y0,
                                                  uint32_t w, uint32_t h) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 100) return std::unexpected(std::string("short xwd file"));
  const uint32_t header = be32(b, 0), format = be32(b, 8), width = be32(b, 16),
                 height = be32(b, 20), byte_order = be32(b, 28), bpp = be32(b, 44),
                 line = be32(b, 48), red = be32(b, 56), green = be32(b, 60), blue = be32(b, 64),
                 ncolors = be32(b, 76);
  if (format != 2 || (bpp != 24 && bpp != 32) || line < width * (bpp / 8))
    return std::unexpected(std::string("not a 24- or 32-bit ZPixmap"));
  const size_t unit = bpp / 8;
  const size_t data = header + size_t{ncolors} * 12;
  if (b.size() < data + size_t{line} * height) return std::unexpected(std::string("truncated"));
  if (x0 < 0 || y0 < 0 || x0 + w > width || y0 + h > height)
    return std::unexpected(std::string("the window is not inside the screen"));
  auto channel = [](uint32_t px, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1))
      mask >>= 1, ++shift;
    return uint8_t((px >> shift) & mask);
  };
  Image out{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &b[data + size_t{y0 + y} * line + size_t{x0 + x} * unit];
      uint32_t px = 0;
      for (size_t i = 0; i < unit; ++i)
        px |= uint32_t(p[byte_order == 0 ? i : unit - 1 - i]) << (8 * i);
      uint8_t* q = &out.rgba[(size_t{y} * w + x) * 4];
      q[0] = channel(px, red);
      q[1] = channel(px, green);
      q[2] = channel(px, blue);
      q[3] = 255;
    }
  }
  return out;
}

}  // namespace quon::window::testing
