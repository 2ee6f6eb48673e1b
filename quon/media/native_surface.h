// Native surfaces: an element's window onto frames produced outside the renderer. Producers
// push CPU planes or CoreVideo pixel buffers; the surface keeps the newest frame, wakes whoever
// asked, and keeps the newest timing the renderer reports back.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/cv/pixel_buffer.h"

namespace quon::media {

namespace video {
struct Shared;
}  // namespace video
using Video = video::Shared;

enum class PixelFormatKind : uint8_t { Bgra = 0, Nv12Video = 1, Nv12Full = 2 };

// A monotonic instant, seconds and nanoseconds.
struct Instant {
  uint64_t seconds = 0;
  uint32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

struct CpuPlanes {
  std::vector<uint8_t> plane0, plane1;
};

// One published frame, immutable once published.
struct SurfaceFrame {
  std::variant<CpuPlanes, os::cv::PixelBufferRef> pixels;
  uint64_t frame_serial = ~uint64_t{0};  // all ones: the producer gave none
  uint32_t width = 0, height = 0;
  std::array<int8_t, 4> orientation{1, 0, 0, 1};  // maps the displayed image onto the buffer
  bool bt709_matrix = false;                      // else BT.601
  bool bt709_transfer = false;                    // else sRGB
  PixelFormatKind layout = PixelFormatKind::Bgra;
};

struct CpuFrame {
  std::vector<uint8_t> plane0, plane1;
  uint32_t width = 0, height = 0;
  bool bt709_matrix = false, bt709_transfer = false;
  bool nv12 = false;
};

struct FrameTiming {
  std::optional<double> gpu_begin, gpu_end;  // seconds, with timestamp queries only
  Instant submitted_at;
  std::optional<Instant> completed_at;  // absent in the report made at submission
  uint64_t frame_serial = 0;
};

// What a pixel buffer holds, as the renderer imports it.
struct BufferDescription {
  uint32_t width = 0, height = 0;
  PixelFormatKind layout = PixelFormatKind::Bgra;
  bool bt709_matrix = false, bt709_transfer = false;
};

// A native surface's shared state; its address is its identity in maps and signatures.
struct NativeSurfaceState {
 public:
  NativeSurfaceState() = default;
  explicit NativeSurfaceState(std::shared_ptr<Video> video) : video_(std::move(video)) {}

  std::expected<void, std::string> push_bytes(CpuFrame frame, uint64_t frame_serial);
  std::expected<void, std::string> push_pixel_buffer(os::cv::PixelBufferRef buffer,
                                                     uint64_t frame_serial,
                                                     std::array<int8_t, 4> orientation);
  // Makes the frame current and calls the wake callback once, after unlocking.
  void publish(std::shared_ptr<const SurfaceFrame> frame);
  // The newest frame with the mirrored flag; none before the first publish.
  std::optional<std::pair<std::shared_ptr<const SurfaceFrame>, bool>> current_frame() const;
  // Keeps the timing with the latest submission instant and passes each to `on_timing`.
  void report_timing(const FrameTiming& timing);

  std::optional<FrameTiming> latest_timing() const;
  std::pair<uint64_t, uint64_t> timing_counts() const;  // (submitted, completed)
  std::optional<std::string> error() const;
  void set_error(std::optional<std::string> message);
  void set_wake(std::function<void()> wake);
  void set_on_timing(std::function<void(const FrameTiming&)> on_timing);
  void set_mirrored(bool mirrored);

  // The video that feeds the surface; none for a surface without one.
  std::shared_ptr<Video> video() const;
  void set_video(std::shared_ptr<Video> video);

 private:
  mutable std::mutex lock_;
  std::optional<FrameTiming> latest_timing_;
  std::optional<std::string> error_;
  std::shared_ptr<const SurfaceFrame> frame_;
  std::shared_ptr<const std::function<void()>> wake_;
  std::shared_ptr<const std::function<void(const FrameTiming&)>> on_timing_;
  uint64_t submitted_ = 0, completed_ = 0;
  std::shared_ptr<Video> video_;
  bool mirrored_ = false;
};

std::expected<BufferDescription, std::string> describe_pixel_buffer(
    const os::cv::PixelBuffer& buffer);

}  // namespace quon::media
