// WAV reading and writing. Only the chunks that carry audio ("fmt ", "data") are read; other
// chunks are skipped by their declared size.
#include "os/coreaudio/wav.h"

#include <fmt/core.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace os::coreaudio::wav {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kHeaderBytes = 44;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

std::unexpected<WavError> fail(std::string text) {
  return std::unexpected(WavError{std::move(text)});
}

}  // namespace

std::vector<float> WavFile::to_float() const {
  if (spec.kind == SampleKind::Float) return float_samples;
  std::vector<float> out;
  out.reserve(int_samples.size());
  const float scale = std::ldexp(1.0f, -(spec.bits_per_sample - 1));
  for (int32_t s : int_samples)
    out.push_back(static_cast<float>(s) * scale);
  return out;
}

std::expected<WavFile, WavError> read_wav(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
    return fail("no RIFF tag found");
  }
  if (std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return fail("no WAVE tag found");

  WavFile file;
  bool have_fmt = false;
  uint16_t format = 0;
  uint16_t block_align = 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + pos;
    const uint32_t size = le32(chunk + 4);
    const size_t body = pos + 8;
    const size_t available = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return fail("malformed fmt chunk");
      const uint8_t* f = bytes.data() + body;
      format = le16(f);
      file.spec.channels = le16(f + 2);
      file.spec.sample_rate = le32(f + 4);
      block_align = le16(f + 12);
      file.spec.bits_per_sample = le16(f + 14);
      if (format == kFormatExtensible) {
        if (size < 40) return fail("malformed extensible fmt chunk");
        format = le16(f + 24);  // the first two bytes of the sub-format GUID
      }
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return fail("data chunk before fmt chunk");
      if (format != kFormatPcm && format != kFormatFloat) {
        return fail(fmt::format("unsupported format tag {}", format));
      }
      const uint16_t bits = file.spec.bits_per_sample;
      if (file.spec.channels == 0) return fail("zero channels");
      if (file.spec.sample_rate == 0) return fail("zero sample rate");
      const bool is_float = format == kFormatFloat;
      if (is_float ? (bits != 32 && bits != 64) : (bits == 0 || bits > 32 || bits % 8 != 0)) {
        return fail(fmt::format("unsupported bits per sample {}", bits));
      }
      const size_t width = bits / 8;
      if (block_align != width * file.spec.channels) return fail("block alignment mismatch");
      // A streamed file may declare more data than it holds; read what is there, whole frames.
      file.data_truncated = size > available;
      size_t length = std::min<size_t>(size, available);
      length -= length % block_align;
      const uint8_t* d = bytes.data() + body;
      const size_t count = length / width;
      file.spec.kind = is_float ? SampleKind::Float : SampleKind::Int;
      if (is_float) {
        file.float_samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
          if (bits == 32) {
            file.float_samples[i] = std::bit_cast<float>(le32(d + 4 * i));
          } else {
            uint64_t v = static_cast<uint64_t>(le32(d + 8 * i)) |
                         (static_cast<uint64_t>(le32(d + 8 * i + 4)) << 32);
            file.float_samples[i] = static_cast<float>(std::bit_cast<double>(v));
          }
        }
      } else {
        file.int_samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* s = d + width * i;
          if (width == 1) {  // 8-bit WAV is unsigned
            file.int_samples[i] = static_cast<int32_t>(s[0]) - 128;
            continue;
          }
          uint32_t v = 0;
          for (size_t b = 0; b < width; ++b)
            v |= static_cast<uint32_t>(s[b]) << (8 * b);
          const unsigned shift = 32 - static_cast<unsigned>(bits);
          file.int_samples[i] = static_cast<int32_t>(v << shift) >> shift;  // sign-extend
        }
      }
      return file;
    }
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return fail(have_fmt ? "no data chunk found" : "no fmt chunk found");
}

std::expected<WavFile, WavError> read_wav_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("cannot open {}", path));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return read_wav(bytes);
}

WavWriter::WavWriter(const WavSpec& spec) : spec_(spec) {}

std::expected<WavWriter, WavError> WavWriter::create(const WavSpec& spec) {
  if (spec.channels == 0) return fail("zero channels");
  if (spec.sample_rate == 0) return fail("zero sample rate");
  const bool ok = spec.kind == SampleKind::Float
                      ? spec.bits_per_sample == 32
                      : (spec.bits_per_sample == 8 || spec.bits_per_sample == 16 ||
                         spec.bits_per_sample == 24 || spec.bits_per_sample == 32);
  if (!ok) return fail(fmt::format("unsupported bits per sample {}", spec.bits_per_sample));
  const uint32_t width = spec.bits_per_sample / 8u;
  const uint64_t byte_rate = uint64_t{spec.sample_rate} * spec.channels * width;
  if (byte_rate > std::numeric_limits<uint32_t>::max()) return fail("byte rate too large");

  WavWriter w(spec);
  auto& out = w.bytes_;
  out.reserve(kHeaderBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 0);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, spec.kind == SampleKind::Float ? kFormatFloat : kFormatPcm);
  put16(out, spec.channels);
  put32(out, spec.sample_rate);
  put32(out, static_cast<uint32_t>(byte_rate));
  put16(out, static_cast<uint16_t>(spec.channels * width));
  put16(out, spec.bits_per_sample);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, 0);
  return w;
}

std::expected<void, WavError> WavWriter::write_sample(int32_t sample) {
  if (finalized_) return fail("writer already finalized");
  if (spec_.kind != SampleKind::Int) return fail("integer sample written to a float file");
  const int bits = spec_.bits_per_sample;
  const int64_t lo = -(int64_t{1} << (bits - 1));
  const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
  if (sample < lo || sample > hi)
    return fail(fmt::format("sample {} does not fit {} bits", sample, bits));
  if (bytes_.size() - kHeaderBytes + bits / 8 > std::numeric_limits<uint32_t>::max() - 36) {
    return fail("data too large for a WAV file");
  }
  if (bits == 8) {
    bytes_.push_back(static_cast<uint8_t>(sample + 128));
    return {};
  }
  const auto v = static_cast<uint32_t>(sample);
  for (int b = 0; b < bits / 8; ++b)
    bytes_.push_back(static_cast<uint8_t>((v >> (8 * b)) & 0xFF));
  return {};
}

std::expected<void, WavError> WavWriter::write_sample(float sample) {
  if (finalized_) return fail("writer already finalized");
  if (spec_.kind != SampleKind::Float) return fail("float sample written to an integer file");
  if (bytes_.size() - kHeaderBytes + 4 > std::numeric_limits<uint32_t>::max() - 36) {
    return fail("data too large for a WAV file");
  }
  put32(bytes_, std::bit_cast<uint32_t>(sample));
  return {};
}

std::expected<std::vector<uint8_t>, WavError> WavWriter::finalize() {
  if (finalized_) return fail("writer already finalized");
  finalized_ = true;
  const auto data_len = static_cast<uint32_t>(bytes_.size() - kHeaderBytes);
  if (data_len & 1) bytes_.push_back(0);  // RIFF chunks are padded to even sizes
  set32(bytes_, 4, 36 + data_len + (data_len & 1));
  set32(bytes_, 40, data_len);
  return std::move(bytes_);
}

}  // namespace os::coreaudio::wav
