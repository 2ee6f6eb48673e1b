// The model's "vocab.txt".
#include "tools/fuzz/common/harness.h"
#include "model_runner/vocabulary.h"
#include "tools/fuzz/common/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch_dir() / "vocab.txt";
  fuzz::write_file(path, fuzz::as_text(data, size));
  auto vocabulary = vorlane::model_runner::load_vocabulary(path);
  if (vocabulary && !vocabulary->tokens.empty() &&
      vocabulary->blank_id >= vocabulary->tokens.size()) {
    fuzz::fail("the blank id lies past the table");
  }
  return 0;
}
