// How a dictation reports what happened: the fixed progress texts, the speech gate's
// rejection reasons, and the errors of speech recognition and of a dictation job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// Why the speech gate rejected a recording; the values are the reasons' numeric codes.
enum class SpeechGateReason : uint8_t {
  Empty = 0,
  TooShort = 1,
  NearSilence = 2,
  SparseEnergy = 3
};

// "speech_gate.empty", "speech_gate.too_short", ...: the code in logs and statistics.
std::string_view speech_gate_reason_key(SpeechGateReason reason);
// The Portuguese text shown to the user.
std::string_view speech_gate_reason_user_text(SpeechGateReason reason);

// A fixed status of the engine, shown to the user in Portuguese.
struct StatusKey {
  enum class Kind { Ready, Recording, Transcribing, Adjusting, Pasted, Busy, Error };

  Kind kind = Kind::Ready;
  uint64_t count = 0;  // characters pasted, for Pasted

  static StatusKey ready() { return {Kind::Ready}; }
  static StatusKey recording() { return {Kind::Recording}; }
  static StatusKey transcribing() { return {Kind::Transcribing}; }
  static StatusKey adjusting() { return {Kind::Adjusting}; }
  static StatusKey pasted(uint64_t count) { return {Kind::Pasted, count}; }
  static StatusKey busy() { return {Kind::Busy}; }
  static StatusKey error() { return {Kind::Error}; }

  std::string legacy_progress_pt() const;

  friend bool operator==(const StatusKey&, const StatusKey&) = default;
};

// A failure of local speech recognition.
class SttError {
 public:
  enum class Kind { ModelMissing, Download, Infer, Io, EmptyTranscript, Other };

  static SttError model_missing() { return SttError(Kind::ModelMissing, {}); }
  static SttError download(std::string message) {
    return SttError(Kind::Download, std::move(message));
  }
  static SttError infer(std::string message) { return SttError(Kind::Infer, std::move(message)); }
  static SttError io(std::string message) { return SttError(Kind::Io, std::move(message)); }
  static SttError empty_transcript() { return SttError(Kind::EmptyTranscript, {}); }
  static SttError other(std::string message) { return SttError(Kind::Other, std::move(message)); }

  Kind kind() const { return kind_; }
  // The cause as received; empty for ModelMissing and EmptyTranscript.
  const std::string& detail() const { return detail_; }

  // "stt.model_missing", "stt.download", ...
  std::string_view code() const;
  // The developer text for logs: the code, with the cause where there is one.
  std::string message() const;
  // The Portuguese text shown to the user.
  std::string legacy_pt() const;

  friend bool operator==(const SttError&, const SttError&) = default;

 private:
  SttError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// Sorts an error text of the speech-to-text service into an SttError by what it mentions.
SttError classify_stt_error(std::string message);

// Any failure of a dictation job.
class DictationError {
 public:
  enum class Kind { Busy, EmptyAudio, SpeechGate, Encode, Stt, Paste, Config, Other };

  static DictationError busy() { return DictationError(Kind::Busy); }
  static DictationError empty_audio() { return DictationError(Kind::EmptyAudio); }
  static DictationError speech_gate(SpeechGateReason reason);
  static DictationError encode(std::string message);
  static DictationError stt(SttError error);
  static DictationError paste(std::string message);
  static DictationError config(std::string message);
  static DictationError other(std::string message);

  Kind kind() const { return kind_; }
  // Set for SpeechGate.
  std::optional<SpeechGateReason> gate_reason() const { return gate_reason_; }
  // Set for Stt.
  const std::optional<SttError>& stt_error() const { return stt_error_; }
  // The cause of Encode, Paste, Config and Other; empty otherwise.
  const std::string& detail() const { return detail_; }

  // "dictation.busy", the gate reason's key, the SttError's code, ...
  std::string_view code() const;
  // The developer text for logs.
  std::string message() const;
  // The Portuguese text that becomes the engine's status.
  std::string to_user_string() const;

  friend bool operator==(const DictationError&, const DictationError&) = default;

 private:
  explicit DictationError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string detail_;
  std::optional<SpeechGateReason> gate_reason_;
  std::optional<SttError> stt_error_;
};

}  // namespace vorlane
