#include "core/stt/wav_reader.h"

#include <span>
#include <string>

#include "base/file.h"
#include "os/coreaudio/wav.h"

namespace vorlane::stt {
namespace {
using model_runner::Error;
namespace wav = os::coreaudio::wav;

std::unexpected<Error> samples_failure(const wav::WavFile& file, const char* why) {
  const char* kind = file.spec.kind == wav::SampleKind::Int ? "int" : "float";
  return std::unexpected(Error::audio(std::string("Failed to read ") + kind + " samples: " + why));
}

}  // namespace

std::expected<WavSamples, Error> read_wav_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(Error::audio(bytes.error()));
  auto file =
      wav::read_wav(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!file) return std::unexpected(Error::audio(file.error().message()));

  // The service takes what the recorder writes (16-bit) and 32-bit float, nothing wider.
  const uint16_t bits = file->spec.bits_per_sample;
  if (file->spec.kind == wav::SampleKind::Int && bits > 16) {
    return samples_failure(*file, "sample bits exceed size of sample");
  }
  if ((file->spec.kind == wav::SampleKind::Int && bits != 16) ||
      (file->spec.kind == wav::SampleKind::Float && bits != 32)) {
    return samples_failure(*file, "unsupported sample size");
  }
  if (file->data_truncated) return samples_failure(*file, "failed to fill whole buffer");

  WavSamples out;
  out.samples = file->to_float();
  out.sample_rate = file->spec.sample_rate;
  out.channels = file->spec.channels;
  return out;
}

}  // namespace vorlane::stt
