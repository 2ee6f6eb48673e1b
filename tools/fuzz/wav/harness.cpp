// WAV files: the audio layer's reader in memory, and the speech service's reader of a file.
#include "tools/fuzz/common/harness.h"
#include "core/stt/wav_reader.h"
#include "os/coreaudio/wav.h"
#include "tools/fuzz/common/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto wav = os::coreaudio::wav::read_wav(std::span(data, size));
  if (wav) {
    auto samples = wav->to_float();
    if (samples.size() != wav->sample_count()) fuzz::fail("to_float lost samples");
    if (wav->spec.channels != 0 && wav->sample_count() % wav->spec.channels != 0) {
      fuzz::fail("a partial frame was read");
    }
  }
  const auto path = fuzz::scratch_dir() / "input.wav";
  fuzz::write_file(path, fuzz::as_text(data, size));
  (void)vorlane::stt::read_wav_file(path);
  return 0;
}
