// CoreVideo pixel buffers as the video code uses them: a four-character pixel format, a size,
// its planes and the colour attachments. A retained buffer is a shared reference; it is
// released when the last one goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os::cv {

constexpr uint32_t fourcc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
         uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

inline constexpr uint32_t kPixelFormat420YpCbCr8BiPlanarVideoRange = fourcc("420v");
inline constexpr uint32_t kPixelFormat420YpCbCr8BiPlanarFullRange = fourcc("420f");
inline constexpr uint32_t kPixelFormat32BGRA = fourcc("BGRA");

// Attachment keys and the values the video code reads.
inline constexpr const char* kImageBufferYCbCrMatrixKey = "CVImageBufferYCbCrMatrix";
inline constexpr const char* kImageBufferYCbCrMatrix_ITU_R_601_4 = "ITU_R_601_4";
inline constexpr const char* kImageBufferYCbCrMatrix_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr const char* kImageBufferTransferFunctionKey = "CVImageBufferTransferFunction";
inline constexpr const char* kImageBufferTransferFunction_sRGB = "IEC_sRGB";
inline constexpr const char* kImageBufferTransferFunction_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr const char* kImageBufferTransferFunction_SMPTE_ST_2084_PQ = "SMPTE_ST_2084_PQ";

struct Plane {
  uint32_t width = 0, height = 0;
  size_t bytes_per_row = 0;
  std::vector<uint8_t> bytes;  // bytes_per_row * height
};

struct PixelBuffer {
  uint32_t pixel_format = 0;
  uint32_t width = 0, height = 0;
  std::vector<Plane> planes;  // empty for a packed format such as BGRA
  std::vector<uint8_t> packed;
  size_t packed_bytes_per_row = 0;
  std::map<std::string, std::string> attachments;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// CVPixelBufferCreate: zeroed planes (two for the 4:2:0 formats, luma then interleaved
// chroma at half size) or one packed BGRA image; none for another format or an empty size.
PixelBufferRef create_pixel_buffer(uint32_t width, uint32_t height, uint32_t pixel_format);
// CVPixelBufferGetPlaneCount: 0 for a packed buffer.
size_t plane_count(const PixelBuffer& buffer);
// CVBufferGetAttachment and CVBufferSetAttachment.
std::optional<std::string> attachment(const PixelBuffer& buffer, const std::string& key);
void set_attachment(PixelBuffer& buffer, const std::string& key, std::string value);

}  // namespace os::cv
