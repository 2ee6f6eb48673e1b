#include "model_runner/error.h"

namespace vorlane::model_runner {

std::string Error::message() const {
  const char* prefix = "";
  switch (kind_) {
    case Kind::Io:
      prefix = "IO error: ";
      break;
    case Kind::OnnxRuntime:
      prefix = "ONNX Runtime error: ";
      break;
    case Kind::Audio:
      prefix = "Audio processing error: ";
      break;
    case Kind::Model:
      prefix = "Model error: ";
      break;
    case Kind::Tokenizer:
      prefix = "Tokenizer error: ";
      break;
    case Kind::Config:
      prefix = "Config error: ";
      break;
  }
  return prefix + text_;
}

}  // namespace vorlane::model_runner
