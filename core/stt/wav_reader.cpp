#include "core/stt/wav_reader.h"

#include <cstring>
#include <string_view>

#include "base/file.h"

namespace vorlane::stt {
namespace {
using model_runner::Error;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

}  // namespace

std::expected<WavSamples, Error> read_wav_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(Error::audio(bytes.error()));
  std::string_view b = *bytes;
  if (b.size() < 12 || b.substr(0, 4) != "RIFF")
    return std::unexpected(Error::audio("no RIFF tag found"));
  if (b.substr(8, 4) != "WAVE") return std::unexpected(Error::audio("no WAVE tag found"));

  bool have_format = false;
  uint16_t format = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string_view id = b.substr(at, 4);
    uint32_t len = u32(b, at + 4);
    size_t body = at + 8;
    if (id == "fmt ") {
      if (len < 16 || body + 16 > b.size())
        return std::unexpected(Error::audio("invalid fmt chunk size"));
      format = u16(b, body);
      channels = u16(b, body + 2);
      rate = u32(b, body + 4);
      block_align = u16(b, body + 12);
      bits = u16(b, body + 14);
      if (format == kFormatExtensible && len >= 40 && body + 40 <= b.size()) {
        format = u16(b, body + 24);  // the sub-format's first two bytes
      }
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return std::unexpected(Error::audio("missing fmt chunk"));
      if (channels == 0) return std::unexpected(Error::audio("invalid number of channels: 0"));
      size_t size = std::min<size_t>(len, b.size() - body);
      WavSamples out;
      out.sample_rate = rate;
      out.channels = channels;
      if (format == kFormatPcm) {
        if (bits > 16) {
          return std::unexpected(
              Error::audio("Failed to read int samples: sample bits exceed size of sample"));
        }
        if (bits != 16 || block_align != 2 * channels) {
          return std::unexpected(
              Error::audio("Failed to read int samples: unsupported sample size"));
        }
        if (len > b.size() - body) {
          return std::unexpected(
              Error::audio("Failed to read int samples: failed to fill whole buffer"));
        }
        out.samples.resize(size / 2);
        for (size_t i = 0; i < out.samples.size(); ++i) {
          out.samples[i] =
              static_cast<float>(static_cast<int16_t>(u16(b, body + 2 * i))) / 32768.0f;
        }
      } else if (format == kFormatFloat) {
        if (bits != 32) {
          return std::unexpected(
              Error::audio("Failed to read float samples: unsupported sample size"));
        }
        if (len > b.size() - body) {
          return std::unexpected(
              Error::audio("Failed to read float samples: failed to fill whole buffer"));
        }
        out.samples.resize(size / 4);
        std::memcpy(out.samples.data(), b.data() + body, out.samples.size() * 4);
      } else {
        return std::unexpected(Error::audio("unsupported sample format " + std::to_string(format)));
      }
      return out;
    }
    at = body + len + (len & 1);
  }
  return std::unexpected(Error::audio(have_format ? "no data chunk found" : "missing fmt chunk"));
}

}  // namespace vorlane::stt
