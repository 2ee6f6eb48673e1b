// Native surfaces: the checks on pushed frames and pixel buffers, publishing and timings.
#include <gtest/gtest.h>

#include "quon/media/native_surface.h"

namespace quon::media {
namespace {

namespace cv = os::cv;

CpuFrame bgra(uint32_t w, uint32_t h, size_t plane1 = 0) {
  return {std::vector<uint8_t>(size_t{w} * h * 4),
          std::vector<uint8_t>(plane1),
          w,
          h,
          false,
          false,
          false};
}

CpuFrame nv12(uint32_t w, uint32_t h, size_t luma, size_t chroma) {
  return {std::vector<uint8_t>(luma), std::vector<uint8_t>(chroma), w, h, true, true, true};
}

TEST(NativeSurface, PushedPlanesAreCheckedInOrder) {
  const std::string size = "video size must be 1..16384", even = "NV12 requires even dimensions",
                    length = "video plane length does not match dimensions";
  struct Case {
    const char* name;
    CpuFrame frame;
    std::string error;  // empty: accepted
  } cases[] = {
      {"widest BGRA row", bgra(16384, 1), ""},
      {"too wide", bgra(16385, 1), size},
      {"no height", bgra(4, 0), size},
      {"odd NV12", nv12(3, 2, 6, 3), even},
      {"NV12", nv12(4, 2, 8, 4), ""},
      {"NV12 with a long chroma plane", nv12(4, 2, 8, 8), length},
      {"BGRA with a second plane", bgra(2, 2, 1), length},
  };
  for (Case& c : cases) {
    NativeSurfaceState s;
    const auto r = s.push_bytes(std::move(c.frame), 7);
    EXPECT_EQ(r.has_value() ? "" : r.error(), c.error) << c.name;
    EXPECT_EQ(s.current_frame().has_value(), c.error.empty()) << c.name;
  }
  NativeSurfaceState s;
  ASSERT_TRUE(s.push_bytes(nv12(4, 2, 8, 4), 9));
  const auto f = s.current_frame()->first;
  EXPECT_EQ(f->layout, PixelFormatKind::Nv12Video);
  EXPECT_EQ(f->frame_serial, 9u);
  EXPECT_TRUE(f->bt709_matrix);
  EXPECT_EQ(f->orientation, (std::array<int8_t, 4>{1, 0, 0, 1}));
  EXPECT_FALSE(s.push_bytes(bgra(2, 2, 1), 10));
  EXPECT_EQ(s.current_frame()->first, f) << "a refused frame leaves the last one";
}

TEST(NativeSurface, PixelBuffersAreDescribedByFormatSizeAndAttachments) {
  struct Case {
    const char* name;
    uint32_t format, w, h;
    std::optional<std::string> matrix, transfer;
    std::string error;
    PixelFormatKind layout;
    bool bt709_matrix, bt709_transfer;
  } cases[] = {
      {"1080p 420v",
       cv::kPixelFormat420YpCbCr8BiPlanarVideoRange,
       1920,
       1080,
       {},
       {},
       "",
       PixelFormatKind::Nv12Video,
       true,
       true},
      {"480p 420f",
       cv::kPixelFormat420YpCbCr8BiPlanarFullRange,
       640,
       480,
       {},
       {},
       "",
       PixelFormatKind::Nv12Full,
       false,
       true},
      {"BGRA", cv::kPixelFormat32BGRA, 640, 576, {}, {}, "", PixelFormatKind::Bgra, false, false},
      {"tagged BT.709 on a small frame", cv::kPixelFormat420YpCbCr8BiPlanarVideoRange, 640, 480,
       cv::kImageBufferYCbCrMatrix_ITU_R_709_2, cv::kImageBufferTransferFunction_sRGB, "",
       PixelFormatKind::Nv12Video, true, false},
      {"HDR",
       cv::kPixelFormat420YpCbCr8BiPlanarVideoRange,
       64,
       64,
       {},
       cv::kImageBufferTransferFunction_SMPTE_ST_2084_PQ,
       "unsupported transfer function; use sRGB or BT.709 (HDR is not supported)",
       {},
       false,
       false},
      {"another matrix",
       cv::kPixelFormat32BGRA,
       64,
       64,
       "SMPTE_240M_1995",
       {},
       "unsupported YCbCr matrix; use BT.601 or BT.709",
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    cv::PixelBufferRef b = cv::create_pixel_buffer(c.w, c.h, c.format);
    ASSERT_TRUE(b) << c.name;
    if (c.matrix) cv::set_attachment(*b, cv::kImageBufferYCbCrMatrixKey, *c.matrix);
    if (c.transfer) cv::set_attachment(*b, cv::kImageBufferTransferFunctionKey, *c.transfer);
    const auto d = describe_pixel_buffer(*b);
    if (!c.error.empty()) {
      EXPECT_EQ(d.has_value() ? "" : d.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(d) << c.name << ": " << d.error();
    EXPECT_EQ(d->layout, c.layout) << c.name;
    EXPECT_EQ(d->bt709_matrix, c.bt709_matrix) << c.name;
    EXPECT_EQ(d->bt709_transfer, c.bt709_transfer) << c.name;
  }
  cv::PixelBuffer other{cv::fourcc("y420"), 4, 4, {}, {}, 0, {}};
  EXPECT_EQ(describe_pixel_buffer(other).error(),
            "unsupported CVPixelBuffer format 0x79343230; use BGRA, 420v or 420f");
  cv::PixelBufferRef odd =
      cv::create_pixel_buffer(5, 4, cv::kPixelFormat420YpCbCr8BiPlanarVideoRange);
  EXPECT_EQ(describe_pixel_buffer(*odd).error(), "NV12 requires two planes and even dimensions");
}

TEST(NativeSurface, ARefusedBufferIsReleasedAndAnAcceptedOneKept) {
  NativeSurfaceState s;
  cv::PixelBufferRef hdr =
      cv::create_pixel_buffer(64, 64, cv::kPixelFormat420YpCbCr8BiPlanarVideoRange);
  cv::set_attachment(*hdr, cv::kImageBufferTransferFunctionKey,
                     cv::kImageBufferTransferFunction_SMPTE_ST_2084_PQ);
  std::weak_ptr<cv::PixelBuffer> watch = hdr;
  EXPECT_FALSE(s.push_pixel_buffer(std::move(hdr), 1, {1, 0, 0, 1}));
  EXPECT_TRUE(watch.expired());
  cv::PixelBufferRef good = cv::create_pixel_buffer(64, 64, cv::kPixelFormat32BGRA);
  watch = good;
  ASSERT_TRUE(s.push_pixel_buffer(std::move(good), 2, {0, 1, -1, 0}));
  EXPECT_EQ(s.current_frame()->first->orientation, (std::array<int8_t, 4>{0, 1, -1, 0}));
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 3));
  EXPECT_TRUE(watch.expired()) << "the buffer goes with its frame";
}

TEST(NativeSurface, TheWakeIsCalledOncePerFrameOutsideTheLock) {
  NativeSurfaceState s;
  std::vector<uint64_t> seen;
  // The callback reads the surface: under the lock it would never return.
  s.set_wake([&] { seen.push_back(s.current_frame()->first->frame_serial); });
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 1));
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 2));
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
}

TEST(NativeSurface, TheLatestTimingIsTheOneSubmittedLast) {
  NativeSurfaceState s;
  std::vector<uint64_t> heard;
  s.set_on_timing([&](const FrameTiming& t) {
    heard.push_back(t.frame_serial);
    (void)s.latest_timing();  // called after unlocking
  });
  const Instant t{10, 5'000'000}, before{10, 4'000'000};
  s.report_timing({{}, {}, t, {}, 1});
  s.report_timing({{}, {}, before, {}, 2});
  EXPECT_EQ(s.latest_timing()->frame_serial, 1u);
  // The completion of frame 1 replaces its submission report.
  s.report_timing({0.25, 0.5, t, Instant{10, 9'000'000}, 1});
  EXPECT_TRUE(s.latest_timing()->completed_at.has_value());
  EXPECT_EQ(s.timing_counts(), (std::pair<uint64_t, uint64_t>{2, 1}));
  EXPECT_EQ(heard, (std::vector<uint64_t>{1, 2, 1}));
}

}  // namespace
}  // namespace quon::media
