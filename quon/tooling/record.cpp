// The PNG pool, the ffmpeg child with its encoder thread, and the close that collects results.
#include "quon/tooling/record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/file.h"
#include "base/shortest_digits.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "quon/render/offscreen.h"
#include "quon/tooling/args.h"

extern char** environ;

namespace quon::tooling::record {

namespace record_detail {

// Odd sizes padded to even ones, converted to limited-range BT.709 4:2:0.
constexpr const char* kPadTo420 =
    "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

// The container's arguments after "-i -", each ending on the BT.709 tags.
std::vector<std::string> container_args(std::vector<std::string> head,
                                        std::vector<std::string> tail = {}) {
  for (const char* a : {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"})
    head.emplace_back(a);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<std::string> kMp4 =
    container_args({"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-vf", kPadTo420},
                   {"-movflags", "+faststart"});
// ProRes 4444 keeps the alpha channel (4:4:4:4, 10 bits): only the matrix and range change.
const std::vector<std::string> kMov =
    container_args({"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vf",
                    "scale=out_color_matrix=bt709:out_range=tv", "-vendor", "apl0"});
const std::vector<std::string> kWebm =
    container_args({"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-row-mt", "1", "-deadline",
                    "good", "-cpu-used", "4", "-vf", kPadTo420});

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Processors this process may run on, at most 4; 2 when that cannot be told.
unsigned default_workers() {
  const unsigned n = base::usable_cores();
  return n == 0 ? 2u : std::min(n, 4u);
}

// Writes the whole frame into ffmpeg's input; a write that takes nothing is an error too.
std::expected<void, std::string> write_frame(int fd, const Frame& frame) {
  const uint8_t* p = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::errno_text(errno));
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    p += n;
    left -= size_t(n);
  }
  return {};
}

// Runs a thread's body; an exception leaves the outcome not ended, which reads as a panic.
template <class F>
void guarded(Outcome& outcome, F body) {
  try {
    outcome.error = body();
    outcome.ended = true;
  } catch (...) {
  }
}

}  // namespace record_detail

Encoder::~Encoder() {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::expected<int, std::string> Encoder::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(base::errno_text(errno));
  }
  pid_ = -1;
  return status;
}

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    return name ? fmt::format("signal: {} (SIG{})", sig, name) : fmt::format("signal: {}", sig);
  }
  return fmt::format("wait status: {}", status);
}

std::string rate_text(double fps) {
  const base::ShortestDigits d = base::shortest_digits(fps);
  std::string out = d.negative ? "-" : "";
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(size_t(-point), '0');
    out += d.digits;
  } else if (size_t(point) >= d.digits.size()) {
    out += d.digits;
    out.append(size_t(point) - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, size_t(point));
    out += '.';
    out += d.digits.substr(size_t(point));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> ffmpeg_args(const std::filesystem::path& path,
                                                                 uint32_t width, uint32_t height,
                                                                 double fps) {
  using namespace record_detail;
  const std::string ext = path.extension().string();
  const std::vector<std::string>* container = nullptr;
  if (ext.size() > 1 && base::is_valid_utf8(ext)) {
    const std::string e = lower_ascii(ext.substr(1));
    if (e == "mp4") container = &kMp4;
    if (e == "mov") container = &kMov;
    if (e == "webm") container = &kWebm;
  }
  if (!container)
    return std::unexpected(
        fmt::format("--video {}: use a .mp4, .mov or .webm file", path.string()));
  std::vector<std::string> args = {"-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-y",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "rgba",
                                   "-s",
                                   fmt::format("{}x{}", width, height),
                                   "-r",
                                   rate_text(fps),
                                   "-i",
                                   "-"};
  args.insert(args.end(), container->begin(), container->end());
  std::string out = path.string();
  // A relative name starting with "-" would read as an option.
  if (path.is_relative() && out.starts_with('-')) out = "./" + out;
  args.push_back(std::move(out));
  return args;
}

std::optional<std::string> verdict(std::span<const Outcome> png, const Outcome* video) {
  std::optional<std::string> error;
  for (const Outcome& o : png) {
    if (!o.ended)
      error = "PNG writer panicked";
    else if (o.error)
      error = o.error;
  }
  if (error || !video) return error;
  if (!video->ended) return "video writer panicked";
  return video->error;
}

Writer::Writer(uint32_t width, uint32_t height, std::optional<unsigned> png_workers)
    : width_(width), height_(height), png_workers_(png_workers) {}

Writer::~Writer() {
  if (auto closed = close(); !closed) {
    const std::string line = "quon: " + closed.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

std::expected<void, std::string> Writer::video(const std::filesystem::path& path, double fps) {
  auto args = ffmpeg_args(path, width_, height_, fps);
  if (!args) return std::unexpected(args.error());
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
  }
  // The tool outlives a reader that went away: a write into a closed pipe fails instead.
  std::signal(SIGPIPE, SIG_IGN);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("ffmpeg: " + base::errno_text(errno));
  base::UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, read_end.get(), 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string program = "ffmpeg";
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : *args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT)
    return std::unexpected(std::string(
        "--video needs ffmpeg on PATH (macOS: brew install ffmpeg; Debian/Ubuntu: apt install "
        "ffmpeg)"));
  if (rc != 0) return std::unexpected("ffmpeg: " + base::errno_text(rc));
  read_end.reset();

  auto [tx, rx] = base::bounded_channel<Frame>(kVideoQueue);
  auto outcome = std::make_shared<Outcome>();
  auto encoder = std::make_shared<Encoder>(pid);
  auto pipe = std::make_shared<base::UniqueFd>(std::move(write_end));
  auto queue = std::make_shared<base::Receiver<Frame>>(std::move(rx));
  auto thread = base::spawn_named(
      "quon-video", [outcome, encoder, pipe, queue, out = path.string()]() mutable {
        record_detail::guarded(*outcome, [&]() -> std::optional<std::string> {
          std::optional<std::string> write_error;
          while (auto frame = queue->recv()) {
            if (frame->empty()) continue;
            if (auto w = record_detail::write_frame(pipe->get(), *frame); !w) {
              write_error = w.error();
              break;
            }
          }
          queue->close();
          pipe->reset();  // ffmpeg sees the end of its input
          const auto status = encoder->wait();
          encoder.reset();
          if (!status) return "ffmpeg: " + status.error();
          if (write_error)
            return fmt::format("ffmpeg stopped reading frames ({}; {}); see its message above",
                               *write_error, exit_status_text(*status));
          if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            return fmt::format("ffmpeg failed writing {} ({})", out, exit_status_text(*status));
          return std::nullopt;
        });
      });
  if (!thread) return std::unexpected(thread.error());  // the encoder's owner kills the child
  if (video_) {
    video_->frames.reset();
    retired_.push_back(std::move(video_->worker));
  }
  video_ = Video{std::move(tx), Worker{std::move(*thread), outcome}, path};
  return {};
}

void Writer::start_pool() {
  auto [tx, rx] = base::bounded_channel<Job>(kPngQueue);
  struct Shared {
    std::mutex mutex;
    base::Receiver<Job> jobs;
  };
  auto shared = std::make_shared<Shared>();
  shared->jobs = std::move(rx);
  Pool pool{std::move(tx), {}};
  const unsigned n = std::clamp(png_workers_.value_or(record_detail::default_workers()), 1u, 4u);
  for (unsigned i = 0; i < n; ++i) {
    auto outcome = std::make_shared<Outcome>();
    try {
      std::thread t([shared, outcome, w = width_, h = height_] {
        record_detail::guarded(*outcome, [&]() -> std::optional<std::string> {
          for (;;) {
            std::optional<Job> job;
            {
              std::lock_guard lock(shared->mutex);
              job = shared->jobs.recv();
            }
            if (!job) return std::nullopt;
            if (auto written = render::write_png(job->path, w, h, job->frame); !written)
              return fmt::format("{}: {}", job->path.string(), written.error());
          }
        });
      });
      pool.workers.push_back({std::move(t), outcome});
    } catch (const std::system_error& e) {
      args::die(std::string("failed to spawn thread: ") + e.what());
    }
  }
  pool_ = std::move(pool);
}

std::expected<void, std::string> Writer::png(std::filesystem::path path, Frame frame) {
  if (!pool_) start_pool();
  if (pool_->jobs.send(Job{std::move(path), std::move(frame)})) return {};
  auto closed = close();
  if (!closed) return std::unexpected(closed.error());
  return std::unexpected(std::string("PNG writers disconnected"));
}

std::expected<void, std::string> Writer::frame(Frame frame) {
  if (!video_) return {};
  if (video_->frames.send(std::move(frame))) return {};
  auto closed = close();
  if (!closed) return std::unexpected(closed.error());
  return std::unexpected(std::string("video writer disconnected"));
}

std::expected<std::optional<std::filesystem::path>, std::string> Writer::finish() {
  return close();
}

std::expected<std::optional<std::filesystem::path>, std::string> Writer::close() {
  std::optional<Pool> pool = std::exchange(pool_, std::nullopt);
  std::optional<Video> video = std::exchange(video_, std::nullopt);
  if (pool) pool->jobs.reset();
  if (video) video->frames.reset();
  std::vector<Outcome> png;
  if (pool) {
    for (Worker& w : pool->workers) {
      w.thread.join();
      png.push_back(*w.outcome);
    }
  }
  for (Worker& w : std::exchange(retired_, {}))
    w.thread.join();
  if (video) video->worker.thread.join();
  if (auto error = verdict(png, video ? video->worker.outcome.get() : nullptr))
    return std::unexpected(*error);
  if (video) return std::optional<std::filesystem::path>(video->path);
  return std::optional<std::filesystem::path>();
}

}  // namespace quon::tooling::record
