// Where the speech model comes from: the model hub, the repository and its pinned revision.
#pragma once

#include <array>
#include <string_view>

namespace vorlane::stt {

inline constexpr std::string_view MODEL_HUB_BASE = "https://huggingface.co";
inline constexpr std::string_view MODEL_REPOSITORY = "brinmoor/parakeet-ultra-0.6b-v3-int8";
inline constexpr std::string_view MODEL_REVISION = "6d3c1f0e9a84b2c7d5e0f1a2b3c4d5e6f7a8b9c0";

// The model's files, in download order.
inline constexpr std::array<std::string_view, 3> MODEL_FILES = {
    "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"};

}  // namespace vorlane::stt
