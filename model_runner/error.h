// The model runner's error: a tagged value whose message() is its display text.
#pragma once

#include <string>
#include <utility>

namespace model_runner {

class Error {
 public:
  enum class Kind { Io, OnnxRuntime, Audio, Model, Tokenizer, Config };

  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static Error audio(std::string text) { return {Kind::Audio, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The carried text alone, without the variant's template.
  const std::string& text() const { return text_; }

  std::string message() const {
    switch (kind_) {
      case Kind::Io:
        return "IO error: " + text_;
      case Kind::OnnxRuntime:
        return "ONNX Runtime error: " + text_;
      case Kind::Audio:
        return "Audio processing error: " + text_;
      case Kind::Model:
        return "Model error: " + text_;
      case Kind::Tokenizer:
        return "Tokenizer error: " + text_;
      case Kind::Config:
        return "Config error: " + text_;
    }
    return text_;
  }

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace model_runner
