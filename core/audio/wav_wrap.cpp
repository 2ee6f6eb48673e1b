// The recogniser's WAV: written with the audio layer's WAV writer.
#include "core/audio/wav_wrap.h"

#include "core/audio/enhance.h"
#include "os/coreaudio/wav.h"

namespace vorlane::wav {

std::expected<std::vector<uint8_t>, std::string> wrap_in_wav(std::span<const int16_t> samples) {
  const auto enhanced = dsp::enhance_audio(samples, 16000);
  namespace w = os::coreaudio::wav;
  auto writer = w::WavWriter::create({1, 16000, 16, w::SampleKind::Int});
  if (!writer) return std::unexpected("Failed to create WAV writer: " + writer.error().message());
  for (int16_t s : enhanced) {
    if (auto ok = writer->write_sample(int32_t{s}); !ok) {
      return std::unexpected("Failed to write sample: " + ok.error().message());
    }
  }
  auto bytes = writer->finalize();
  if (!bytes) return std::unexpected("Failed to finalize WAV: " + bytes.error().message());
  return std::move(*bytes);
}

}  // namespace vorlane::wav
