// Native surfaces: frame checks, publishing outside the lock, and timing reports.
#include "quon/media/native_surface.h"

#include <fmt/format.h>

namespace quon::media {

namespace {

constexpr uint32_t kMaxVideoSide = 16384;

}  // namespace

std::expected<void, std::string> NativeSurfaceState::push_bytes(CpuFrame f, uint64_t frame_serial) {
  if (f.width < 1 || f.width > kMaxVideoSide || f.height < 1 || f.height > kMaxVideoSide)
    return std::unexpected("video size must be 1..16384");
  if (f.nv12 && (f.width % 2 != 0 || f.height % 2 != 0))
    return std::unexpected("NV12 requires even dimensions");
  const uint64_t area = uint64_t(f.width) * f.height;
  const bool lengths = f.nv12 ? f.plane0.size() == area && f.plane1.size() == area / 2
                              : f.plane0.size() == area * 4 && f.plane1.empty();
  if (!lengths) return std::unexpected("video plane length does not match dimensions");
  auto frame = std::make_shared<SurfaceFrame>();
  frame->pixels = CpuPlanes{std::move(f.plane0), std::move(f.plane1)};
  frame->frame_serial = frame_serial;
  frame->width = f.width;
  frame->height = f.height;
  frame->bt709_matrix = f.bt709_matrix;
  frame->bt709_transfer = f.bt709_transfer;
  frame->layout = f.nv12 ? PixelFormatKind::Nv12Video : PixelFormatKind::Bgra;
  publish(std::move(frame));
  return {};
}

std::expected<void, std::string> NativeSurfaceState::push_pixel_buffer(
    os::cv::PixelBufferRef buffer, uint64_t frame_serial, std::array<int8_t, 4> orientation) {
  if (!buffer) return std::unexpected("invalid video dimensions");
  const auto d = describe_pixel_buffer(*buffer);
  if (!d) return std::unexpected(d.error());  // the buffer is released with this reference
  auto frame = std::make_shared<SurfaceFrame>();
  frame->pixels = std::move(buffer);
  frame->frame_serial = frame_serial;
  frame->width = d->width;
  frame->height = d->height;
  frame->orientation = orientation;
  frame->bt709_matrix = d->bt709_matrix;
  frame->bt709_transfer = d->bt709_transfer;
  frame->layout = d->layout;
  publish(std::move(frame));
  return {};
}

void NativeSurfaceState::publish(std::shared_ptr<const SurfaceFrame> frame) {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard guard(lock_);
    frame_.swap(frame);
    wake = wake_;
  }
  frame.reset();  // the previous frame, dropped outside the lock
  if (wake && *wake) (*wake)();
}

std::optional<std::pair<std::shared_ptr<const SurfaceFrame>, bool>>
NativeSurfaceState::current_frame() const {
  std::lock_guard guard(lock_);
  if (!frame_) return std::nullopt;
  return std::pair(frame_, mirrored_);
}

void NativeSurfaceState::report_timing(const FrameTiming& timing) {
  std::shared_ptr<const std::function<void(const FrameTiming&)>> callback;
  {
    std::lock_guard guard(lock_);
    ++(timing.completed_at ? completed_ : submitted_);
    if (!latest_timing_ || timing.submitted_at >= latest_timing_->submitted_at)
      latest_timing_ = timing;
    callback = on_timing_;
  }
  if (callback && *callback) (*callback)(timing);
}

std::optional<FrameTiming> NativeSurfaceState::latest_timing() const {
  std::lock_guard guard(lock_);
  return latest_timing_;
}

std::pair<uint64_t, uint64_t> NativeSurfaceState::timing_counts() const {
  std::lock_guard guard(lock_);
  return {submitted_, completed_};
}

std::optional<std::string> NativeSurfaceState::error() const {
  std::lock_guard guard(lock_);
  return error_;
}

void NativeSurfaceState::set_error(std::optional<std::string> message) {
  std::lock_guard guard(lock_);
  error_ = std::move(message);
}

void NativeSurfaceState::set_wake(std::function<void()> wake) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(wake));
  std::lock_guard guard(lock_);
  wake_ = std::move(shared);
}

void NativeSurfaceState::set_on_timing(std::function<void(const FrameTiming&)> on_timing) {
  auto shared =
      std::make_shared<const std::function<void(const FrameTiming&)>>(std::move(on_timing));
  std::lock_guard guard(lock_);
  on_timing_ = std::move(shared);
}

void NativeSurfaceState::set_mirrored(bool mirrored) {
  std::lock_guard guard(lock_);
  mirrored_ = mirrored;
}

std::shared_ptr<Video> NativeSurfaceState::video() const {
  std::lock_guard guard(lock_);
  return video_;
}

void NativeSurfaceState::set_video(std::shared_ptr<Video> video) {
  std::lock_guard guard(lock_);
  video_ = std::move(video);
}

std::expected<BufferDescription, std::string> describe_pixel_buffer(const os::cv::PixelBuffer& b) {
  namespace cv = os::cv;
  BufferDescription d;
  if (b.pixel_format == cv::kPixelFormat420YpCbCr8BiPlanarFullRange) {
    d.layout = PixelFormatKind::Nv12Full;
  } else if (b.pixel_format == cv::kPixelFormat420YpCbCr8BiPlanarVideoRange) {
    d.layout = PixelFormatKind::Nv12Video;
  } else if (b.pixel_format == cv::kPixelFormat32BGRA) {
    d.layout = PixelFormatKind::Bgra;
  } else {
    return std::unexpected(fmt::format(
        "unsupported CVPixelBuffer format {:#x}; use BGRA, 420v or 420f", b.pixel_format));
  }
  if (b.width < 1 || b.width > kMaxVideoSide || b.height < 1 || b.height > kMaxVideoSide)
    return std::unexpected("invalid video dimensions");
  d.width = b.width;
  d.height = b.height;
  const bool nv12 = d.layout != PixelFormatKind::Bgra;
  if (nv12 && (cv::plane_count(b) != 2 || b.width % 2 != 0 || b.height % 2 != 0))
    return std::unexpected("NV12 requires two planes and even dimensions");
  if (const auto m = cv::attachment(b, cv::kImageBufferYCbCrMatrixKey)) {
    if (*m == cv::kImageBufferYCbCrMatrix_ITU_R_601_4) {
      d.bt709_matrix = false;
    } else if (*m == cv::kImageBufferYCbCrMatrix_ITU_R_709_2) {
      d.bt709_matrix = true;
    } else {
      return std::unexpected("unsupported YCbCr matrix; use BT.601 or BT.709");
    }
  } else {
    d.bt709_matrix = b.height > 576;
  }
  if (const auto t = cv::attachment(b, cv::kImageBufferTransferFunctionKey)) {
    if (*t == cv::kImageBufferTransferFunction_sRGB) {
      d.bt709_transfer = false;
    } else if (*t == cv::kImageBufferTransferFunction_ITU_R_709_2) {
      d.bt709_transfer = true;
    } else {
      return std::unexpected(
          "unsupported transfer function; use sRGB or BT.709 (HDR is not supported)");
    }
  } else {
    d.bt709_transfer = nv12;
  }
  return d;
}

}  // namespace quon::media
