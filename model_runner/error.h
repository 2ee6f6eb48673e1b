// The model runner's error: a kind and a text, shown as "<kind prefix>: <text>".
#pragma once

#include <string>

namespace vorlane::model_runner {

class Error {
 public:
  enum class Kind { Io, OnnxRuntime, Audio, Model, Tokenizer, Config };

  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static Error io(std::string text) { return {Kind::Io, std::move(text)}; }
  static Error onnx_runtime(std::string text) { return {Kind::OnnxRuntime, std::move(text)}; }
  static Error audio(std::string text) { return {Kind::Audio, std::move(text)}; }
  static Error model(std::string text) { return {Kind::Model, std::move(text)}; }
  static Error tokenizer(std::string text) { return {Kind::Tokenizer, std::move(text)}; }
  static Error config(std::string text) { return {Kind::Config, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The carried text alone, without the kind's prefix.
  const std::string& text() const { return text_; }
  // The display text, for example "Config error: vocab.txt not found in /m".
  std::string message() const;

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace vorlane::model_runner
