// The live frame trace: a file of JSON lines whose frame lines wait for present times.
#include "quon/tooling/trace.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "base/escape.h"
#include "base/log.h"
#include "quon/render/present_time.h"
#include "quon/render/surface_stats.h"

namespace quon::tooling::trace {
namespace {

namespace pt = render::present_time;
using window::trace::Instant;

// Milliseconds to three decimals, as present times are written.
double rounded(double ms) {
  return std::round(ms * 1000) / 1000;
}

double ms(std::chrono::steady_clock::duration d) {
  return rounded(std::chrono::duration<double, std::milli>(d).count());
}

class FileTrace final : public window::trace::Trace {
 public:
  FileTrace(std::FILE* out, bool owned) : out_(out), owned_(owned) {}
  ~FileTrace() override {
    presents().flush(writer(), true);
    std::string line = fmt::format("{{\"trace\":\"close\",\"frames\":{}", frames);
    if (stats_) {
      namespace ss = render::surface_stats;
      std::lock_guard lock(stats_->mutex);
      const ss::Counts& n = stats_->stats.totals;
      line += fmt::format(",\"redraws\":{},\"presents\":{},\"skipped\":{}", n[ss::kRedraws],
                          n[ss::kPresents], n[ss::kSkipped]);
      // The statistics line of the last one-second roll-up, once there was one.
      if (!stats_->stats.line.empty())
        line += ",\"surface\":" + base::quoted_string(stats_->stats.line);
    }
    write_line(line + "}");
    if (owned_)
      std::fclose(out_);
    else
      std::fflush(out_);
  }

  void write_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
  }

  void record_surface(std::shared_ptr<render::surface_stats::Shared> stats) override {
    stats_ = std::move(stats);
  }
  void record_presents(std::shared_ptr<pt::Log> log) override {
    presents_.emplace(start, std::move(log));
  }
  void settle_presents(std::chrono::nanoseconds limit) override {
    // Present times arrive on a system thread; waiting for them is bounded in real time.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pt::Presents& p = presents();
      p.poll();
      p.flush(writer(), false);
      if (!waiting(p) || std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void write_frame(window::HostRuntime&, const window::trace::FrameRecord& frame, double cpu_ms,
                   double elapsed_ms) override {
    pt::PendingFrame f;
    f.has_drawable = frame.drawable.has_value();
    f.sequence = frame.drawable.value_or(0);
    f.continuous = last_index_ + 1 == frame.index;
    last_index_ = frame.index;
    f.line = fmt::format("{{\"frame\":{},\"t_ms\":{},\"start_ms\":{},\"cpu_ms\":{}", frame.index,
                         rounded(elapsed_ms), ms(frame.start - start), rounded(cpu_ms));
    if (frame.target) f.line += fmt::format(",\"target_ms\":{}", ms(*frame.target - start));
    presents().record_summary(writer(), std::move(f));
    std::fflush(out_);
  }

 private:
  static bool waiting(const pt::Presents& p) {
    for (const auto& f : p.pending())
      if (f.has_drawable && f.state == pt::PresentState::Pending) return true;
    return false;
  }
  pt::Presents& presents() {
    if (!presents_) presents_.emplace(start, nullptr);
    return *presents_;
  }
  pt::Writer writer() {
    return [this](std::string_view line) { std::fwrite(line.data(), 1, line.size(), out_); };
  }

  std::FILE* out_;
  bool owned_;
  std::optional<pt::Presents> presents_;
  std::shared_ptr<render::surface_stats::Shared> stats_;
  uint64_t last_index_ = 0;
};

}  // namespace

std::unique_ptr<window::trace::Trace> open(const window::TraceSettings& settings,
                                           std::string_view clock, float width, float height,
                                           double hz, float scale) {
  std::FILE* out = stderr;
  const bool owned = !settings.path.empty();
  if (owned) {
    out = std::fopen(settings.path.c_str(), "w");
    if (!out) {
      base::log_line(
          "quon: ", fmt::format("trace: cannot write {}: {}", settings.path, std::strerror(errno)));
      return nullptr;
    }
  }
  auto trace = std::make_unique<FileTrace>(out, owned);
  trace->write_line(fmt::format(
      "{{\"trace\":\"open\",\"clock\":\"{}\",\"width\":{},\"height\":{},\"hz\":{},\"scale\":{}}}",
      clock, width, height, rounded(hz), scale));
  return trace;
}

void install() {
  window::trace::set_opener(&open);
}

}  // namespace quon::tooling::trace
