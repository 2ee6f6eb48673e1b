#include "model_runner/parakeet_tdt.h"

#include <system_error>

namespace vorlane::model_runner {
namespace fs = std::filesystem;

ParakeetTDT::ParakeetTDT(ParakeetTDTModel m, Vocabulary v, fs::path dir)
    : model(std::move(m)),
      vocab(std::move(v)),
      feature_cache(FeatureCache::from_config(preprocessor)),
      model_dir(std::move(dir)) {}

std::expected<ParakeetTDT, Error> ParakeetTDT::from_pretrained(const fs::path& folder,
                                                               std::optional<ModelConfig> config) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(Error::config("TDT model path must be a directory: " + folder.string()));
  }
  if (!fs::exists(fs::status(folder / "vocab.txt", ec)) || ec) {
    return std::unexpected(Error::config("vocab.txt not found in " + folder.string()));
  }
  ModelConfig settings = config.value_or(ModelConfig{});
  auto vocab = load_vocabulary(folder / "vocab.txt");
  if (!vocab) return std::unexpected(vocab.error());
  auto encoder_file = ParakeetTDTModel::find_encoder(folder);
  if (!encoder_file) return std::unexpected(encoder_file.error());
  auto decoder_file = ParakeetTDTModel::find_decoder_joint(folder);
  if (!decoder_file) return std::unexpected(decoder_file.error());
  auto encoder = settings.build_session(*encoder_file);
  if (!encoder) return std::unexpected(encoder.error());
  auto decoder = settings.build_session(*decoder_file);
  if (!decoder) return std::unexpected(decoder.error());
  size_t vocab_len = vocab->tokens.size();
  return ParakeetTDT(ParakeetTDTModel{std::move(*encoder), std::move(*decoder), vocab_len},
                     std::move(*vocab), folder);
}

std::expected<TranscriptionResult, Error> ParakeetTDT::transcribe_samples(
    std::vector<float> samples, uint32_t sample_rate, uint16_t channels,
    std::optional<TimestampMode> mode) {
  auto features =
      extract_features(std::move(samples), sample_rate, channels, preprocessor, feature_cache);
  if (!features) return std::unexpected(features.error());
  const Matrix& values = features->values;
  auto greedy =
      greedy_decode_tdt(model, {values.data, values.rows, values.cols, features->valid_frames});
  if (!greedy) return std::unexpected(greedy.error());
  DecodedText decoded = decode_with_timestamps(vocab, greedy->tokens, greedy->frames,
                                               preprocessor.hop_length, preprocessor.sample_rate);
  TimestampMode chosen = mode.value_or(TimestampMode::Tokens);
  TranscriptionResult result;
  result.tokens = apply_timestamp_mode(decoded.tokens, chosen);
  result.text = join_timed_text(result.tokens, chosen);
  return result;
}

}  // namespace vorlane::model_runner
