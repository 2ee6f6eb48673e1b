// RIFF/WAVE files in memory: a reader for PCM integer and IEEE float data and a writer of
// integer or float samples into a growable byte array.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace os::coreaudio::wav {

enum class SampleKind { Int, Float };

struct WavSpec {
  uint16_t channels = 1;
  uint32_t sample_rate = 16000;
  uint16_t bits_per_sample = 16;
  SampleKind kind = SampleKind::Int;
};

struct WavError {
  std::string text;
  const std::string& message() const { return text; }
};

// A decoded file. Integer files fill `int_samples`, float files `float_samples`; both interleaved.
struct WavFile {
  WavSpec spec;  // bits_per_sample as the file states it (64 for double-precision floats)
  std::vector<int32_t> int_samples;
  std::vector<float> float_samples;
  // The data chunk declared more bytes than the file holds (a streamed or cut-off file); the
  // whole frames that are there were read.
  bool data_truncated = false;

  size_t sample_count() const {
    return spec.kind == SampleKind::Int ? int_samples.size() : float_samples.size();
  }
  // Every sample as f32: integers divided by 2^(bits-1), floats unchanged.
  std::vector<float> to_float() const;
};

// Reads a whole file: integer PCM of 8 to 32 bits or 32/64-bit float, plain or extensible format.
std::expected<WavFile, WavError> read_wav(std::span<const uint8_t> bytes);
std::expected<WavFile, WavError> read_wav_file(const std::string& path);

// Writes a WAV file into `out` (which it owns while writing). The header's two length fields are
// filled in by finalize(); samples must fit the spec's bit depth.
class WavWriter {
 public:
  static std::expected<WavWriter, WavError> create(const WavSpec& spec);

  std::expected<void, WavError> write_sample(int32_t sample);
  std::expected<void, WavError> write_sample(float sample);
  // Fills in the lengths and hands the bytes over; the writer is empty afterwards.
  std::expected<std::vector<uint8_t>, WavError> finalize();

 private:
  explicit WavWriter(const WavSpec& spec);
  WavSpec spec_;
  std::vector<uint8_t> bytes_;
  bool finalized_ = false;
};

}  // namespace os::coreaudio::wav
