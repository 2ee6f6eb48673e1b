#include <gtest/gtest.h>

#include "core/error.h"

namespace vorlane {
namespace {

constexpr std::string_view kNote =
    ". Na primeira ditação o modelo (~640 MB) é baixado uma vez para este computador.";

TEST(StatusKey, ProgressTextsArePortugueseWithSingleEllipsisCharacter) {
  struct Case {
    StatusKey key;
    std::string_view text;
  } cases[] = {
      {StatusKey::ready(), "Pronto"},
      {StatusKey::recording(), "Gravando\u2026"},
      {StatusKey::transcribing(), "Transcrevendo\u2026"},
      {StatusKey::adjusting(), "Ajustando\u2026"},
      {StatusKey::pasted(0), "Colado 0 caracteres"},
      {StatusKey::pasted(42), "Colado 42 caracteres"},
      {StatusKey::busy(), "Ainda processando a gravação anterior"},
      {StatusKey::error(), "Erro"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.key.legacy_progress_pt(), c.text);
}

TEST(SpeechGateReason, KeysAndUserTextsFollowTheNumericCodes) {
  struct Case {
    SpeechGateReason reason;
    int code;
    std::string_view key, text;
  } cases[] = {
      {SpeechGateReason::Empty, 0, "speech_gate.empty", "Nenhum áudio capturado."},
      {SpeechGateReason::TooShort, 1, "speech_gate.too_short",
       "Gravação muito curta \u2014 segure o atalho enquanto fala."},
      {SpeechGateReason::NearSilence, 2, "speech_gate.near_silence",
       "Nenhuma fala detectada \u2014 tente falar mais perto do microfone."},
      {SpeechGateReason::SparseEnergy, 3, "speech_gate.sparse_energy",
       "Nenhuma fala detectada no áudio capturado."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.reason), c.code);
    EXPECT_EQ(speech_gate_reason_key(c.reason), c.key);
    EXPECT_EQ(speech_gate_reason_user_text(c.reason), c.text);
    auto error = DictationError::speech_gate(c.reason);
    EXPECT_EQ(error.code(), c.key);
    EXPECT_EQ(error.message(), c.key);
    EXPECT_EQ(error.to_user_string(), c.text);
  }
}

TEST(SttError, CodesDisplaysAndUserTexts) {
  struct Case {
    SttError error;
    std::string_view code, display, user;
  } cases[] = {
      {SttError::model_missing(), "stt.model_missing", "stt.model_missing: model missing",
       "STT local: modelo indisponível. Na primeira ditação o modelo (~640 MB) é baixado uma vez "
       "para este computador."},
      {SttError::download("sem conexão"), "stt.download", "stt.download: sem conexão",
       "STT local: sem conexão. Na primeira ditação o modelo (~640 MB) é baixado uma vez para "
       "este computador."},
      {SttError::infer("bad tensor"), "stt.infer", "stt.infer: bad tensor",
       "Falha na transcrição local: bad tensor"},
      {SttError::io("disk full"), "stt.io", "stt.io: disk full",
       "Falha na transcrição local: disk full"},
      {SttError::empty_transcript(), "stt.empty_transcript", "stt.empty_transcript",
       "A transcrição voltou vazia."},
      {SttError::other(" Odd "), "stt.other", "stt.other:  Odd ",
       "Falha na transcrição local:  Odd "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.legacy_pt(), c.user);
    auto wrapped = DictationError::stt(c.error);
    EXPECT_EQ(wrapped.code(), c.code);
    EXPECT_EQ(wrapped.message(), c.display);
    EXPECT_EQ(wrapped.to_user_string(), c.user);
  }
  EXPECT_TRUE(std::string(SttError::download("x").legacy_pt()).ends_with(kNote));
}

TEST(DictationError, CodesDisplaysAndUserTexts) {
  struct Case {
    DictationError error;
    std::string_view code, display, user;
  } cases[] = {
      {DictationError::busy(), "dictation.busy", "dictation.busy",
       "Ainda processando a gravação anterior"},
      {DictationError::empty_audio(), "dictation.empty_audio", "dictation.empty_audio",
       "Nenhum áudio capturado."},
      {DictationError::encode("too long"), "dictation.encode", "dictation.encode: too long",
       "Falha ao codificar áudio: too long"},
      {DictationError::paste("Failed to create event source"), "dictation.paste",
       "dictation.paste: Failed to create event source",
       "Paste failed: Failed to create event source"},
      {DictationError::config("bad file"), "dictation.config", "dictation.config: bad file",
       "bad file"},
      {DictationError::other("boom"), "dictation.other", "dictation.other: boom", "boom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.to_user_string(), c.user);
  }
  EXPECT_EQ(DictationError::paste("x").code().size(), 15u);
}

TEST(ClassifySttError, FirstMatchingRuleDecides) {
  using K = SttError::Kind;
  struct Case {
    std::string message;
    K kind;
  } cases[] = {
      // Rule 1: download wins over everything that follows.
      {"Download of model missing", K::Download},
      {"não foi possível baixar", K::Download},
      {"sem conexão com huggingface.co", K::Download},
      {"GET https://hf.co/x failed", K::Download},
      // Rule 2: a missing model.
      {"Modelo ausente", K::ModelMissing},
      {"Parakeet files not found", K::ModelMissing},
      {"model is missing", K::ModelMissing},
      {"could not load model", K::ModelMissing},
      {"model carregar", K::ModelMissing},
      {"model not found", K::ModelMissing},
      // "model" alone is not enough: the decode rule decides.
      {"model failed to decode", K::Infer},
      // Rule 3: an empty transcript.
      {"no transcript produced", K::EmptyTranscript},
      {"Transcript came back EMPTY", K::EmptyTranscript},
      {"texto vazio", K::EmptyTranscript},
      {"stt vazio", K::EmptyTranscript},
      {"campo vazio", K::Other},
      // Rule 4: I/O.
      {"Permission denied", K::Io},
      {"No such file or directory", K::Io},
      {"I/O failure", K::Io},
      {"io error", K::Io},
      {"failed to write wav", K::Io},
      {"Failed to create temp", K::Io},
      // Rule 5: inference.
      {"ONNX runtime error", K::Infer},
      {"inference failed", K::Infer},
      {"while transcribing", K::Infer},
      // Rule 6.
      {"something odd", K::Other},
      {"", K::Other},
      // The speech service's own failure texts.
      {"STT local retornou texto vazio.", K::EmptyTranscript},
      {"Falha ao carregar Parakeet local: bad file", K::ModelMissing},
      {"Não foi possível criar a pasta do modelo: denied", K::ModelMissing},
      {"Não foi possível baixar o modelo de voz (vocab.txt): timeout", K::Download},
      {"O modelo ficou incompleto após o download. Tente de novo.", K::Download},
      {"Local STT lock poisoned.", K::Other},
      {"STT local falhou: weird", K::Other},
      {"STT local falhou: onnx session", K::Infer},
  };
  for (const auto& c : cases) {
    auto error = classify_stt_error(c.message);
    EXPECT_EQ(error.kind(), c.kind) << c.message;
  }
}

TEST(ClassifySttError, KeepsTheMessageAsReceived) {
  EXPECT_EQ(classify_stt_error("Download FAILED "), SttError::download("Download FAILED "));
  EXPECT_EQ(classify_stt_error("ONNX: Bad"), SttError::infer("ONNX: Bad"));
  EXPECT_EQ(classify_stt_error("Permission Denied"), SttError::io("Permission Denied"));
  EXPECT_EQ(classify_stt_error("Odd"), SttError::other("Odd"));
  EXPECT_EQ(classify_stt_error("MODELO"), SttError::model_missing());
}

}  // namespace
}  // namespace vorlane
