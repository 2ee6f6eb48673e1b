// The framework's own small settings of one application: "prefs.json" in a folder named after
// the application's identifier, read whole when opened and written back whole, with an atomic
// replace, on every change.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quon::platform {

struct PrefsError {
  enum class Kind : uint8_t { Io, Serialize };
  Kind kind = Kind::Io;
  std::string message;
};

namespace prefs {

// Each entry's value as compact JSON text, ordered by the keys' bytes.
using Entries = std::map<std::string, std::string, std::less<>>;

// The folder name of an application identifier: trimmed, control characters and
// "*/:<>?\| replaced by "_", trailing blanks and full stops dropped; "app" when empty.
std::string folder_name(std::string_view identifier);

// The entries of the file; an unreadable file gives none and stays, a corrupt one gives none
// and is moved (or, failing that, copied) to "<path>.bad".
Entries load(const std::filesystem::path& path);

// The file's form of the entries: pretty-printed with two spaces, no final newline.
std::string render(const Entries& entries);

}  // namespace prefs

class Prefs {
 public:
  // $QUON_PREFS_DIR/<folder>/prefs.json, else $HOME/Library/Application Support/<folder>/
  // prefs.json, else no file at all. Creates nothing.
  static Prefs open(std::string_view identifier);
  // The file at `path` (none: in memory only).
  static Prefs at(std::optional<std::filesystem::path> path);

  template <class T>
  requires std::is_arithmetic_v<T> std::optional<T> get(std::string_view key)
  const {
    const auto n = number(key);
    if (!n) return std::nullopt;
    return static_cast<T>(*n);
  }
  template <class T>
  requires std::is_arithmetic_v<T> std::expected<void, PrefsError> set(std::string_view key,
                                                                       T value) {
    return set_number(key, static_cast<double>(value));
  }
  std::expected<void, PrefsError> remove(std::string_view key);
  std::expected<void, PrefsError> save() const;

  const std::optional<std::filesystem::path>& path() const { return path_; }
  const prefs::Entries& entries() const { return entries_; }

 private:
  std::optional<double> number(std::string_view key) const;
  std::expected<void, PrefsError> set_number(std::string_view key, double value);

  std::optional<std::filesystem::path> path_;
  prefs::Entries entries_;
};

}  // namespace quon::platform
