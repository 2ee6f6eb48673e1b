#include "model_runner/greedy_decode.h"

#include <fmt/format.h>

#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;

const char* type_name(ElementType t) {
  switch (t) {
    case ElementType::Float:
      return "f32";
    case ElementType::Int32:
      return "i32";
    case ElementType::Int64:
      return "i64";
    case ElementType::Other:
      break;
  }
  return "another element type";
}

std::string not_type(ElementType wanted, ElementType got) {
  return fmt::format("expected {} data, got {}", type_name(wanted), type_name(got));
}

size_t element_count(std::span<const int64_t> shape) {
  size_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return static_cast<size_t>(-1);
    n *= static_cast<size_t>(d);
  }
  return n;
}

// The index of the largest value; on ties the later index wins.
size_t argmax(std::span<const float> values) {
  size_t best = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    if (!(values[best] > values[i])) best = i;
  }
  return best;
}

// A state output taken as a three-dimensional f32 array of the shape it reports.
std::expected<void, Error> take_state(Tensor& out, std::vector<float>& state,
                                      std::vector<int64_t>& shape, const char* label) {
  if (out.type != ElementType::Float) {
    return std::unexpected(Error::model(
        fmt::format("Failed to update {}: {}", label, not_type(ElementType::Float, out.type))));
  }
  if (out.shape.size() != 3) {
    return std::unexpected(Error::model(fmt::format(
        "Failed to update {}: expected 3 dimensions, got shape {}", label, shape_text(out.shape))));
  }
  if (element_count(out.shape) != out.f32.size()) {
    return std::unexpected(
        Error::model(fmt::format("Failed to update {}: {} values do not fill shape {}", label,
                                 out.f32.size(), shape_text(out.shape))));
  }
  state = std::move(out.f32);
  shape = std::move(out.shape);
  return {};
}

// out[c * rows + r] = in[r * cols + c], in tiles so that both sides stay in the cache.
void transpose(std::span<const float> in, size_t rows, size_t cols, std::vector<float>& out) {
  constexpr size_t kTile = 32;
  out.resize(rows * cols);
  for (size_t r0 = 0; r0 < rows; r0 += kTile) {
    size_t r1 = std::min(rows, r0 + kTile);
    for (size_t c0 = 0; c0 < cols; c0 += kTile) {
      size_t c1 = std::min(cols, c0 + kTile);
      for (size_t r = r0; r < r1; ++r) {
        for (size_t c = c0; c < c1; ++c)
          out[c * rows + r] = in[r * cols + c];
      }
    }
  }
}

}  // namespace

std::expected<fs::path, Error> ParakeetTDTModel::find_encoder(const fs::path& folder) {
  for (const char* name : {"encoder-model.onnx", "encoder.onnx", "encoder-model.int8.onnx"}) {
    std::error_code ec;
    if (fs::exists(fs::status(folder / name, ec)) && !ec) return folder / name;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("encoder") && name.ends_with(".onnx") && base::is_valid_utf8(name)) {
      return it->path();
    }
  }
  return std::unexpected(Error::config("No encoder model found in " + folder.string()));
}

std::expected<fs::path, Error> ParakeetTDTModel::find_decoder_joint(const fs::path& folder) {
  for (const char* name : {"decoder_joint-model.onnx", "decoder_joint-model.int8.onnx",
                           "decoder_joint.onnx", "decoder-model.onnx"}) {
    std::error_code ec;
    if (fs::exists(fs::status(folder / name, ec)) && !ec) return folder / name;
  }
  return std::unexpected(Error::config("No decoder_joint model found in " + folder.string()));
}

std::expected<GreedyOutput, Error> greedy_decode_tdt(ParakeetTDTModel& model,
                                                     FeaturesView features) {
  const size_t T = features.frames;
  const size_t B = features.bands;
  if (features.data.size() != T * B) {
    return std::unexpected(Error::model(
        fmt::format("Failed to reshape encoder input: {} values do not fill shape [1, {}, {}]",
                    features.data.size(), B, T)));
  }
  // The encoder wants bands by frames.
  std::vector<float> signal;
  transpose(features.data, T, B, signal);
  const std::array<int64_t, 1> length{static_cast<int64_t>(std::min(features.valid_frames, T))};
  const std::array<TensorInput, 2> enc_inputs{
      f32_input("audio_signal", {1, static_cast<int64_t>(B), static_cast<int64_t>(T)}, signal),
      i64_input("length", {1}, length)};
  static constexpr std::array<const char*, 2> kEncOutputs{"outputs", "encoded_lengths"};
  auto enc = model.encoder->run(enc_inputs, kEncOutputs);
  if (!enc) return std::unexpected(enc.error());
  Tensor& encoded = (*enc)[0];
  Tensor& lengths = (*enc)[1];
  if (encoded.type != ElementType::Float) {
    return std::unexpected(Error::model(fmt::format("Failed to extract encoder output: {}",
                                                    not_type(ElementType::Float, encoded.type))));
  }
  if (encoded.shape.size() != 3) {
    return std::unexpected(Error::model(fmt::format(
        "Expected 3D tensor for encoder output, got shape: {}", shape_text(encoded.shape))));
  }
  if (element_count(encoded.shape) != encoded.f32.size()) {
    return std::unexpected(
        Error::model(fmt::format("Failed to reshape encoder output: {} values do not fill shape {}",
                                 encoded.f32.size(), shape_text(encoded.shape))));
  }
  if (lengths.type != ElementType::Int64) {
    return std::unexpected(Error::model(fmt::format("Failed to extract encoder lengths: {}",
                                                    not_type(ElementType::Int64, lengths.type))));
  }
  if (lengths.i64.empty()) return std::unexpected(Error::model("Empty tensor for encoder lengths"));

  const size_t batch = static_cast<size_t>(encoded.shape[0]);
  const size_t D = static_cast<size_t>(encoded.shape[1]);
  const size_t valid = static_cast<size_t>(std::max<int64_t>(lengths.i64[0], 0));
  const size_t frames = batch == 0 ? 0 : static_cast<size_t>(encoded.shape[2]);
  const size_t walked = std::min(frames, valid);
  const size_t blank = model.vocab_len == 0 ? 0 : model.vocab_len - 1;

  std::vector<int64_t> h_shape{kStateLayers, 1, kStateSize};
  std::vector<int64_t> c_shape = h_shape;
  std::vector<float> h(kStateLayers * kStateSize, 0.0f);
  std::vector<float> c = h;
  size_t last_token = blank;
  unsigned symbols = 0;
  // Frames by hidden size, so each step reads one contiguous frame.
  std::vector<float> by_frame;
  transpose(std::span<const float>(encoded.f32).first(D * frames), D, frames, by_frame);
  GreedyOutput out;
  static constexpr std::array<const char*, 3> kDecOutputs{"outputs", "output_states_1",
                                                          "output_states_2"};
  static constexpr std::array<int32_t, 1> kTargetLength{1};

  for (size_t t = 0; t < walked;) {
    std::span<const float> frame(by_frame.data() + t * D, D);
    const std::array<int32_t, 1> targets{static_cast<int32_t>(last_token)};
    const std::array<TensorInput, 5> inputs{
        f32_input("encoder_outputs", {1, static_cast<int64_t>(D), 1}, frame),
        i32_input("targets", {1, 1}, targets), i32_input("target_length", {1}, kTargetLength),
        f32_input("input_states_1", h_shape, h), f32_input("input_states_2", c_shape, c)};
    auto step = model.decoder_joint->run(inputs, kDecOutputs);
    if (!step) return std::unexpected(step.error());
    Tensor& logits = (*step)[0];
    if (logits.type != ElementType::Float) {
      return std::unexpected(Error::model(
          fmt::format("Failed to extract logits: {}", not_type(ElementType::Float, logits.type))));
    }
    std::span<const float> all(logits.f32);
    std::span<const float> token_logits = all.first(std::min(all.size(), model.vocab_len));
    std::span<const float> duration_logits = all.subspan(token_logits.size());
    size_t token = token_logits.empty() ? blank : argmax(token_logits);
    size_t duration = duration_logits.size() < 2 ? 0 : argmax(duration_logits);

    if (token != blank) {
      if (auto ok = take_state((*step)[1], h, h_shape, "state_h"); !ok) {
        return std::unexpected(ok.error());
      }
      if (auto ok = take_state((*step)[2], c, c_shape, "state_c"); !ok) {
        return std::unexpected(ok.error());
      }
      out.tokens.push_back(token);
      out.frames.push_back(t);
      out.durations.push_back(duration);
      last_token = token;
      ++symbols;
    }
    if (duration != 0) {
      t += duration;
    } else if (token == blank || symbols >= kMaxSymbolsPerFrame) {
      t += 1;
    }
    if (token == blank || symbols >= kMaxSymbolsPerFrame || duration != 0) symbols = 0;
  }
  return out;
}

}  // namespace vorlane::model_runner
