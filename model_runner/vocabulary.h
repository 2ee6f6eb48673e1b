// The model's token table, read from its "vocab.txt" ("<piece> <id>" per line).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "model_runner/error.h"

namespace vorlane::model_runner {

struct Vocabulary {
  std::vector<std::string> tokens;  // by id; ids the file never names hold ""
  size_t blank_id = 0;
};

std::expected<Vocabulary, Error> load_vocabulary(const std::filesystem::path& path);

}  // namespace vorlane::model_runner
