// Codes, developer texts and Portuguese user texts of the dictation's statuses and errors.
#include "core/error.h"

#include <fmt/core.h>

#include <initializer_list>

#include "base/unicode.h"

namespace vorlane {
namespace {

// Appended to the download-related user texts: the first dictation fetches the model.
constexpr std::string_view kFirstDownloadNote =
    ". Na primeira ditação o modelo (~640 MB) é baixado uma vez para este computador.";

// The public model hub the speech model comes from: its name and its short domain.
constexpr std::string_view kModelHubName = "huggingface";
constexpr std::string_view kModelHubShortDomain = "hf.co";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

}  // namespace

std::string_view speech_gate_reason_key(SpeechGateReason reason) {
  switch (reason) {
    case SpeechGateReason::Empty:
      return "speech_gate.empty";
    case SpeechGateReason::TooShort:
      return "speech_gate.too_short";
    case SpeechGateReason::NearSilence:
      return "speech_gate.near_silence";
    case SpeechGateReason::SparseEnergy:
      return "speech_gate.sparse_energy";
  }
  return "speech_gate.empty";
}

std::string_view speech_gate_reason_user_text(SpeechGateReason reason) {
  switch (reason) {
    case SpeechGateReason::Empty:
      return "Nenhum áudio capturado.";
    case SpeechGateReason::TooShort:
      return "Gravação muito curta — segure o atalho enquanto fala.";
    case SpeechGateReason::NearSilence:
      return "Nenhuma fala detectada — tente falar mais perto do microfone.";
    case SpeechGateReason::SparseEnergy:
      return "Nenhuma fala detectada no áudio capturado.";
  }
  return "Nenhum áudio capturado.";
}

std::string StatusKey::legacy_progress_pt() const {
  switch (kind) {
    case Kind::Ready:
      return "Pronto";
    case Kind::Recording:
      return "Gravando…";
    case Kind::Transcribing:
      return "Transcrevendo…";
    case Kind::Adjusting:
      return "Ajustando…";
    case Kind::Pasted:
      return fmt::format("Colado {} caracteres", count);
    case Kind::Busy:
      return "Ainda processando a gravação anterior";
    case Kind::Error:
      return "Erro";
  }
  return "Erro";
}

std::string_view SttError::code() const {
  switch (kind_) {
    case Kind::ModelMissing:
      return "stt.model_missing";
    case Kind::Download:
      return "stt.download";
    case Kind::Infer:
      return "stt.infer";
    case Kind::Io:
      return "stt.io";
    case Kind::EmptyTranscript:
      return "stt.empty_transcript";
    case Kind::Other:
      return "stt.other";
  }
  return "stt.other";
}

std::string SttError::message() const {
  switch (kind_) {
    case Kind::ModelMissing:
      return fmt::format("{}: model missing", code());
    case Kind::EmptyTranscript:
      return std::string(code());
    default:
      return fmt::format("{}: {}", code(), detail_);
  }
}

std::string SttError::legacy_pt() const {
  switch (kind_) {
    case Kind::ModelMissing:
      return fmt::format("STT local: modelo indisponível{}", kFirstDownloadNote);
    case Kind::Download:
      return fmt::format("STT local: {}{}", detail_, kFirstDownloadNote);
    case Kind::EmptyTranscript:
      return "A transcrição voltou vazia.";
    default:
      return fmt::format("Falha na transcrição local: {}", detail_);
  }
}

SttError classify_stt_error(std::string message) {
  const std::string lower = base::ascii_lower(message);
  auto has = [&](std::string_view part) { return contains(lower, part); };
  auto has_any = [&](std::initializer_list<std::string_view> parts) {
    return contains_any(lower, parts);
  };

  if (has_any({"download", "baixar", kModelHubName, kModelHubShortDomain})) {
    return SttError::download(std::move(message));
  }
  if (has_any({"modelo", "carregar parakeet", "model missing", "model not found"}) ||
      (has("parakeet") && has("not found")) ||
      (has("model") && has_any({"missing", "not found", "load", "carregar"}))) {
    return SttError::model_missing();
  }
  if (has_any({"no transcript", "empty transcript", "texto vazio"}) ||
      (has("empty") && has("transcript")) ||
      (has("vazio") && has_any({"stt", "transcript", "texto"}))) {
    return SttError::empty_transcript();
  }
  if (has_any({"permission", "no such file", "i/o", "io error", "failed to write",
               "failed to create"})) {
    return SttError::io(std::move(message));
  }
  if (has_any({"infer", "onnx", "transcrib", "decode"})) return SttError::infer(std::move(message));
  return SttError::other(std::move(message));
}

DictationError DictationError::speech_gate(SpeechGateReason reason) {
  DictationError e(Kind::SpeechGate);
  e.gate_reason_ = reason;
  return e;
}

DictationError DictationError::encode(std::string message) {
  DictationError e(Kind::Encode);
  e.detail_ = std::move(message);
  return e;
}

DictationError DictationError::stt(SttError error) {
  DictationError e(Kind::Stt);
  e.stt_error_ = std::move(error);
  return e;
}

DictationError DictationError::paste(std::string message) {
  DictationError e(Kind::Paste);
  e.detail_ = std::move(message);
  return e;
}

DictationError DictationError::config(std::string message) {
  DictationError e(Kind::Config);
  e.detail_ = std::move(message);
  return e;
}

DictationError DictationError::other(std::string message) {
  DictationError e(Kind::Other);
  e.detail_ = std::move(message);
  return e;
}

std::string_view DictationError::code() const {
  switch (kind_) {
    case Kind::Busy:
      return "dictation.busy";
    case Kind::EmptyAudio:
      return "dictation.empty_audio";
    case Kind::SpeechGate:
      return speech_gate_reason_key(*gate_reason_);
    case Kind::Encode:
      return "dictation.encode";
    case Kind::Stt:
      return stt_error_->code();
    case Kind::Paste:
      return "dictation.paste";
    case Kind::Config:
      return "dictation.config";
    case Kind::Other:
      return "dictation.other";
  }
  return "dictation.other";
}

std::string DictationError::message() const {
  switch (kind_) {
    case Kind::Busy:
    case Kind::EmptyAudio:
    case Kind::SpeechGate:
      return std::string(code());
    case Kind::Stt:
      return stt_error_->message();
    default:
      return fmt::format("{}: {}", code(), detail_);
  }
}

std::string DictationError::to_user_string() const {
  switch (kind_) {
    case Kind::Busy:
      return "Ainda processando a gravação anterior";
    case Kind::EmptyAudio:
      return "Nenhum áudio capturado.";
    case Kind::SpeechGate:
      return std::string(speech_gate_reason_user_text(*gate_reason_));
    case Kind::Encode:
      return fmt::format("Falha ao codificar áudio: {}", detail_);
    case Kind::Stt:
      return stt_error_->legacy_pt();
    case Kind::Paste:
      return fmt::format("Paste failed: {}", detail_);
    case Kind::Config:
    case Kind::Other:
      return detail_;
  }
  return detail_;
}

}  // namespace vorlane
