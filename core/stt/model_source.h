// Where the speech model comes from: the model hub, the repository and its pinned revision.
#pragma once

#include <array>
#include <string_view>

namespace vorlane::stt {

inline constexpr std::string_view MODEL_HUB_BASE = "https://huggingface.co";
// The public ONNX export of the model with int8 weights (its encoder has 652,183,999 bytes).
inline constexpr std::string_view MODEL_REPOSITORY = "istupakov/parakeet-tdt-0.6b-v3-onnx";
inline constexpr std::string_view MODEL_REVISION = "8f23f0c03c8761650bdb5b40aaf3e40d2c15f1ce";

// The model's files, in download order.
inline constexpr std::array<std::string_view, 3> MODEL_FILES = {
    "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"};

}  // namespace vorlane::stt
