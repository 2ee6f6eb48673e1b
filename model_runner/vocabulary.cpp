#include "model_runner/vocabulary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "base/file.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace vorlane::model_runner {
namespace {

// Far above any real vocabulary; keeps a corrupt id from asking for gigabytes.
constexpr size_t kMaxTokenId = size_t{1} << 24;

// Parses an unsigned decimal number the way the vocabulary format expects ("+" allowed).
std::expected<size_t, std::string> parse_id(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected("invalid digit found in string");
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected("number too large to fit in target type");
  }
  if (value > kMaxTokenId) {
    return std::unexpected("token id " + std::string(text) + " is above the limit of " +
                           std::to_string(kMaxTokenId));
  }
  return static_cast<size_t>(value);
}

std::expected<void, Error> take_line(std::string_view line, Vocabulary& vocab) {
  if (!base::is_valid_utf8(line)) {
    return std::unexpected(
        Error::config("Failed to read vocab file: stream did not contain valid UTF-8"));
  }
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos) {
    return {};  // not exactly two parts
  }
  std::string_view text = line.substr(0, space);
  auto id = parse_id(line.substr(space + 1));
  if (!id) return std::unexpected(Error::config("Invalid token ID in vocab: " + id.error()));
  if (*id >= vocab.tokens.size()) vocab.tokens.resize(*id + 1);
  vocab.tokens[*id] = std::string(text);
  if (text == "<blk>" || text == "<blank>") vocab.blank_id = *id;
  return {};
}

}  // namespace

std::expected<Vocabulary, Error> load_vocabulary(const std::filesystem::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return std::unexpected(Error::config("Failed to open vocab file: " + base::errno_text(errno)));
  }

  Vocabulary vocab;
  std::string pending;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(
          Error::config("Failed to read vocab file: " + base::errno_text(errno)));
    }
    if (n == 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (auto ok = take_line(line, vocab); !ok) return std::unexpected(ok.error());
    }
    pending.erase(0, start);
  }
  // The last line has no line feed, so its carriage return (if any) is part of it.
  if (!pending.empty()) {
    if (auto ok = take_line(pending, vocab); !ok) return std::unexpected(ok.error());
  }
  if (vocab.blank_id == 0) vocab.blank_id = vocab.tokens.empty() ? 0 : vocab.tokens.size() - 1;
  return vocab;
}

}  // namespace vorlane::model_runner
