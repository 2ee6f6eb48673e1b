// The framework preference file: lenient reads that quarantine a corrupt file, and saves
// through a private temporary file renamed into place.
#include "quon/platform/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "base/file.h"
#include "base/unicode_char.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace quon::platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace prefs {

namespace {

constexpr int kMaxDepth = 128;
std::atomic<uint64_t> save_counter{0};

bool replaced_in_folder_name(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

std::optional<json> parse_object(const std::string& bytes) {
  bool too_deep = false;
  const json::parser_callback_t depth_check = [&too_deep](int depth, json::parse_event_t event,
                                                          json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxDepth)
      too_deep = true;
    return !too_deep;
  };
  json parsed = json::parse(bytes, depth_check, false);
  if (too_deep || parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

PrefsError io_error(const fs::path& path, int error) {
  return {PrefsError::Kind::Io, path.string() + ": " + base::errno_text(error)};
}

}  // namespace

std::string folder_name(std::string_view identifier) {
  std::u32string text = base::decode_utf8(identifier);
  size_t begin = 0, end = text.size();
  while (begin < end && base::is_white_space(text[begin]))
    ++begin;
  while (end > begin && base::is_white_space(text[end - 1]))
    --end;
  text = text.substr(begin, end - begin);
  for (char32_t& c : text)
    if (replaced_in_folder_name(c)) c = U'_';
  while (!text.empty() && (base::is_white_space(text.back()) || text.back() == U'.'))
    text.pop_back();
  if (text.empty()) return "app";
  return base::encode_utf8(text);
}

Entries load(const fs::path& path) {
  const auto bytes = base::read_file(path);
  if (!bytes) return {};
  const std::optional<json> object = parse_object(*bytes);
  if (!object) {
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    fs::rename(path, bad, ec);
    if (ec) (void)base::write_file_atomic(bad, *bytes, 0666);
    return {};
  }
  Entries entries;
  for (const auto& [key, value] : object->items())
    entries[key] = value.dump();
  return entries;
}

std::string render(const Entries& entries) {
  json object = json::object();
  for (const auto& [key, text] : entries)
    object[key] = json::parse(text);
  return object.dump(2);
}

}  // namespace prefs

Prefs Prefs::open(std::string_view identifier) {
  const auto set = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
  };
  const std::string folder = prefs::folder_name(identifier);
  if (auto dir = set("QUON_PREFS_DIR")) return at(*dir / folder / "prefs.json");
  if (auto home = set("HOME"))
    return at(*home / "Library" / "Application Support" / folder / "prefs.json");
  return at(std::nullopt);
}

Prefs Prefs::at(std::optional<fs::path> path) {
  Prefs p;
  p.path_ = std::move(path);
  if (p.path_) p.entries_ = prefs::load(*p.path_);
  return p;
}

std::optional<double> Prefs::number(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const json value = json::parse(it->second, nullptr, false);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::expected<void, PrefsError> Prefs::set_number(std::string_view key, double value) {
  if (!std::isfinite(value))
    return std::unexpected(
        PrefsError{PrefsError::Kind::Serialize, "a preference value must be a finite number"});
  entries_[std::string(key)] = json(value).dump();
  return save();
}

std::expected<void, PrefsError> Prefs::remove(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  entries_.erase(it);
  return save();
}

std::expected<void, PrefsError> Prefs::save() const {
  if (!path_) return {};
  std::string text;
  try {
    text = prefs::render(entries_);
  } catch (const json::exception& e) {
    return std::unexpected(PrefsError{PrefsError::Kind::Serialize, e.what()});
  }
  std::error_code ec;
  if (path_->has_parent_path()) fs::create_directories(path_->parent_path(), ec);
  if (ec) return std::unexpected(PrefsError{PrefsError::Kind::Io, ec.message()});
  fs::path tmp = *path_;
  tmp += "." + std::to_string(::getpid()) + "." + std::to_string(prefs::save_counter++) + ".tmp";
  // Exclusive and not through a link: a name planted in the folder is never written through.
  base::UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(prefs::io_error(tmp, errno));
  const auto fail = [&tmp](int error) {
    ::unlink(tmp.c_str());
    return std::unexpected(prefs::io_error(tmp, error));
  };
  if (!base::write_all(fd.get(), text) || ::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(tmp.c_str(), path_->c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace quon::platform
