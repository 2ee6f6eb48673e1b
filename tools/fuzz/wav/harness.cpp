// WAV files: the audio layer's reader in memory, the output layer's decoder with a block of
// its mixer as a sound player plays it, and the speech service's reader of a file.
#include "tools/fuzz/common/harness.h"
#include "core/stt/wav_reader.h"
#include "os/coreaudio/mixer.h"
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
  if (auto sound = os::coreaudio::decode_wav(std::span(data, size))) {
    if (sound->channels == 0 || sound->samples.size() % sound->channels != 0)
      fuzz::fail("a decoded sound with a partial frame");
    os::coreaudio::Mixer mixer(2, 48000);
    mixer.add(*sound);
    float block[512];
    mixer.render(block);
    for (float v : block) {
      if (!(v >= -1.0f && v <= 1.0f)) fuzz::fail("the mixer wrote a sample outside [-1, 1]");
    }
  }
  const auto path = fuzz::scratch_dir() / "input.wav";
  fuzz::write_file(path, fuzz::as_text(data, size));
  (void)vorlane::stt::read_wav_file(path);
  return 0;
}
