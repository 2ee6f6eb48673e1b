// Transcribes WAV files with the local speech-to-text service, the way a dictation does, with
// the model the app would use (the one scripts/model prepares) or the folder named:
//   VORLANE_PARAKEET_MODEL_DIR=build/standin_model/normal build/tools/standin_model/transcribe_wav
//   a.wav
#include <cstdio>

#include "base/file.h"
#include "core/stt/parakeet_stt.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.wav...\n", argv[0]);
    return 2;
  }
  auto stt = vorlane::stt::ParakeetStt::create();
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    auto bytes = base::read_file(argv[i]);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", argv[i], bytes.error().c_str());
      status = 1;
      continue;
    }
    auto text = stt->transcribe_wav(*bytes);
    if (!text) {
      std::fprintf(stderr, "%s: %s\n", argv[i], text.error().c_str());
      status = 1;
      continue;
    }
    std::printf("%s\n", text->c_str());
  }
  return status;
}
